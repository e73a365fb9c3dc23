/*
 * Reads the arguments itself and hands CLI11 a rebuilt, regular form of them, so that refusals and
 * help are worded here. The command is found first; read_option then gathers options into a
 * Reading while the main loop gathers operands, whose count is checked before app.parse stores the
 * values. Lookups, operand limits and help texts are drawn from what the caller declared to CLI11.
 * The check made by one_of_names leaves its reason in a global, which read_command_line clears
 * before the parse and looks at when the parse fails.
 */
#include "mdtprs/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mdtprs/messages.h"
#include "text/shown_name.h"

namespace {

// A value refused by one_of_names, kept for the message: CLI11 learns only
// that the check failed, and its words for that never reach the user.
struct ValueFault {
    bool set = false;
    std::string option;
    std::string reason;
};
// Global because the check runs inside app.parse, which passes back no more than an exception; it
// holds one fault, so two parses must not run at once.
ValueFault g_value_fault;

// Plain quotes go round a value that shown_name leaves as it is; a value it changes is shown in
// its form, without further quotes.
std::string in_quotes(const std::string& value) {
    const std::string shown = shown_name(value);
    return shown == value ? "'" + value + "'" : shown;
}

// Folds A to Z and nothing else, whatever the locale, so bytes of UTF-8 names pass unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const std::string& b, bool any_case) {
    if (!any_case) {
        return a == b;
    }
    // The sizes must be compared first: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

// The usage error's two lines; `speaker` "" for the program alone, else
// the command whose operands are at fault.
CommandLineRead refuse(const std::string& speaker, const std::string& what,
                       const std::string& reason, const CLI::App* command) {
    // Builds, for example, "mdtprs: --format: needs a value" from an empty speaker, or "mdtprs
    // rebuild: too many operands" from an empty `what`.
    std::string line = "mdtprs";
    if (!speaker.empty()) {
        line += " " + speaker;
    }
    line += ": ";
    if (!what.empty()) {
        line += shown_name(what) + ": ";
    }
    // Without a command the name passed is empty, so the hint is for the program's own help.
    say_usage(line + reason, command != nullptr ? command->get_name() : std::string());
    return CommandLineRead::REFUSED;
}

// CLI11 gives a flag an expected maximum of no items; an option that takes a value has at least
// one.
bool is_flag(const CLI::Option* opt) {
    return opt->get_items_expected_max() == 0;
}

// The command's operands as declared, in their order: each positional's
// name is its part of the usage line ("ORIGINAL ARCHIVE [DIR]").
struct Operands {
    std::string synopsis;
    std::vector<std::pair<std::string, std::string>> described;
    size_t least = 0;
    size_t most = 0;
};

Operands operands_of(const CLI::App* command) {
    Operands d;
    for (const CLI::Option* opt : command->get_options()) {
        if (!opt->get_positional()) {
            continue;
        }
        const std::string name = opt->get_name(true);
        d.synopsis += (d.synopsis.empty() ? "" : " ") + name;
        d.described.emplace_back(name, opt->get_description());
        // An optional positional adds nothing to the least count. "ORIGINAL ARCHIVE [DIR]",
        // required and declared with expected(2, 3), gives least 2 and most 3.
        d.least += opt->get_required() ? static_cast<size_t>(opt->get_items_expected_min()) : 0;
        d.most += static_cast<size_t>(opt->get_items_expected_max());
    }
    return d;
}

// `name` comes without its dashes, as CLI11 stores long names; null means that the command has no
// such option.
const CLI::Option* long_option(const CLI::App* command, const std::string& name) {
    for (const CLI::Option* opt : command->get_options()) {
        const auto& names = opt->get_lnames();
        if (!opt->get_positional() && std::find(names.begin(), names.end(), name) != names.end()) {
            return opt;
        }
    }
    return nullptr;
}

const CLI::Option* short_option(const CLI::App* command, char name) {
    for (const CLI::Option* opt : command->get_options()) {
        const auto& names = opt->get_snames();
        if (!opt->get_positional() &&
            std::find(names.begin(), names.end(), std::string(1, name)) != names.end()) {
            return opt;
        }
    }
    return nullptr;
}

// "ORIGINAL ARCHIVE [DIR]" as ORIGINAL, ARCHIVE, DIR: the word for an
// operand that is missing.
std::vector<std::string> operand_words(const std::string& synopsis) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (const char c : synopsis + " ") {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            // Brackets and dots are dropped, so "ARCHIVE [MEMBER...]" yields ARCHIVE and MEMBER.
            word.clear();
        } else if (c != '[' && c != ']' && c != '.') {
            word += c;
        }
    }
    return words;
}

