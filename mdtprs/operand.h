// The archives of mdtprs's reading commands, through libmdtprs: one handle
// for a run (its buffers and the folder extraction holds), and the one way
// an operand is opened and, where it is refused, said to be.
#pragma once

#include <string>

#include "include/mdtprs/mdtprs.h"
#include "mdtprs/options.h"

// One handle of the API for a command's run; closed when it goes.
class ArchiveHandle {
public:
    ArchiveHandle();
    ~ArchiveHandle();
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;
    [[nodiscard]] mdtprs_archive* get() const { return h_; }

private:
    mdtprs_archive* h_;
};

// What an operand is opened for.
enum class OperandUse {
    IDENTIFY,  // its format told from it, nothing said but a lack of memory
    LIST,      // its directory, duplicates flagged
    TEST,      // its data, duplicates found
    EXTRACT,   // its data
    CAT,       // its data, handed on
};

// Opens `path` for `use` ("-": standard input), saying why where it is
// refused (mdtprs: PATH: reason). `info` is the survey, of a refused file
// too.
[[nodiscard]] bool open_operand(const ArchiveHandle& a, const std::string& path,
                                mdtprs_format format, OperandUse use, mdtprs_info& info);

// The reason say_archive_error gives, for a JSON document's "error".
[[nodiscard]] std::string archive_error_reason(const ArchiveHandle& a);

// The handle's last error, as mdtprs says it: about the archive `path`,
// the folder or the member it concerns.
void say_archive_error(const ArchiveHandle& a, const std::string& path);
