// prsunpack end to end: the built program on archives made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/program_table.h"
#include "tests/test_support.h"


namespace {

const std::string PRS = PRSUNPACK_PATH;

std::string member_line(const std::string& name, long length, unsigned long offset) {
    return prs_listing_line(name, length, offset);
}

Extracted extract(const Bytes& archive) {
    return ::extract(PRS, archive, "ARCHIVE.PRS");
}

Bytes pad_to(Bytes b, size_t size, uint8_t fill) {
    b.resize(size, fill);
    return b;
}

const Bytes TEXT = to_bytes("Hello, archive!\n");

}  // namespace

TEST(PrsUnpack, WorkedExampleOffsetsAndDataPositions) {
    // Data offset 0x70, tagged members of lengths 2, 0 and 2: records at 70,
    // 75 and 78, bytes read from 73, 78 and 7b.
    Bytes a = concat({prs_header(3, 0x70), prs_entry("ONE", ".BIN", 2), prs_entry("ZERO", "", 0),
                      prs_entry("TWO", ".BIN", 2)});
    a = pad_to(a, 0x70, 0x00);
    append(a, to_bytes("...ab......cd"));
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err, "");
    EXPECT_EQ(e.run.out, "FILES:3\n" + member_line("ONE.BIN", 2, 0x70) +
                             member_line("ZERO", 0, 0x75) + member_line("TWO.BIN", 2, 0x78));
    const std::map<std::string, Bytes> want = {
        {"ONE.BIN", to_bytes("ab")}, {"ZERO", {}}, {"TWO.BIN", to_bytes("cd")}};
    EXPECT_EQ(e.files, want);
}

TEST(PrsUnpack, ExtractsMembersBuiltFromNames) {
    const Bytes big = mixed_content(700000, 3);  // larger than any buffer
    const std::string so = "\x83\x5c" "A";
    const Bytes a = prs_archive({{"TEXT", ".TXT", TEXT}, {"BIG", ".DAT", big}, {so, ".BIN", TEXT}});
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    const unsigned long first = 16 + 3 * 32;
    EXPECT_EQ(e.run.out, "FILES:3\n" + member_line("TEXT.TXT", 16, first) +
                             member_line("BIG.DAT", 700000, first + 19) +
                             member_line(so + ".BIN", 16, first + 19 + 700003));
    const std::map<std::string, Bytes> want = {
        {"TEXT.TXT", TEXT}, {"BIG.DAT", big}, {so + ".BIN", TEXT}};
    EXPECT_EQ(e.files, want);
}

TEST(PrsUnpack, ShortAndEmptyDirectories) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string out;
        std::map<std::string, Bytes> files;
    };
    // Entry 0 whole, entry 1 cut after its tag and two name bytes, entry 2 beyond the end.
    const Bytes ab = prs_entry("AB", "", 77);
    const Bytes cut = concat({prs_header(3, 0), prs_entry("WHOLE", "", 0),
                              Bytes(ab.begin(), ab.begin() + 8)});
    const std::vector<Case> cases = {
        {"no entries", prs_header(0, 16), "FILES:0\n", {}},
        {"tag only with a 4-byte suffix", to_bytes(std::string("praXYZ\0\0\0\0", 10)),
         "FILES:0\n", {}},
        {"10 bytes, count 5", to_bytes(std::string("pra\0\0\0\5\0\x10\0", 10)), "FILES:5\n", {}},
        {"15 bytes, count 2", pad_to(prs_header(2, 16), 15, 0), "FILES:2\n", {}},
        {"directory cut short", cut,
         "FILES:3\n" + member_line("WHOLE", 0, 0) + member_line("AB", 0, 3),
         {{"WHOLE", {}}, {"AB", {}}}},
    };
    for (const Case& c : cases) {
        const Extracted e = extract(c.archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        EXPECT_EQ(e.run.err, "") << c.what;
        EXPECT_EQ(e.run.out, c.out) << c.what;
        EXPECT_EQ(e.files, c.files) << c.what;
    }
}

TEST(PrsUnpack, UntaggedEntriesHaveNoDataRecord) {
    Bytes a = concat({prs_header(4, 0x90), prs_entry("A", "", 2), prs_entry("X", "", 50, "prg"),
                      prs_entry("Y", "", 50, "PRF"), prs_entry("B", "", 3)});
    a = pad_to(a, 0x90, 0);
    append(a, to_bytes("---AA---BBB"));
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.out, "FILES:4\n" + member_line("A", 2, 0x90) + member_line("B", 3, 0x95));
    const std::map<std::string, Bytes> want = {{"A", to_bytes("AA")}, {"B", to_bytes("BBB")}};
    EXPECT_EQ(e.files, want);
}

TEST(PrsUnpack, TagTestLooksAtThreeBytesOnly) {
    Bytes entry = prs_entry("T", "", 1, "prf");
    entry[3] = 'X';
    Bytes a = concat({prs_header(1, 48), entry});
    a[3] = 'Z';
    append(a, to_bytes("...t"));
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.files.at("T"), to_bytes("t"));
}

