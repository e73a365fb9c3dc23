// mdtunpack end to end: the built program on archives made here, in a fresh
// directory each time, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/program_table.h"
#include "tests/test_support.h"


namespace {

// Checks how mdtunpack walks an archive: a 32-byte header, then the packed bytes it announces,
// until no whole header is left. Each test joins headers and members into one byte string, passes
// it to the local extract, and compares exit status, listing and extracted files with values
// worked out here. Archives that are cut short or carry odd lengths still expect status 0, so the
// listing and the files carry the evidence there.
const std::string MDT = MDTUNPACK_PATH;

std::string listing(const std::string& name, long packed, long unpacked) {
    return mdt_listing_line(name, packed, unpacked);
}

// The line of a member coded shortest.
std::string line_of(const std::string& name, const Bytes& content) {
    return listing_of(TestFormat::MDT, {{name, content}});
}

// The leading :: is needed: inside this namespace the plain name finds this one-argument function
// and hides the shared helper.
Extracted extract(const Bytes& archive) {
    return ::extract(MDT, archive, "ARCHIVE.MDT");
}

const Bytes TEXT = to_bytes("Hello, archive!\n");
// Both long runs exceed 257 bytes, the most that a byte, its repeat and one count byte can stand
// for, so each needs several groups. The pair of 0x7f is the shortest run that needs a count, and
// it ends the member.
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff), Bytes(2, 0x7f)});

}  // namespace

TEST(MdtUnpack, ExtractsEveryMemberWithItsListingLine) {
    // The literal is split because a hex escape would go on into the A, which is itself a hex
    // digit.
    const std::string so = "\x83\x5c" "A.BIN";
    const Bytes archive = concat({mdt_member("TEXT.TXT", TEXT), mdt_member("RUNS.DAT", RUNS),
                                  mdt_member(so, Bytes{0xff, 0x01}), mdt_member("EMPTY", {})});
    const Extracted e = extract(archive);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err, "");
    EXPECT_EQ(e.run.out, line_of("TEXT.TXT", TEXT) + line_of("RUNS.DAT", RUNS) +
                             line_of(so, Bytes{0xff, 0x01}) + listing("EMPTY", 0, 0));
    const std::map<std::string, Bytes> want = {
        {"TEXT.TXT", TEXT}, {"RUNS.DAT", RUNS}, {so, Bytes{0xff, 0x01}}, {"EMPTY", {}}};
    EXPECT_EQ(e.files, want);
}

TEST(MdtUnpack, ListingLinePadsCountsBytesAndNeverCuts) {
    // Packed length 0 puts each header directly behind the one before. The name is padded to 12
    // bytes, counted as bytes, so the two-byte name gets ten spaces. Each number is right-aligned
    // in 8 columns after a space; 123456789 has nine digits and widens its line instead of losing
    // one.
    const Bytes archive = concat({mdt_header("123456789012", 0, 0), mdt_header("\x83\x5c", 0, 0),
                                  mdt_header("A", 0, 123456789), mdt_header("N", 0, -5),
                                  mdt_header("W", 0, 1234567890)});
    const Extracted e = extract(archive);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.out, "123456789012        0        0 \n"
                         "\x83\x5c" "                  0        0 \n"
                         "A                   0 123456789 \n"
                         "N                   0       -5 \n"
                         "W                   0 1234567890 \n");
}

