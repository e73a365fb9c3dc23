// create and rebuild: the packers' driver, with the format from --format,
// the new archive's extension or the identified original, and names read
// back from UTF-8 where --names=utf-8.
#include <string>
#include <vector>

#include "archive/identify.h"
#include "console/pack_report.h"
#include "mdtprs/commands.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/progress.h"
#include "pack/pack_driver.h"
#include "pack/pack_formats.h"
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

// The driver's progress moments, drawn by mdtprs's line.
void begin_line(void* mode, int64_t total) {
    progress_begin(*static_cast<const Progress*>(mode), total);
}
void update_line(void* /*mode*/, int64_t done) {
    progress_update(done);
}
bool end_line(void* /*mode*/) {
    return progress_end();
}

// What a create or rebuild runs with: the driver's options, its events
// printed as the packers print them (PROGRAM mdtprs), its progress on
// mdtprs's line.
struct PackCommand {
    explicit PackCommand(const MdtprsOptions& o) : mode(o.progress) {
        printer.program = "mdtprs";
        printer.list_names = o.names;
        line = PackProgress{begin_line, update_line, end_line, &mode};
        pack_print_to(p, printer);
        p.progress = &line;
        p.verbose = o.verbose;
        p.force = o.force;
        p.identifies = file_identifies_as;
        p.names = file_name_coding(o.names);
    }

    Progress mode;
    PackPrinter printer;
    PackProgress line{};
    PackOptions p;
};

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
    PackCommand c(o);
    c.p.archive = o.operands[0].c_str();
    std::vector<char*> files;
    for (size_t i = 1; i < o.operands.size(); ++i) {
        files.push_back(const_cast<char*>(o.operands[i].c_str()));
    }
    c.p.files = files.data();
    c.p.file_count = static_cast<int>(files.size());
    return create_archive(c.p, pack_format_of(f));
}

Status rebuild_command(const MdtprsOptions& o) {
    ArchiveFormat f = o.format;
    if (f == ArchiveFormat::UNKNOWN) {
        // The command's own buffer: no state outlives the run.
        std::vector<uint8_t> buf(size_t{16} * 1024 + 1);
        ArchiveReader reader;
        ArchiveSurvey s;
        if (!identify_archive(o.operands[0].c_str(), reader, buf.data(), buf.size(), s, f)) {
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
    PackCommand c(o);
    c.p.original = o.operands[0].c_str();
    c.p.archive = o.operands[1].c_str();
    if (o.operands.size() > 2) {
        c.p.folder = o.operands[2].c_str();
    }
    return rebuild_archive(c.p, pack_format_of(f));
}
