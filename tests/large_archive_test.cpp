// Archives past 2 GiB: a member whose bytes lie beyond 2^31 is reached by
// 64-bit repositioning on every target, 32-bit ones included. The archives
// are sparse files: a refused first member spans the hole, so that nothing
// but the last member is ever written out.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "tests/program_table.h"
#include "tests/test_support.h"

namespace {

constexpr int64_t TWO_GIB = int64_t{1} << 31;
// More than this allocated means the file system filled the hole.
constexpr int64_t SPARSE_MAX = int64_t{64} << 20;

struct Case {
    const char* what;
    std::string exe;
    std::vector<std::pair<int64_t, Bytes>> pieces;
    std::string out;
};

std::vector<Case> cases(const Bytes& tail) {
    const auto size = static_cast<int32_t>(tail.size());
    // MDT: ".." packs TWO_GIB - 300 bytes that the walk passes over; TAIL's
    // header then stands 268 bytes below 2 GiB and its packed bytes cross it.
    const auto hole = static_cast<int32_t>(TWO_GIB - 300);
    const Bytes packed = reference_encode(tail);
    const std::string mdt_line =
        mdt_listing_line("TAIL.BIN", static_cast<long>(packed.size()), size);
    // PRS: the same with ".." stored, TAIL's data record 417 bytes below.
    const int64_t first = 16 + 2 * 32;
    const auto stored = static_cast<int32_t>(TWO_GIB - 500 - first);
    const int64_t record = first + 3 + stored;
    const std::string prs_line =
        prs_listing_line("TAIL.BIN", size, static_cast<unsigned long long>(record));
    const std::string hole_line =
        prs_listing_line("..", stored, static_cast<unsigned long long>(first));
    const std::string mdt_hole = mdt_listing_line("..", hole, 0);
    // MDT at the walk's bound: the next header starts at exactly 2^31 - 1,
    // the last offset a signed 32-bit field holds, and is still read.
    const auto to_edge = static_cast<int32_t>(INT32_MAX - 32);
    const std::string edge_hole = mdt_listing_line("..", to_edge, 0);
    return {
        {"mdtunpack, a header at 2^31 - 1", MDTUNPACK_PATH,
         {{0, mdt_header("..", to_edge, 0)}, {int64_t{INT32_MAX}, mdt_member("TAIL.BIN", tail)}},
         edge_hole + mdt_line},
        {"mdtunpack", MDTUNPACK_PATH,
         {{0, mdt_header("..", hole, 0)}, {32 + int64_t{hole}, mdt_member("TAIL.BIN", tail)}},
         mdt_hole + mdt_line},
        {"prsunpack", PRSUNPACK_PATH,
         {{0, concat({prs_header(2, static_cast<uint16_t>(first)), prs_entry("..", "", stored),
                      prs_entry("TAIL", ".BIN", size)})},
          {record, concat({Bytes(3, 0x2e), tail})}},
         "FILES:2\n" + hole_line + prs_line},
    };
}

}  // namespace

TEST(LargeArchives, MemberBytesPastTwoGiBAreReached) {
    const Bytes tail = mixed_content(5000, 77);
    for (const Case& c : cases(tail)) {
        ASSERT_GT(c.pieces.back().first + static_cast<int64_t>(c.pieces.back().second.size()),
                  TWO_GIB)
            << c.what;
        ScratchDir dir;
        int64_t allocated = 0;
        if (!write_sparse_file(dir.file("BIG"), c.pieces, allocated) || allocated > SPARSE_MAX) {
            GTEST_SKIP() << "this file system cannot hold a sparse file past 2 GiB here";
        }
        RunOptions o;
        o.cwd = dir.path();
        const RunResult r = run_program(c.exe, {c.exe, "BIG"}, o);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        const std::map<std::string, Bytes> want = {{"TAIL.BIN", tail}};
        EXPECT_EQ(list_files(dir.path(), "BIG"), want) << c.what;
    }
}