TEST(MdtUnpack, ArchiveEndsWhereNoWholeHeaderRemains) {
    const Bytes one = mdt_member("ONE", TEXT);
    struct Case {
        const char* what;
        Bytes archive;
        std::string out;
    };
    // A header takes 32 bytes, so 31 are one too few, alone or behind a member. In the last case
    // the 40 bytes behind P could hold a header, but the packed length of 1000 leads past the end,
    // so P is listed alone.
    const std::vector<Case> cases = {
        {"empty file", {}, ""},
        {"31 bytes", Bytes(31, 0x41), ""},
        {"31 trailing bytes", concat({one, Bytes(31, 0x41)}), line_of("ONE", TEXT)},
        {"header points past the end", concat({mdt_header("P", 1000, 0), Bytes(40, 1)}),
         listing("P", 1000, 0)},
    };
    for (const Case& c : cases) {
        const Extracted e = extract(c.archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        EXPECT_EQ(e.run.out, c.out) << c.what;
        EXPECT_EQ(e.run.err, "") << c.what;
    }
}

TEST(MdtUnpack, NextHeaderIsFoundByThePackedLength) {
    // Unpacked length 0 with packed bytes, and an unpacked length reached
    // early: the rest of the packed bytes is skipped either way.
    Bytes first = mdt_header("SKIPPED", 4, 0);
    append(first, Bytes{1, 2, 3, 4});
    Bytes second = mdt_header("EARLY", 10, 2);
    append(second, to_bytes("ABCDEFGHIJ"));
    const Bytes archive = concat({first, second, mdt_member("LAST", TEXT)});
    const Extracted e = extract(archive);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.out, listing("SKIPPED", 4, 0) + listing("EARLY", 10, 2) +
                             line_of("LAST", TEXT));
    const std::map<std::string, Bytes> want = {
        {"SKIPPED", {}}, {"EARLY", to_bytes("AB")}, {"LAST", TEXT}};
    EXPECT_EQ(e.files, want);
}

TEST(MdtUnpack, MarkerAsLastPackedByteBorrowsTheNextHeadersFirstByte) {
    // Packed "Q Q": the marker's count is the next header's byte 0 ('h' =
    // 0x68), so the member gets 1 + 0x69 bytes; the next header is still found.
    Bytes first = mdt_header("BORROW", 2, 1000);
    append(first, to_bytes("QQ"));
    const Bytes archive = concat({first, mdt_member("NEXT", TEXT)});
    const Extracted e = extract(archive);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.files.at("BORROW"), Bytes(1 + 0x68 + 1, 'Q'));
    // The borrowed byte is read but not used up: NEXT still starts at its own first byte and comes
    // out whole.
    EXPECT_EQ(e.files.at("NEXT"), TEXT);
}

TEST(MdtUnpack, PackedBytesEndingEarlyGiveAShortFileAndNoInventedByte) {
    struct Case {
        const char* what;
        Bytes packed_present;  // the archive ends behind these
        int32_t packed;
        Bytes expected;
    };
    // Ten packed bytes are announced and fewer are there. In "AA" the second A is a marker whose
    // count would lie past the end of the archive, so only the first A is written.
    const std::vector<Case> cases = {
        {"literals cut", to_bytes("ABC"), 10, to_bytes("ABC")},
        {"marker without count at the end", to_bytes("AA"), 10, to_bytes("A")},
        {"nothing at all", {}, 10, {}},
    };
    for (const Case& c : cases) {
        // An unpacked length of 100 is more than any case yields, so it never cuts the output.
        Bytes archive = mdt_header("CUT", c.packed, 100);
        append(archive, c.packed_present);
        const Extracted e = extract(archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        EXPECT_EQ(e.run.err, "") << c.what;
        EXPECT_EQ(e.files.at("CUT"), c.expected) << c.what;
    }
}

TEST(MdtUnpack, NegativeOrOverflowingLengthsEndTheWalk) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string out;
        std::map<std::string, Bytes> files;
    };
    // -32 would visit the same header again; INT32_MIN would go far back.
    Bytes loop = mdt_header("LOOP", -32, 10);
    Bytes back = concat({mdt_member("A", TEXT), mdt_header("BACK", INT32_MIN, 10)});
    // 32 + INT32_MAX does not fit in 32 signed bits, so a wrapped position would turn negative.
    // The three bytes present are still unpacked, while the members with negative lengths give
    // empty files.
    Bytes huge = mdt_header("HUGE", INT32_MAX, 10);
    append(huge, to_bytes("abc"));
    const std::vector<Case> cases = {
        {"same header again", loop, listing("LOOP", -32, 10), {{"LOOP", {}}}},
        {"far back", back, line_of("A", TEXT) + listing("BACK", INT32_MIN, 10),
         {{"A", TEXT}, {"BACK", {}}}},
        {"beyond 32 bits", huge, listing("HUGE", INT32_MAX, 10), {{"HUGE", to_bytes("abc")}}},
    };
    for (const Case& c : cases) {
        const Extracted e = extract(c.archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        // A header visited twice would show here as a repeated line, which the map of files could
        // not reveal.
        EXPECT_EQ(e.run.out, c.out) << c.what;
        EXPECT_EQ(e.files, c.files) << c.what;
    }
}
