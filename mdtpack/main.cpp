// mdtpack: packs files into a new MDT/PAR archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include "pack_main.h"
#include "pack_mdt.h"
#include "rebuild_mdt.h"

namespace {

PackStatus create(const PackOptions& o) {
    return pack_mdt_archive(o, default_mdt_pack_buffers());
}

PackStatus rebuild(const PackOptions& o) {
    return rebuild_mdt_archive(o, default_mdt_pack_buffers());
}

}  // namespace

int main(int argc, char** argv) {
    return pack_main(argc, argv, PackProgram{"mdtpack", UNPACK_VERSION, create, rebuild});
}
