// Fuzz target: the input bytes as a PRS archive, through the real
// extraction path.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "byte_order.h"
#include "entry_name.h"
#include "fuzz_support.h"
#include "prs_extractor.h"

namespace {

// The longest file each name may leave: the largest length among the tagged
// entries of that name (entries the file holds only in part read as zeros).
std::map<std::string, int64_t> member_limits(const uint8_t* data, size_t size) {
    std::map<std::string, int64_t> limits;
    if (size < static_cast<size_t>(PRS_HEADER_MIN)) {
        return limits;
    }
    const uint32_t count = load_le16(data + PRS_COUNT_OFFSET);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = PRS_HEADER_SIZE + static_cast<size_t>(i) * PRS_ENTRY_SIZE;
        if (at >= size) {
            break;
        }
        uint8_t entry[PRS_ENTRY_SIZE] = {};
        std::memcpy(entry, data + at, size - at < sizeof entry ? size - at : sizeof entry);
        if (std::memcmp(entry, "prf", 3) != 0) {
            continue;
        }
        char name[PRS_NAME_BUFFER];
        build_entry_name(entry, name);
        const int64_t length = load_le32(entry + PRS_LENGTH_OFFSET);
        int64_t& limit = limits.emplace(name, 0).first->second;
        if (length > limit) {
            limit = length;
        }
    }
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IoBuffers io = fuzz_prepare(data, size);
    const ExitStatus status = unpack_prs_archive(fuzz_scratch().archive.c_str(), io);
    fuzz_check(status, member_limits(data, size));
    return 0;
}
