// Fuzz target: the input bytes as an MDT/PAR archive, through the real
// extraction path.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "byte_order.h"
#include "fuzz_support.h"
#include "mdt_walker.h"

namespace {

// The longest file each name may leave: the largest unpacked length among
// the headers of that name that the walk can visit.
std::map<std::string, int64_t> member_limits(const uint8_t* data, size_t size) {
    std::map<std::string, int64_t> limits;
    int64_t offset = 0;
    while (offset + MDT_HEADER_SIZE <= static_cast<int64_t>(size)) {
        const uint8_t* h = data + offset;
        const std::string name(reinterpret_cast<const char*>(h + MDT_NAME_OFFSET),
                               strnlen(reinterpret_cast<const char*>(h + MDT_NAME_OFFSET),
                                       MDT_NAME_FIELD));
        const int64_t unpacked = load_le32(h + MDT_UNPACKED_OFFSET);
        int64_t& limit = limits.emplace(name, 0).first->second;
        if (unpacked > limit) {
            limit = unpacked;
        }
        const int64_t next = offset + MDT_HEADER_SIZE + load_le32(h + MDT_PACKED_OFFSET);
        if (next <= offset) {
            break;
        }
        offset = next;
    }
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_output();
    (void)fuzz_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t in[4096];
    static uint8_t out[4096];
    // Mostly small buffers, so that short inputs still cross buffer
    // boundaries; the sizes vary with the input to move those boundaries.
    const size_t in_cap = (size & 8) != 0 ? sizeof in : 2 + (size % 61);
    const size_t out_cap = (size & 16) != 0 ? sizeof out : 1 + (size % 37);
    fuzz_prepare(data, size);
    const IoBuffers io{in, in_cap, out, out_cap};
    const ExitStatus status = unpack_mdt_archive(fuzz_scratch().archive.c_str(), io);
    fuzz_check(status, member_limits(data, size));
    return 0;
}
