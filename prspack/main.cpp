// prspack: packs files into a new PRS archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include "pack_main.h"
#include "pack_prs.h"
#include "rebuild_prs.h"

namespace {

PackStatus create(const PackOptions& o) {
    return pack_prs_archive(o, default_prs_pack_buffers());
}

PackStatus rebuild(const PackOptions& o) {
    return rebuild_prs_archive(o, default_prs_pack_buffers());
}

}  // namespace

int main(int argc, char** argv) {
    return pack_main(argc, argv, PackProgram{"prspack", UNPACK_VERSION, create, rebuild});
}
