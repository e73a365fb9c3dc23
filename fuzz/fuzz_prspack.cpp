// Fuzz target: the input as an original PRS archive, rebuilt by prspack
// (see pack_fuzz.h).
#include <cstdint>

#include "fuzz/pack_fuzz.h"
#include "pack/pack_driver.h"
#include "pack/pack_formats.h"
#include "prsunpack/unpack_prs.h"

namespace {

int unpack(const char* archive, const IoBuffers& io) {
    return unpack_prs_archive(archive, io);
}

int rebuild(const PackOptions& o) {
    return rebuild_archive(o, PRS_PACK_FORMAT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rebuild(data, size, unpack, rebuild);
    return 0;
}
