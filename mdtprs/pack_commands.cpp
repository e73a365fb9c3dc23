// create and rebuild through libmdtprs, with the format from --format, the
// new archive's extension or the identified original, and names read back
// from UTF-8 where --names=utf-8. The run's notices are said as the
// packers say theirs (PROGRAM mdtprs), its -v lines go to standard output
// and its progress to mdtprs's line.
#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/progress.h"

namespace {

// The format of a new archive by its name: .MDT and .PAR are MDT, .PRS is
// PRS, in any case.
mdtprs_format format_by_extension(const std::string& path) {
    const std::string name = mdtprs_last_component(path.c_str());
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return MDTPRS_FORMAT_UNKNOWN;
    }
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (ext == "MDT" || ext == "PAR") {
        return MDTPRS_FORMAT_MDT;
    }
    return ext == "PRS" ? MDTPRS_FORMAT_PRS : MDTPRS_FORMAT_UNKNOWN;
}

// What a create or rebuild runs with, and how its -v lines show names.
struct PackCommand {
    explicit PackCommand(const MdtprsOptions& o) : mode(o.progress), list_names(o.names) {
        p.utf8_names = file_name_coding(o.names) == NameCoding::UTF8 ? 1 : 0;
        p.force = o.force ? 1 : 0;
        p.verbose = o.verbose ? 1 : 0;
        p.notice = told;
        p.notice_ctx = this;
        p.listing_reached = listing_reached;
        p.progress_reached = progress_reached;
        p.stem = "mdtprs";
    }

    static void told(void* context, const mdtprs_pack_notice* n) {
        const auto& c = *static_cast<const PackCommand*>(context);
        if (n->kind != MDTPRS_PACK_LISTED) {
            say_about(n->what, n->text);
            return;
        }
        std::string line = n->utf8 != nullptr && c.list_names == NameCoding::UTF8
                               ? std::string(n->utf8, n->utf8_len)
                               : std::string(reinterpret_cast<const char*>(n->member),
                                             n->member_len);
        line += ' ';
        line += std::to_string(n->number);
        if (*n->text != '\0') {
            line += ' ';
            line += n->text;
        }
        line += '\n';
        write_data(line);
    }

    static int listing_reached(void* /*context*/) {
        return data_reached() ? 1 : 0;
    }

    static int progress_reached(void* /*context*/) {
        return progress_end() ? 1 : 0;
    }

    // The run's progress on mdtprs's line: its first call begins the line.
    static void progress(void* context, int64_t done, int64_t total) {
        auto& c = *static_cast<PackCommand*>(context);
        if (!c.line_begun) {
            c.line_begun = true;
            progress_begin(c.mode, total);
            return;
        }
        progress_update(done);
    }

    // The run's status as mdtprs's exit status; what the run told is said.
    Status ended(mdtprs_status s) const {
        switch (s) {
        case MDTPRS_OK:
        case MDTPRS_END:
            return STATUS_OK;
        case MDTPRS_WRITE_FAILED:
            return STATUS_WRITE_FAILED;
        case MDTPRS_NO_MEMORY: {
            const char* path = mdtprs_error_path(archive.get());
            say_error(path != nullptr ? path : "", "", "not enough memory");
            return STATUS_REFUSED;
        }
        case MDTPRS_REFUSED:
            // What the library could not run at all: said as mdtprs's main
            // says an exception's text.
            if (mdtprs_error_code(archive.get()) == MDTPRS_E_ARGUMENT) {
                say_error("", "", mdtprs_error_text(archive.get()));
            }
            break;
        case MDTPRS_CANCELLED:
            break;
        }
        return STATUS_REFUSED;
    }

    Progress mode;
    NameCoding list_names;
    bool line_begun = false;
    mdtprs_pack_options p{};
    ArchiveHandle archive;
};

}  // namespace

Status create_command(const MdtprsOptions& o) {
    mdtprs_format f = o.format;
    if (f == MDTPRS_FORMAT_UNKNOWN) {
        f = format_by_extension(o.operands[0]);
    }
    if (f == MDTPRS_FORMAT_UNKNOWN) {
        say_error(o.operands[0], "",
                  "the format cannot be told from the name (.MDT, .PAR, .PRS): give --format");
        return STATUS_REFUSED;
    }
    PackCommand c(o);
    c.p.format = f;
    c.p.archive = o.operands[0].c_str();
    std::vector<const char*> files;
    for (size_t i = 1; i < o.operands.size(); ++i) {
        files.push_back(o.operands[i].c_str());
    }
    c.p.files = files.data();
    c.p.file_count = files.size();
    (void)mdtprs_set_progress(c.archive.get(), PackCommand::progress, &c);
    return c.ended(mdtprs_create(c.archive.get(), &c.p));
}

Status rebuild_command(const MdtprsOptions& o) {
    PackCommand c(o);
    c.p.format = o.format;
    c.p.original = o.operands[0].c_str();
    c.p.add = o.add ? 1 : 0;
    c.p.archive = o.operands[1].c_str();
    if (o.operands.size() > 2) {
        c.p.folder = o.operands[2].c_str();
    }
    (void)mdtprs_set_progress(c.archive.get(), PackCommand::progress, &c);
    const mdtprs_status s = mdtprs_rebuild(c.archive.get(), &c.p);
    // The original's format not told: said here, as no notice told it.
    switch (s != MDTPRS_OK ? mdtprs_error_code(c.archive.get()) : MDTPRS_E_NONE) {
    case MDTPRS_E_CANNOT_OPEN:
        say_error(o.operands[0], "", "cannot be opened");
        return STATUS_REFUSED;
    case MDTPRS_E_NOT_ARCHIVE:
        say_error(o.operands[0], "", "not an MDT or PRS archive: give --format");
        return STATUS_REFUSED;
    default:
        break;
    }
    return c.ended(s);
}
