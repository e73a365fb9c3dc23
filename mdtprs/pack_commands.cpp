// create and rebuild: the packers' driver, with the format from --format,
// the new archive's extension or the identified original, and names read
// back from UTF-8 where --names=utf-8.
#include <string>
#include <vector>

#include "archive/identify.h"
#include "console/pack_report.h"
#include "mdt/mdt_pack.h"
#include "mdtprs/commands.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/progress.h"
#include "pack/pack_driver.h"
#include "prs/prs_pack.h"
#include "system/platform.h"

namespace {

// The format of a new archive by its name: .MDT and .PAR are MDT, .PRS is
// PRS, in any case.
ArchiveFormat format_by_extension(const std::string& path) {
    const std::string name = platform_last_component(path.c_str());
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return ArchiveFormat::UNKNOWN;
    }
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (ext == "MDT" || ext == "PAR") {
        return ArchiveFormat::MDT;
    }
    return ext == "PRS" ? ArchiveFormat::PRS : ArchiveFormat::UNKNOWN;
}

const PackFormat& pack_format(ArchiveFormat f) {
    return f == ArchiveFormat::PRS ? PRS_PACK_FORMAT : MDT_PACK_FORMAT;
}

// The driver's progress moments, drawn by mdtprs's line.
Progress g_mode = Progress::AUTO;
void begin_line(int64_t total) {
    progress_begin(g_mode, total);
}
constexpr PackProgress LINE{begin_line, progress_update, progress_end};

PackOptions pack_options(const MdtprsOptions& o) {
    PackOptions p;
    g_mode = o.progress;
    p.progress = &LINE;
    pack_list_names(o.names);
    p.verbose = o.verbose;
    p.force = o.force;
    p.identifies = file_identifies_as;
    p.names = file_name_coding(o.names);
    return p;
}

}  // namespace

Status create_command(const MdtprsOptions& o) {
    ArchiveFormat f = o.format;
    if (f == ArchiveFormat::UNKNOWN) {
        f = format_by_extension(o.operands[0]);
    }
    if (f == ArchiveFormat::UNKNOWN) {
        say_error(o.operands[0], "",
                  "the format cannot be told from the name (.MDT, .PAR, .PRS): give --format");
        return STATUS_REFUSED;
    }
    PackOptions p = pack_options(o);
    p.archive = o.operands[0].c_str();
    std::vector<char*> files;
    for (size_t i = 1; i < o.operands.size(); ++i) {
        files.push_back(const_cast<char*>(o.operands[i].c_str()));
    }
    p.files = files.data();
    p.file_count = static_cast<int>(files.size());
    return create_archive(p, pack_format(f));
}

Status rebuild_command(const MdtprsOptions& o) {
    ArchiveFormat f = o.format;
    if (f == ArchiveFormat::UNKNOWN) {
        static uint8_t buf[size_t{16} * 1024 + 1];
        ArchiveReader reader;
        ArchiveSurvey s;
        if (!identify_archive(o.operands[0].c_str(), reader, buf, sizeof buf, s, f)) {
            say_error(o.operands[0], "", s.fault == SurveyFault::UNREADABLE
                                             ? "cannot be opened"
                                             : "not enough memory");
            return STATUS_REFUSED;
        }
        if (f == ArchiveFormat::UNKNOWN) {
            say_error(o.operands[0], "", "not an MDT or PRS archive: give --format");
            return STATUS_REFUSED;
        }
    }
    PackOptions p = pack_options(o);
    p.original = o.operands[0].c_str();
    p.archive = o.operands[1].c_str();
    if (o.operands.size() > 2) {
        p.folder = o.operands[2].c_str();
    }
    return rebuild_archive(p, pack_format(f));
}
