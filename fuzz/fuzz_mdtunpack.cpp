// Fuzz target: the input bytes as an MDT/PAR archive, through the real
// extraction path.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "byte_order.h"
#include "fuzz_support.h"
#include "unpack_mdt.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IoBuffers io = fuzz_prepare(data, size);
    const ExitStatus status = unpack_mdt_archive(fuzz_scratch().archive.c_str(), io);
    fuzz_check(status, member_limits(data, size));
    return 0;
}
