// create and rebuild through libmdtprs, with the format from --format, the
// new archive's extension or the identified original, and names read back
// from UTF-8 where --names=utf-8. The run's notices are said as the
// packers say theirs (PROGRAM mdtprs), its -v lines go to standard output
// and its progress to mdtprs's line.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "include/mdtprs/mdtprs.h"
#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/progress.h"
#include "system/platform.h"
#include "text/shown_name.h"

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

// What became of a member, as --json tells it: "written" for a new
// archive's, else the -v line's word ("kept", "replaced", "unchanged", and
// any the library adds).
const char* how_word(const mdtprs_pack_notice& n) {
    return n.how == MDTPRS_HOW_NEW ? "written" : n.text;
}

// What a create or rebuild runs with, and how its -v lines show names.
struct PackCommand {
    explicit PackCommand(const MdtprsOptions& o)
        : mode(o.progress), list_names(o.names), json(o.json) {
        p.utf8_names = file_name_coding(o.names) == NameCoding::UTF8 ? 1 : 0;
        p.force = o.force ? 1 : 0;
        // --json lists every member in its document.
        p.verbose = o.verbose || o.json ? 1 : 0;
        p.notice = told;
        p.notice_ctx = this;
        p.listing_reached = listing_reached;
        p.progress_reached = progress_reached;
        p.stem = "mdtprs";
    }

    static void told(void* context, const mdtprs_pack_notice* n) {
        auto& c = *static_cast<PackCommand*>(context);
        if (n->kind != MDTPRS_PACK_LISTED) {
            const bool notice =
                n->kind == MDTPRS_PACK_LEFT_OUT || n->kind == MDTPRS_PACK_FILE_IS_ARCHIVE_KEPT;
            say_about(n->what, n->text);
            c.keep(notice ? "notice" : "error", n->what, n->text);
            return;
        }
        if (c.json) {
            c.json_member(*n);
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

    // A message of the run, said already, kept for the JSON document.
    void keep(const char* level, const std::string& what, const std::string& text) {
        if (json) {
            nlohmann::ordered_json j;
            j["level"] = level;
            add_json_path(j, "what", what);
            j["text"] = text;
            messages.push_back(std::move(j));
        }
    }

    // A member of the document, written as the run tells it.
    void json_member(const mdtprs_pack_notice& n) {
        const std::string bytes(reinterpret_cast<const char*>(n.member), n.member_len);
        nlohmann::ordered_json j;
        j["index"] = members;
        j["name"] = n.utf8 != nullptr ? std::string(n.utf8, n.utf8_len) : escaped_name(bytes);
        j["name_hex"] = hex_of(bytes);
        j["size"] = n.number;
        j["how"] = how_word(n);
        write_data((members == 0 ? "\n" : ",\n") + json_dump(j));
        ++members;
    }

    // The document's head, before the run: its members follow as they
    // are told.
    void json_begin(const std::string& made, const char* original) const {
        if (!json) {
            return;
        }
        nlohmann::ordered_json j;
        add_json_path(j, "archive", made);
        if (original != nullptr) {
            add_json_path(j, "original", original);
        }
        write_data("[\n" + json_open_array(j, "members"));
    }

    // The document's end: the run's messages and whether it was done.
    Status json_end(Status s) const {
        if (json) {
            nlohmann::ordered_json m = nlohmann::ordered_json::array();
            for (const nlohmann::ordered_json& j : messages) {
                m.push_back(j);
            }
            write_data("],\"messages\":" + json_dump(m) + ",\"ok\":" +
                       (s == STATUS_OK ? "true" : "false") + "}\n]\n");
        }
        return s;
    }

    // A refusal of mdtprs's own, before or after the run.
    Status refuse(const std::string& what, const std::string& text) {
        say_error(what, "", text);
        keep("error", what, text);
        return STATUS_REFUSED;
    }

    // The run's status as mdtprs's exit status; what the run told is said.
    Status ended(mdtprs_status s) {
        switch (s) {
        case MDTPRS_OK:
        case MDTPRS_END:
            return STATUS_OK;
        case MDTPRS_WRITE_FAILED:
            return STATUS_WRITE_FAILED;
        case MDTPRS_NO_MEMORY: {
            const char* path = mdtprs_error_path(archive.get());
            say_error(path != nullptr ? path : "", "", "not enough memory");
            keep("error", path != nullptr ? path : "", "not enough memory");
            return STATUS_REFUSED;
        }
        case MDTPRS_REFUSED:
            // What the library could not run at all: said as mdtprs's main
            // says an exception's text.
            if (mdtprs_error_code(archive.get()) == MDTPRS_E_ARGUMENT) {
                say_error("", "", mdtprs_error_text(archive.get()));
                keep("error", "", mdtprs_error_text(archive.get()));
            }
            break;
        case MDTPRS_CANCELLED:
            break;
        }
        return STATUS_REFUSED;
    }

    Progress mode;
    NameCoding list_names;
    bool json;
    uint32_t members = 0;  // listed in the document so far
    std::vector<nlohmann::ordered_json> messages;
    bool line_begun = false;
    mdtprs_pack_options p{};
    ArchiveHandle archive;
};

// A folder, or a link to one.
bool is_folder(const std::string& path) {
    const InputLook look = platform_look(path.c_str(), true);
    if (look.kind != InputKind::OTHER) {
        return false;
    }
    const auto nothing = [](void* /*context*/, const char* /*name*/) {};
    return platform_list_folder(path.c_str(), nothing, nullptr);
}

// The files of `dir` for `create ARCHIVE DIR`, in the byte order of
// their names; each subfolder refused by name (names are flat). False
// where the folder cannot be read or holds a subfolder (said).
bool folder_files(PackCommand& c, const std::string& dir, std::vector<std::string>& files) {
    std::vector<std::string> names;
    const auto visit = [](void* context, const char* name) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(name);
    };
    if (!platform_list_folder(dir.c_str(), visit, &names)) {
        const std::string why = platform_error_text(errno);
        (void)c.refuse(dir, "cannot be read: " + why);
        return false;
    }
    std::sort(names.begin(), names.end());
    bool flat = true;
    for (const std::string& name : names) {
        std::string path = platform_join_path(dir, name);
        if (is_folder(path)) {
            (void)c.refuse(path, "is a folder: create takes the files of " + dir +
                                     ", and member names hold no folders");
            flat = false;
            continue;
        }
        files.push_back(std::move(path));
    }
    if (flat && files.empty()) {
        (void)c.refuse(dir, "holds no file to pack");
        return false;
    }
    return flat;
}

}  // namespace