TEST(PrsUnpack, RunningOffsetGrowsPast16Bits) {
    Bytes a = concat({prs_header(2, 0xfff0), prs_entry("A", "", 0x20000), prs_entry("B", "", 2)});
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.out, "FILES:2\n" + member_line("A", 0x20000, 0xfff0) +
                             member_line("B", 2, 0xfff0 + 3 + 0x20000));
}

TEST(PrsUnpack, NegativeLengthsAndUnreachableDataGiveEmptyFiles) {
    // A negative length copies nothing and moves the offset back; a data
    // position that ends up negative or past the end gives no bytes either.
    constexpr uint16_t DATA = 0xa0;
    Bytes a = concat({prs_header(4, DATA), prs_entry("NEG", "", -100), prs_entry("BEFORE", "", 2),
                      prs_entry("MIN", "", INT32_MIN), prs_entry("FAR", "", 4)});
    a = pad_to(a, DATA, 0x2d);
    append(a, to_bytes("abcdef"));
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    const long long before = DATA + 3 - 100;        // inside the directory
    const long long min = before + 3 + 2;
    const long long far = min + 3LL + INT32_MIN;    // negative: printed as its low 32 bits
    EXPECT_EQ(e.run.out, "FILES:4\n" + member_line("NEG", -100, DATA) +
                             member_line("BEFORE", 2, static_cast<uint32_t>(before)) +
                             member_line("MIN", INT32_MIN, static_cast<uint32_t>(min)) +
                             member_line("FAR", 4, static_cast<uint32_t>(far)));
    const auto at = static_cast<size_t>(before + 3);
    const std::map<std::string, Bytes> want = {
        {"NEG", {}}, {"BEFORE", Bytes{a[at], a[at + 1]}}, {"MIN", {}}, {"FAR", {}}};
    EXPECT_EQ(e.files, want);
}

TEST(PrsUnpack, DataEndingEarlyStopsTheMemberAndTheWalkGoesOn) {
    // The last record is cut; the kernel copy and the buffered copy both stop
    // where the file ends, and no byte is made up.
    const Bytes big = mixed_content(500000, 9);
    Bytes a = prs_archive({{"SMALL", "", TEXT}, {"BIG", "", big}, {"AFTER", "", TEXT}});
    const size_t cut = a.size() - 19 - 1000;  // BIG loses its last 1000 bytes, AFTER all
    a.resize(cut);
    const Extracted e = extract(a);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err, "");
    EXPECT_EQ(e.files.at("SMALL"), TEXT);
    EXPECT_EQ(e.files.at("BIG"), Bytes(big.begin(), big.end() - 1000));
    EXPECT_EQ(e.files.at("AFTER"), Bytes{});
}

TEST(PrsUnpack, PipeCannotReachDataBehindWhatItRead) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    // The data offset points into the directory: a file reads the bytes
    // there, a pipe has already passed them and leaves the file empty.
    const Bytes a = concat({prs_header(1, 0), prs_entry("BACK", "", 4)});
    EXPECT_EQ(extract(a).files.at("BACK"), Bytes(a.begin() + 3, a.begin() + 7));
    const Extracted piped = extract_from_pipe(PRS, a);
    EXPECT_EQ(piped.run.status, 0);
    EXPECT_EQ(piped.files.at("BACK"), Bytes{});
    // One byte behind what was read, still in the buffer: a pipe takes no
    // step back at all, so this member is empty too.
    const Bytes one_behind = concat({prs_header(1, 44), prs_entry("BACK", "", 4), to_bytes("WXYZ")});
    EXPECT_EQ(extract(one_behind).files.at("BACK"), concat({{one_behind[47]}, to_bytes("WXY")}));
    const Extracted one_piped = extract_from_pipe(PRS, one_behind);
    EXPECT_EQ(one_piped.run.status, 0);
    EXPECT_EQ(one_piped.files.at("BACK"), Bytes{});
}

// A sanitizer's runtime reserves far more address space than any limit
// that would still let the directory allocation fail.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#endif

#if !defined(UNDER_ADDRESS_SANITIZER)
TEST(PrsUnpack, DirectoryThatCannotBeAllocatedIsReported) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    if (!test_emulator().empty()) {
        GTEST_SKIP() << "under an emulator an address-space limit binds the emulator's own "
                        "reservations, not the program's allocations";
    }
    // Find an address-space limit under which an empty directory still
    // works, then ask for the largest directory (65535 x 32 bytes) under it.
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("EMPTY.PRS"), prs_header(0, 16)));
    ASSERT_TRUE(write_file(dir.file("HUGE.PRS"), prs_header(65535, 16)));
    RunOptions o;
    o.cwd = dir.path();
    long limit = 0;
    for (long mib = 4; mib <= 256; ++mib) {
        o.address_space_limit = mib << 20;
        if (run_program(PRS, {PRS, "EMPTY.PRS"}, o).status == 0) {
            limit = o.address_space_limit + (512 << 10);
            break;
        }
    }
    ASSERT_GT(limit, 0) << "no limit let the program start";
    o.address_space_limit = limit;
    const RunResult r = run_program(PRS, {PRS, "HUGE.PRS"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FILES:65535\n");
    EXPECT_EQ(r.err, SJIS_OUT_OF_MEMORY);
}
#endif
