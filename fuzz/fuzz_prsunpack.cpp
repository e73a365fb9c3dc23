// Fuzz target: the input bytes as a PRS archive, through the real
// extraction path.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "io/archive_reader.h"
#include "prs/prs_reader.h"
#include "prsunpack/unpack_prs.h"

namespace {

// The longest file each name may leave: the largest length among the tagged
// entries of that name (entries the file holds only in part read as zeros).
std::map<std::string, int64_t> member_limits(const char* archive) {
    std::map<std::string, int64_t> limits;
    uint8_t buf[4096];
    ArchiveReader r;
    if (!reader_open(r, archive, buf, sizeof buf, StepBack::NONE)) {
        fuzz_fail("cannot open the archive");
    }
    PrsDirectory d;
    if (!prs_read_header(r, d) || !prs_read_entries(r, d)) {
        return limits;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        int64_t& limit = limits.emplace(m.name, 0).first->second;
        if (m.length > limit) {
            limit = m.length;
        }
    }
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IoBuffers io = fuzz_prepare(data, size);
    const char* archive = fuzz_scratch().archive.c_str();
    const Status status = unpack_prs_archive(archive, io);
    fuzz_check(status, member_limits(archive));
    return 0;
}