// "-k, --keep" or "--format=mdt|prs" or "-C DIR".
std::string option_names(const CLI::Option* opt) {
    std::string names;
    for (const std::string& s : opt->get_snames()) {
        names += (names.empty() ? "-" : ", -") + s;
    }
    const std::string value = opt->get_option_text().empty() ? "VALUE" : opt->get_option_text();
    for (const std::string& l : opt->get_lnames()) {
        names += (names.empty() ? "--" : ", --") + l;
    }
    // A value is joined by "=" where there is a long name and by a space where there are short
    // ones alone.
    if (!is_flag(opt)) {
        names += (opt->get_lnames().empty() ? " " : "=") + value;
    }
    return names;
}

constexpr size_t HELP_WIDTH = 79;

// Entries in two columns, each text wrapped at words within HELP_WIDTH.
void print_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t width = 0;
    for (const auto& e : entries) {
        width = std::max(width, e.first.size());
    }
    const size_t indent = 2 + width + 2;
    // At least 20 columns are kept for the text, even if lines then pass HELP_WIDTH. A widest
    // entry of 20 gives indent 24 and room 55; an indent of 60 would leave 19, so room is 20. The
    // comparison comes before the subtraction because size_t would wrap below zero.
    const size_t room = HELP_WIDTH > indent + 20 ? HELP_WIDTH - indent : 20;
    for (const auto& e : entries) {
        std::string line = "  " + e.first + std::string(width - e.first.size() + 2, ' ');
        size_t used = 0;
        size_t at = 0;
        const std::string& text = e.second;
        while (at < text.size()) {
            size_t end = text.find(' ', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const size_t word = end - at;
            // The 1 is the space before the word. Nothing is wrapped while the line is empty, so a
            // word longer than the room goes out whole instead of causing an empty line.
            if (used > 0 && used + 1 + word > room) {
                line += "\n" + std::string(indent, ' ');
                used = 0;
            } else if (used > 0) {
                line += ' ';
                ++used;
            }
            line.append(text, at, word);
            used += word;
            // Steps over the space; after the last word this lands beyond the size, which ends the
            // loop.
            at = end + 1;
        }
        (void)std::printf("%s\n", line.c_str());
    }
}

void print_command_help(const CLI::App* command) {
    const Operands operands = operands_of(command);
    (void)std::printf("usage: mdtprs %s [OPTION]... %s\n%s\n", command->get_name().c_str(),
                      operands.synopsis.c_str(), command->get_description().c_str());
    std::vector<std::pair<std::string, std::string>> entries = operands.described;
    for (const CLI::Option* opt : command->get_options()) {
        if (!opt->get_positional()) {
            entries.emplace_back(option_names(opt), opt->get_description());
        }
    }
    // Help is answered by read_option and not looked up among the declared options, so its entry
    // is added by hand.
    entries.emplace_back("-h, --help", "this text");
    print_entries(entries);
    (void)std::printf("Options may stand anywhere before \"--\", which ends them.\n");
}

void print_help(const CLI::App& app) {
    (void)std::printf("usage: mdtprs COMMAND [OPTION]... OPERAND...\n"
                      "       mdtprs --help | --version | COMMAND --help\n"
                      "%s\n"
                      "Commands:\n",
                      app.get_description().c_str());
    std::vector<std::pair<std::string, std::string>> entries;
    // The filter that accepts all is needed: called without one, get_subcommands returns the
    // subcommands already parsed, and none are at this point.
    for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; })) {
        entries.emplace_back(c->get_name(), c->get_description());
    }
    print_entries(entries);
    (void)std::printf("'mdtprs COMMAND --help' tells a command's options and operands.\n");
}

CLI::App* find_command(CLI::App& app, const std::string& name) {
    for (CLI::App* c : app.get_subcommands([](CLI::App*) { return true; })) {
        if (c->get_name() == name) {
            return c;
        }
    }
    return nullptr;
}

// What CLI11 is then given: the command, each option in one form
// (--name=VALUE, -CVALUE, a flag's own name), "--" and the operands.
struct Reading {
    CLI::App* command = nullptr;
    std::vector<std::pair<const CLI::Option*, std::vector<std::string>>> given;
    std::vector<std::string> operands;
};

