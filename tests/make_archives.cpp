// make_archives samples DIR   writes the example archives
// make_archives bench DIR     writes the benchmark archives and, for tar
//                             and cp, the member files they hold (and for
//                             the create-only floor, their bytes in one blob)
// make_archives seeds DIR     writes fuzzing seeds into DIR/mdt, DIR/prs
//                             and DIR/run_decoder
// make_archives rebuild DIR   writes a 1 GiB original as MDT and PRS (31
//                             members of 32 MiB and one of 4 KiB) and its
//                             members' files, for timing rebuilds
// make_archives shapes DIR    writes an MDT archive of 8 members of 32 MiB
//                             for each shape of content (shape-NAME.mdt)
//                             and its members' files (shape-NAME.files)
// make_archives tiny DIR      writes big-tiny and small-tiny archives: the
//                             bench sets' member counts, 16 bytes a member
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/archive_builder.h"
#include "tests/sample_archives.h"

namespace {

bool put(const std::string& path, const Bytes& data) {
    if (!write_file(path, data)) {
        (void)std::fprintf(stderr, "make_archives: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// One archive set: `count` members of sizes from `size_of`, as MDT and PRS,
// and the loose member files in DIR/NAME.files for the tar peer.
template <typename SizeOf>
bool bench_set(const std::string& dir, const std::string& name, int count, SizeOf size_of,
               uint32_t seed) {
    const std::string files = dir + "/" + name + ".files";
    std::filesystem::create_directories(files);
    Bytes mdt;
    std::vector<PrsFixtureMember> prs;
    Bytes blob;            // every member's bytes in order, and
    std::string manifest;  // "NAME SIZE" lines: the create-only floor's input
    for (int i = 0; i < count; ++i) {
        char member[16];
        (void)std::snprintf(member, sizeof member, "M%05d.BIN", i);
        const Bytes content = mixed_content(size_of(i), seed + static_cast<uint32_t>(i));
        append(mdt, mdt_member(member, content));
        char stem[9];
        (void)std::snprintf(stem, sizeof stem, "M%05d", i);
        prs.push_back({stem, ".BIN", content});
        if (!put(files + "/" + member, content)) {
            return false;
        }
        append(blob, content);
        manifest += std::string(member) + " " + std::to_string(content.size()) + "\n";
    }
    return put(dir + "/" + name + ".mdt", mdt) && put(dir + "/" + name + ".prs", prs_archive(prs)) &&
           put(dir + "/" + name + ".blob", blob) &&
           put(dir + "/" + name + ".manifest", to_bytes(manifest));
}

// A seed of fuzz_run_decoder: the piece scales (pieces of 1 to 2^scale
// bytes), the packed and unpacked lengths' bytes (below 128: whole), a
// seed for the piece sizes, then the packed bytes.
Bytes decoder_seed(uint8_t in_scale, uint8_t out_scale, uint8_t packed, uint8_t unpacked,
                   const Bytes& codes) {
    return concat({{in_scale, out_scale, packed, unpacked, 0x5e, 0xed, 0x00, 0x01}, codes});
}

bool decoder_seeds(const std::string& dir) {
    std::filesystem::create_directories(dir);
    // Short groups, a long stretch, a short one and a window whose last
    // stretch ends near its edge: the codes of window_edge_archive, small.
    const Bytes edge_archive = window_edge_archive();
    Bytes edge = {0x01, 0x01, 0x00};
    for (int i = 0; i < 40; ++i) {
        append(edge, {0x80, 0x80, 0x00, 0x81, 0x81, 0x00});
    }
    const size_t tail = (size_t{1} << 20) - 32 - 82;
    const auto from = edge_archive.begin() + 32 + static_cast<long>(tail);
    edge.insert(edge.end(), from - 300, from + 82 + 40);
    Bytes runs;
    for (int i = 0; i < 12; ++i) {
        append(runs, {0x41, 0x41, 0xff, 0x41, 0xff, 0xff, 0x10, 0x42, 0x42,
                      static_cast<uint8_t>(i * 21)});
    }
    const Bytes dense = reference_encode(shaped_content(2500, 1, {1, 40, 2, 3}));
    return put(dir + "/dense", decoder_seed(9, 10, 0, 0, dense)) &&
           put(dir + "/edge", decoder_seed(17, 17, 0, 0, edge)) &&
           put(dir + "/runs", decoder_seed(2, 6, 0, 0, runs)) &&
           put(dir + "/cut", decoder_seed(4, 3, 0xa0, 0xd0, reference_encode(mixed_content(1500, 3))));
}

bool seeds(const std::string& dir) {
    const std::string mdt = dir + "/mdt";
    const std::string prs = dir + "/prs";
    std::filesystem::create_directories(mdt);
    std::filesystem::create_directories(prs);
    if (!decoder_seeds(dir + "/run_decoder")) {
        return false;
    }
    Bytes borrow = mdt_header("BORROW", 2, 50);  // a marker as the last packed byte
    append(borrow, to_bytes("QQ"));
    append(borrow, mdt_member("NEXT", to_bytes("next")));
    Bytes lengths = mdt_header("NEG", -1, -1);
    append(lengths, mdt_header("BIG", 3, 1 << 20));
    append(lengths, Bytes{0xff, 0xff, 0x41});
    Bytes prs_odd = prs_header(4, 40);
    append(prs_odd, prs_entry("A", ".B", 3));
    append(prs_odd, prs_entry("SKIP", "", 9, "prx"));
    append(prs_odd, prs_entry("NEG", "", -7));
    append(prs_odd, prs_entry("C", "", 2));
    append(prs_odd, to_bytes("...xyz..."));
    return put(mdt + "/sample", sample_mdt_archive()) && put(mdt + "/borrow", borrow) &&
           put(mdt + "/lengths", lengths) &&
           put(mdt + "/runs", mdt_member("R", Bytes(700, 0xff))) &&
           put(prs + "/sample", sample_prs_archive()) && put(prs + "/odd", prs_odd) &&
           put(prs + "/short", prs_header(3, 16));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: make_archives samples|seeds|bench|tiny|rebuild|shapes DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    if (std::strcmp(argv[1], "samples") == 0) {
        return put(dir + "/sample.mdt", sample_mdt_archive()) &&
                       put(dir + "/sample.prs", sample_prs_archive())
                   ? 0
                   : 1;
    }
    if (std::strcmp(argv[1], "seeds") == 0) {
        return seeds(dir) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "tiny") == 0) {
        // What a listing costs without the members' sizes.
        for (const auto& [name, count] : {std::pair<const char*, int>{"big-tiny", 8}, {"small-tiny", 2040}}) {
            Bytes mdt;
            std::vector<PrsFixtureMember> prs;
            for (int i = 0; i < count; ++i) {
                char member[16];
                (void)std::snprintf(member, sizeof member, "M%05d.BIN", i);
                const Bytes content = mixed_content(16, static_cast<uint32_t>(i));
                append(mdt, mdt_member(member, content));
                prs.push_back({std::string(member, 6), ".BIN", content});
            }
            if (!put(dir + "/" + name + ".mdt", mdt) || !put(dir + "/" + name + ".prs", prs_archive(prs))) {
                return 1;
            }
        }
        return 0;
    }
    if (std::strcmp(argv[1], "shapes") == 0) {
        for (const char* shape : CONTENT_SHAPES) {
            const std::string files = dir + "/shape-" + shape + ".files";
            std::filesystem::create_directories(files);
            Bytes mdt;
            for (int i = 0; i < 8; ++i) {
                char member[16];
                (void)std::snprintf(member, sizeof member, "M%05d.BIN", i);
                const Bytes content =
                    content_of_shape(shape, size_t{32} << 20, 7000 + static_cast<uint32_t>(i));
                append(mdt, mdt_member(member, content));
                if (!put(files + "/" + member, content)) {
                    return 1;
                }
            }
            if (!put(dir + "/shape-" + shape + ".mdt", mdt)) {
                return 1;
            }
        }
        return 0;
    }
    if (std::strcmp(argv[1], "rebuild") == 0) {
        return bench_set(dir, "gib", 32,
                         [](int i) { return i == 16 ? size_t{4096} : size_t{32} << 20; }, 9000)
                   ? 0
                   : 1;
    }
    if (std::strcmp(argv[1], "bench") == 0) {
        // big: 8 members, 256 MiB in all; small: 2040 members of 0.5 to 2 KiB.
        const bool ok =
            bench_set(dir, "big", 8, [](int) { return size_t{32} << 20; }, 1000) &&
            bench_set(dir, "small", 2040, [](int i) { return 512 + (static_cast<size_t>(i) * 7919) % 1537; }, 5000);
        return ok ? 0 : 1;
    }
    (void)std::fprintf(stderr, "make_archives: unknown mode %s\n", argv[1]);
    return 2;
}
