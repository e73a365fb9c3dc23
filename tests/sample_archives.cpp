#include "tests/sample_archives.h"

namespace {

Bytes text() {
    return to_bytes("Unpacked from a sample archive.\nEvery byte of this file is exact.\n");
}

Bytes tiles() {
    // Long runs, as in old bitmap data: a run longer than one run code can hold.
    Bytes b(600, 0x00);
    for (int row = 0; row < 8; ++row) {
        b.insert(b.end(), 12, 0x11);
        b.insert(b.end(), {0x22, 0x23, 0x24});
        b.insert(b.end(), 40, 0xff);
    }
    return b;
}

}  // namespace

Bytes sample_mdt_archive() {
    Bytes a = mdt_member("README.TXT", text());
    append(a, mdt_member("TILES.BIN", tiles()));
    append(a, mdt_member("\x83\x5c" "A.BIN", to_bytes("katakana so\n")));  // 5c as second byte
    append(a, mdt_member("MIXED.DAT", mixed_content(3000, 42)));
    return a;
}

Bytes sample_prs_archive() {
    return prs_archive({{"README", ".TXT", text()},
                        {"TILES", ".BIN", tiles()},
                        {"\x83\x5c" "A", ".BIN", to_bytes("katakana so\n")},
                        {"MIXED", ".DAT", mixed_content(3000, 42)}});
}