// An option of one value given again takes the last, as GNU tools do.
void give(Reading& r, const CLI::Option* opt, std::vector<std::string> args) {
    // CLI11 by default refuses a single-value option given twice, so the earlier one is dropped:
    // "-C a -C b" leaves "-Cb". Repeated flags have a maximum of 0 and stay.
    if (opt->get_items_expected_max() == 1) {
        r.given.erase(std::remove_if(r.given.begin(), r.given.end(),
                                     [opt](const auto& g) { return g.first == opt; }),
                      r.given.end());
    }
    r.given.emplace_back(opt, std::move(args));
}

// An option and its value in the one form CLI11 takes verbatim, whatever
// the value looks like ("--format=-x", "-C--json"); an empty value apart,
// as "--format=" alone would take the next argument.
std::vector<std::string> valued(const std::string& name, const std::string& value,
                                const char* joint) {
    // With "--format" and "mdt" this returns the one argument "--format=mdt"; with an empty value
    // it returns two, the name and an empty string.
    if (value.empty()) {
        return {name, value};
    }
    return {name + joint + value};
}

// Reads the option at argv[i]. Where the value is the next argument, `i` is moved onto it, so the
// caller's loop does not take it for an operand. RUN means read on; DONE and REFUSED end the run.
CommandLineRead read_option(Reading& r, int argc, char** argv, int& i) {
    const std::string a = argv[i];
    if (a.compare(0, 2, "--") == 0) {
        const size_t equals = a.find('=');
        // In "--format=mdt" the sign is at 8, so the name is the first 8 characters and the value
        // starts at 9. Without a sign, npos makes substr take the whole argument.
        const std::string name = a.substr(0, equals);
        if (name == "--help") {
            if (equals != std::string::npos) {
                return refuse("", name, "takes no value", r.command);
            }
            print_command_help(r.command);
            return CommandLineRead::DONE;
        }
        const CLI::Option* opt = long_option(r.command, name.substr(2));
        if (opt == nullptr) {
            return refuse("", name, "unknown option", r.command);
        }
        if (is_flag(opt)) {
            if (equals != std::string::npos) {
                return refuse("", name, "takes no value", r.command);
            }
            give(r, opt, {name});
        } else if (equals != std::string::npos) {
            give(r, opt, valued(name, a.substr(equals + 1), "="));
        } else if (i + 1 < argc) {
            // The next argument is the value whatever it looks like, even "--" or another option's
            // name.
            give(r, opt, valued(name, argv[++i], "="));
        } else {
            return refuse("", name, "needs a value", r.command);
        }
        return CommandLineRead::RUN;
    }
    // Walks a bundle letter by letter: in "-kCout", k is a flag and the walk goes on, then C takes
    // the remaining "out" as its value.
    for (size_t k = 1; k < a.size(); ++k) {
        const std::string name = std::string("-") + a[k];
        // Help is answered as soon as its letter is met, so faults later on the line go
        // unreported.
        if (a[k] == 'h') {
            print_command_help(r.command);
            return CommandLineRead::DONE;
        }
        const CLI::Option* opt = short_option(r.command, a[k]);
        if (opt == nullptr) {
            return refuse("", name, "unknown option", r.command);
        }
        if (is_flag(opt)) {
            give(r, opt, {name});
            continue;
        }
        if (k + 1 < a.size()) {
            give(r, opt, valued(name, a.substr(k + 1), ""));
        } else if (i + 1 < argc) {
            give(r, opt, valued(name, argv[++i], ""));
        } else {
            return refuse("", name, "needs a value", r.command);
        }
        // The value used up the rest of this argument or the whole next one, so no letters are
        // left to read.
        break;
    }
    return CommandLineRead::RUN;
}

CommandLineRead check_operands(const Reading& r) {
    const Operands declared = operands_of(r.command);
    const size_t given = r.operands.size();
    const std::string& command = r.command->get_name();
    if (given < declared.least) {
        const std::vector<std::string> words = operand_words(declared.synopsis);
        // The count given is the index of the first missing word: one operand for "ORIGINAL
        // ARCHIVE [DIR]" names ARCHIVE. The index is held to the last word, since a repeating
        // operand can require more values than the synopsis has words.
        const std::string missing =
            words.empty() ? "OPERAND" : words[std::min(given, words.size() - 1)];
        return refuse(command, missing, "missing", r.command);
    }
    if (given > declared.most) {
        return refuse(command, "", "too many operands", r.command);
    }
    return CommandLineRead::RUN;
}

}  // namespace