Status create_command(const MdtprsOptions& o) {
    PackCommand c(o);
    c.json_begin(o.operands[0], nullptr);
    mdtprs_format f = o.format;
    if (f == MDTPRS_FORMAT_UNKNOWN) {
        f = format_by_extension(o.operands[0]);
    }
    if (f == MDTPRS_FORMAT_UNKNOWN) {
        return c.json_end(c.refuse(
            o.operands[0], "the format cannot be told from the name (.MDT, .PAR, .PRS): give "
                           "--format"));
    }
    c.p.format = f;
    c.p.archive = o.operands[0].c_str();
    // One operand that is a folder: its files. Among several, a folder is
    // an input like any other (refused as no regular file).
    std::vector<std::string> listed;
    if (o.operands.size() == 2 && is_folder(o.operands[1]) &&
        !folder_files(c, o.operands[1], listed)) {
        return c.json_end(STATUS_REFUSED);
    }
    std::vector<const char*> files;
    if (!listed.empty()) {
        for (const std::string& path : listed) {
            files.push_back(path.c_str());
        }
    } else {
        for (size_t i = 1; i < o.operands.size(); ++i) {
            files.push_back(o.operands[i].c_str());
        }
    }
    c.p.files = files.data();
    c.p.file_count = files.size();
    (void)mdtprs_set_progress(c.archive.get(), PackCommand::progress, &c);
    return c.json_end(c.ended(mdtprs_create(c.archive.get(), &c.p)));
}

Status rebuild_command(const MdtprsOptions& o) {
    PackCommand c(o);
    c.json_begin(o.operands[1], o.operands[0].c_str());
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
        return c.json_end(c.refuse(o.operands[0], "cannot be opened"));
    case MDTPRS_E_NOT_ARCHIVE:
        return c.json_end(c.refuse(o.operands[0], "not an MDT or PRS archive: give --format"));
    default:
        break;
    }
    return c.json_end(c.ended(s));
}
