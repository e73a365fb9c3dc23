// Member files: created by the name rule, written through one buffer whose
// every flush is checked, closed with the result of the final flush and
// close. Each failed system write is seen at once, so a lost write is never
// reported as success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_sink.h"
#include "system/no_copy.h"
#include "system/platform.h"

// An open member file; closed (unflushed) when it goes out of scope open.
struct MemberFile : NoCopy {
    ~MemberFile();

    ByteSink sink;  // its descriptor (fd) and buffer
};

enum class MemberOpen {
    OPENED,   // `file` is open for writing
    REFUSED,  // the name rule refused the name; nothing was touched
    FAILED,   // the file could not be created (or would be the archive)
    KEPT,     // something stands under the name and was to be kept
};

// Where a member's file goes: the file name (the member name itself, or a
// reading of it that names the same file for the rule's purposes) and
// whether a file already there is kept rather than replaced.
struct MemberTarget {
    const char* file_name = nullptr;  // nullptr: the member name's bytes
    bool keep_existing = false;
};

// `name` is zero-ended, at most 13 bytes before the zero are looked at.
// The file is created in the current directory, or an existing file of that
// name is truncated; its buffer is `buf` of `cap` bytes (at least 1).
[[nodiscard]] MemberOpen open_member_file(const char* name, const FileIdentity& archive,
                                          uint8_t* buf, size_t cap, MemberFile& file);

// The same, with the rule judging `name` and the file made as `target` says.
[[nodiscard]] MemberOpen open_member_file(const char* name, const MemberTarget& target,
                                          const FileIdentity& archive, uint8_t* buf, size_t cap,
                                          MemberFile& file);

// Flushes and closes; false if either fails. The file is closed in any case.
[[nodiscard]] bool member_close(MemberFile& f);

// mdtprs's member file, which has no name until it is whole (see
// platform_create_member_at); removed when it goes out of scope unnamed.
struct NewMemberFile : NoCopy {
    ~NewMemberFile();

    ByteSink sink;  // its descriptor (out.fd) and buffer
    OutputFile out;
    std::string file_name;
    bool keep_existing = false;
    FileIdentity archive;
};

// Opens `file` in `folder` for the member `name` by the name rule and
// `target`, as open_member_file does.
[[nodiscard]] MemberOpen open_new_member_file(const FolderHandle& folder, const char* name,
                                              const MemberTarget& target,
                                              const FileIdentity& archive, uint8_t* buf,
                                              size_t cap, NewMemberFile& file);

// Flushes the whole file; false, the error in `file.sink.error`, if it fails.
[[nodiscard]] bool new_member_flush(NewMemberFile& file);

// Gives the flushed file its name and closes it: OPENED where it now has
// it, KEPT where the name was taken since and is to be kept, FAILED
// (errno set) otherwise; the file is gone then.
[[nodiscard]] MemberOpen new_member_publish(NewMemberFile& file);

// One member's file, start to end: opened by the name rule, filled by
// `read` (the format's member reading into the file's sink, false if that
// failed), flushed and closed. A name the rule refuses is passed over
// (true). False if the file could not be created, written or closed: the
// caller reports it and ends the run.
template <typename Read>
[[nodiscard]] bool write_member_file(const char* name, const FileIdentity& archive, uint8_t* buf,
                                     size_t cap, Read read) {
    MemberFile file;
    const MemberOpen opened = open_member_file(name, archive, buf, cap, file);
    if (opened == MemberOpen::REFUSED) {
        return true;
    }
    return opened == MemberOpen::OPENED && read(file.sink) && member_close(file);
}