CLI::Validator one_of_names(std::string option, std::vector<std::pair<std::string, int>> names,
                            bool any_case) {
    // The lambda keeps its own option and names, because CLI11 runs it long after this call
    // returns. `value` is a reference: a match overwrites it with the number's digits, and the
    // empty string returned means accepted.
    auto check = [option = std::move(option), names = std::move(names),
                  any_case](std::string& value) -> std::string {
        for (const auto& n : names) {
            if (same_name(value, n.first, any_case)) {
                value = std::to_string(n.second);
                return {};
            }
        }
        std::string list;
        for (const auto& n : names) {
            list += (list.empty() ? "" : ", ") + n.first;
        }
        // The list follows the order of `names`, as in "'zip' is not one of: mdt, prs".
        g_value_fault = {true, option, in_quotes(value) + " is not one of: " + list};
        return g_value_fault.reason;
    };
    return CLI::Validator(check, "", "");
}

CommandLineRead read_command_line(CLI::App& app, const std::string& version, int argc,
                                  char** argv, CLI::App*& command,
                                  std::vector<std::string>& operands) {
    Reading r;
    int i = 1;
    // Before the command: --help, --version, or the command itself.
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // A lone "-" or an empty argument also ends this loop and is then looked up as a command.
        if (a.size() < 2 || a[0] != '-') {
            break;
        }
        if (a == "--help" || a == "-h") {
            print_help(app);
            return CommandLineRead::DONE;
        }
        if (a == "--version") {
            (void)std::printf("%s\n", version.c_str());
            return CommandLineRead::DONE;
        }
        const std::string name = a.substr(0, a.find('='));
        // Both names are known here, so "--help=x" is refused for its value and not as unknown.
        return refuse("", name,
                      name == "--help" || name == "--version" ? "takes no value"
                                                              : "unknown option",
                      nullptr);
    }
    if (i >= argc) {
        return refuse("", "", "missing command", nullptr);
    }
    r.command = find_command(app, argv[i]);
    if (r.command == nullptr) {
        return refuse("", "", "unknown command " + in_quotes(argv[i]), nullptr);
    }
    bool options_end = false;
    for (++i; i < argc; ++i) {
        const char* a = argv[i];
        // The tests run in this order so that a[1] is read after a[0] is known to be a dash. An
        // empty argument and a lone "-" are operands, as is everything after "--".
        if (options_end || a[0] != '-' || a[1] == '\0') {
            r.operands.emplace_back(a);
        } else if (a[1] == '-' && a[2] == '\0') {
            options_end = true;
        } else {
            const CommandLineRead read = read_option(r, argc, argv, i);
            if (read != CommandLineRead::RUN) {
                return read;
            }
        }
    }
    // Counted before CLI11 sees the operands, so that the refusal can name the missing one.
    const CommandLineRead counted = check_operands(r);
    if (counted != CommandLineRead::RUN) {
        return counted;
    }
    std::vector<std::string> args{r.command->get_name()};
    for (const auto& g : r.given) {
        args.insert(args.end(), g.second.begin(), g.second.end());
    }
    // Keeps operands that start with a dash from being read as options. "extract x.mdt -C out"
    // becomes extract, -Cout, --, x.mdt before the reversal.
    args.emplace_back("--");
    args.insert(args.end(), r.operands.begin(), r.operands.end());
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    // Cleared so that a failure below is not blamed on a fault left by an earlier parse.
    g_value_fault = ValueFault{};
    try {
        app.parse(args);
    } catch (const CLI::ParseError&) {
        if (g_value_fault.set) {
            return refuse("", g_value_fault.option, g_value_fault.reason, r.command);
        }
        // What was read above is all CLI11 is told of; any other fault of
        // its own is said in our words, not its.
        return refuse(r.command->get_name(), "", "the command line cannot be read", r.command);
    }
    command = r.command;
    // The caller may pass the vector CLI11 has just stored the operands in, as main does;
    // assigning replaces its content, where appending would double it.
    operands = std::move(r.operands);
    return CommandLineRead::RUN;
}
