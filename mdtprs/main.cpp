// mdtprs: one tool for MDT/PAR and PRS archives that scripts and front
// ends can drive: identify, list, test, extract, cat, create, rebuild.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/standard_output.h"
#include "mdtprs/command_line.h"
#include "mdtprs/commands.h"
#include "mdtprs/messages.h"
#include "system/platform.h"

namespace {

// Passed to finish_standard_output as its callback. It flushes by itself because run has already
// made its last flush by then.
void report_lost_output() {
    say_error("standard output", "", "cannot be written");
    messages_flush();
}

// The order here is the order in which a refusal lists the names. The values pass through int in
// one_of and reach CLI11 as digits, so they must convert to int without loss.
const std::vector<std::pair<std::string, mdtprs_format>> FORMATS{{"mdt", MDTPRS_FORMAT_MDT},
                                                                 {"prs", MDTPRS_FORMAT_PRS}};
const std::vector<std::pair<std::string, NameCoding>> NAME_CODINGS{{"utf-8", NameCoding::UTF8},
                                                                   {"raw", NameCoding::RAW}};

// The `true` lets "MDT" pass for "mdt". It must be transform and not check, since the validator
// rewrites the value to a number, and CLI11 drops such a change from a check.
void add_format(CLI::App* c, MdtprsOptions& o) {
    c->add_option("--format", o.format, "the archive's format (mdt or prs), not told from it")
        ->transform(one_of("--format", FORMATS, true))
        ->option_text("mdt|prs");
}

// --names in the words of each command: what a name becomes depends on
// the way it goes.
void add_names(CLI::App* c, MdtprsOptions& o, const char* description) {
    // Matched in exact case, unlike --format: "UTF-8" is refused. The option text is what the help
    // shows after the equals sign, "--names=utf-8|raw".
    c->add_option("--names", o.names, description)
        ->transform(one_of("--names", NAME_CODINGS))
        ->option_text("utf-8|raw");
}

void add_progress(CLI::App* c, MdtprsOptions& o) {
    // The callbacks hold a reference to `o` and run during the parse, so `o` must live until then.
    // With neither flag given, the field keeps its default.
    c->add_flag_callback("--progress", [&o] { o.progress = Progress::ON; },
                         "a progress line on standard error, terminal or not");
    c->add_flag_callback("--no-progress", [&o] { o.progress = Progress::OFF; },
                         "no progress line");
}

// Prepares the process, declares the commands, reads the line and runs one command. The
// preparation comes first because even help and usage errors write output.
int run(int argc, char** argv) {
    if (!platform_prepare_process()) {
        return STATUS_WRITE_FAILED;  // nowhere safe to write a listing
    }
    platform_remove_output_on_signals();
    // From here on the arguments are taken from the array returned, so this must come before
    // anything reads them.
    argv = platform_utf8_arguments(argc, argv);

    // One set of options serves all the commands: several bind the same field, such as `json` or
    // `operands`. That does no harm as one command is parsed per run, and a field the command does
    // not declare keeps its default.
    MdtprsOptions o;
    CLI::App app{"One tool for MDT/PAR and PRS archives.\n"
                 "Exit status: 0 done, 1 refused input or an oddity found, 2 a write failure.",
                 "mdtprs"};
    app.set_help_flag();  // --help, -h and --version are read_command_line's
    app.require_subcommand(1);

    // The app owns the subcommands; the pointers are kept to tell below which one was given.
    CLI::App* identify = app.add_subcommand("identify", "tell each FILE's format");
    identify->add_flag("--json", o.json, "one JSON document");
    // The positional's name doubles as the operands' part of the usage line, and the words for a
    // missing operand are cut from it. required() makes the least count 1; without it, an empty
    // list would be accepted.
    identify->add_option("FILE...", o.operands, "the files to identify")->required();

    CLI::App* list = app.add_subcommand("list", "list the members, reading no member data");
    list->add_flag("--json", o.json, "one JSON document");
    list->add_flag("--raw-names", o.raw_names, "names as the archive's bytes");
    list->add_flag("--bytes", o.bytes, "a terminal's table in exact bytes, not KiB and MiB");
    list->add_flag("--match-case", o.match_case, "MEMBER patterns match letters' case");
    list->add_flag("--each", o.each, "several archives, each listed under its name");
    add_format(list, o);
    list->add_option("ARCHIVE [MEMBER...]", o.operands, "the archive, then the members to list")
        ->required();

    CLI::App* test = app.add_subcommand("test", "read every member, write nothing");
    test->add_flag("--json", o.json, "one JSON document");
    add_format(test, o);
    add_progress(test, o);
    test->add_option("ARCHIVE...", o.operands, "the archives to test")->required();

    CLI::App* extract = app.add_subcommand("extract", "extract members into a folder");
    extract->add_option("-C", o.dir, "the folder to extract into (made if missing)")
        ->option_text("DIR");
    add_names(extract, o,
              "files named by the members' names read from code page 932 as UTF-8 (the "
              "default) or by their bytes");
    // CLI11 splits the text at the comma into a short and a long name for the same flag.
    extract->add_flag("-k,--keep", o.keep, "keep existing files");
    extract->add_flag("-q,--quiet", o.quiet, "no notices");
    extract->add_flag("-v,--verbose", o.verbose, "each file as written, on standard output");
    extract->add_flag("--match-case", o.match_case, "MEMBER patterns match letters' case");
    extract->add_flag("--each", o.each, "several archives, each into DIR/<its name>/");
    add_format(extract, o);
    add_progress(extract, o);
    extract->add_option("ARCHIVE [MEMBER...]", o.operands,
                        "the archive, then the members to extract")
        ->required();

    CLI::App* cat = app.add_subcommand("cat", "write members' data to standard output");
    cat->add_flag("-f,--force", o.force, "write to a terminal too");
    cat->add_flag("--match-case", o.match_case, "MEMBER patterns match letters' case");
    add_format(cat, o);
    // At least two operands, the archive and one member; the -1 leaves the number of members open.
    cat->add_option("ARCHIVE MEMBER...", o.operands, "the archive, then the members to write")
        ->required()
        ->expected(2, -1);

    CLI::App* create = app.add_subcommand("create", "pack files into a new archive");
    create->add_flag("-v,--verbose", o.verbose, "a line per member on standard output");
    create->add_flag("--json", o.json, "one JSON document: each member, the run's messages");
    create->add_flag("-f,--force", o.force, "replace an ARCHIVE that is no archive");
    add_format(create, o);
    add_names(create, o,
              "members named by the files' UTF-8 names turned into code page 932 (the "
              "default) or by the names' bytes as they stand");
    add_progress(create, o);
    create->add_option("ARCHIVE FILE...", o.operands,
                       "the new archive, then its members' files, or one folder of them")
        ->required()
        ->expected(2, -1);

    CLI::App* rebuild =
        app.add_subcommand("rebuild", "rebuild ORIGINAL into ARCHIVE with the edited files");
    rebuild->add_flag("-v,--verbose", o.verbose, "a line per member on standard output");
    rebuild->add_flag("--json", o.json, "one JSON document: each member, the run's messages");
    rebuild->add_flag("-f,--force", o.force, "replace an ARCHIVE that is no archive");
    rebuild->add_flag("--add", o.add, "append DIR's files that stand for no member");
    add_format(rebuild, o);
    add_names(rebuild, o,
              "a member's file found by its name read from code page 932 as UTF-8 (the "
              "default) or by its bytes");
    add_progress(rebuild, o);
    // With 2 to 3 operands DIR may be left out: one operand is refused as "mdtprs rebuild:
    // ARCHIVE: missing", four as "too many operands".
    rebuild->add_option("ORIGINAL ARCHIVE [DIR]", o.operands, "the original, the new archive "
                        "and the folder of edited files (the current one when omitted)")
        ->required()
        ->expected(2, 3);

    // Set by read_command_line when it returns RUN; the other two results leave this function
    // before it is used.
    CLI::App* command = nullptr;
    switch (read_command_line(app, std::string("mdtprs ") + PROGRAM_VERSION, argc, argv, command,
                              o.operands)) {
    case CommandLineRead::RUN:
        break;
    case CommandLineRead::DONE:
        // Help and version are output too, so losing them on the way is reported like a lost
        // listing.
        return finish_standard_output(STATUS_OK, report_lost_output);
    case CommandLineRead::REFUSED:
        return STATUS_REFUSED;
    }
    // Must follow the parse, which sets the field, and precede the command, whose notices it
    // governs. Of the commands, extract alone declares --quiet.
    messages_quiet(o.quiet);
    Status s = STATUS_OK;
    // Compared by address, as read_command_line returns one of the pointers made above.
    if (command == identify) {
        s = identify_command(o);
    } else if (command == list) {
        s = list_command(o);
    } else if (command == test) {
        s = test_command(o);
    } else if (command == extract) {
        s = extract_command(o);
    } else if (command == cat) {
        s = cat_command(o);
    } else if (command == create) {
        s = create_command(o);
    } else {
        // Rebuild is what remains of the seven commands. A new command needs a branch of its own
        // above, or it would run as a rebuild.
        s = rebuild_command(o);
    }
    // Messages still held go out before standard output is finished, so that a report of lost
    // output comes after them.
    messages_flush();
    return finish_standard_output(s, report_lost_output);
}

}  // namespace

// The standard library's exceptions end here: memory that runs out is a
// refusal like any other; nothing is left half-written, as every output
// in hand is discarded or closed as the stack unwinds.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        say_error("", "", "not enough memory");
    } catch (const std::exception& e) {
        say_error("", "", e.what());
    }
    // An exception skips the flush at the end of run, so messages held until then, and the one
    // just said, are written here.
    messages_flush();
    return STATUS_REFUSED;
}
