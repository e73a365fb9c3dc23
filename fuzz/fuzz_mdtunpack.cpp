// Fuzz target: the input bytes as an MDT/PAR archive, through the real
// extraction path.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "io/archive_reader.h"
#include "mdt/mdt_reader.h"
#include "mdtunpack/unpack_mdt.h"

namespace {

// The longest file each name may leave: the largest unpacked length among
// the headers of that name that the walk visits.
std::map<std::string, int64_t> member_limits(const char* archive) {
    std::map<std::string, int64_t> limits;
    uint8_t buf[4096];
    ArchiveReader r;
    if (!reader_open(r, archive, buf, sizeof buf, StepBack::ONE_BYTE)) {
        fuzz_fail("cannot open the archive");
    }
    MdtCursor c = mdt_cursor(r);
    MdtMember m;
    while (mdt_next_member(c, m)) {
        int64_t& limit = limits.emplace(m.header.name, 0).first->second;
        if (m.header.unpacked > limit) {
            limit = m.header.unpacked;
        }
    }
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IoBuffers io = fuzz_prepare(data, size);
    const char* archive = fuzz_scratch().archive.c_str();
    const Status status = unpack_mdt_archive(archive, io);
    fuzz_check(status, member_limits(archive));
    return 0;
}
