// mdtunpack end to end: the built program on archives made here, in a fresh
// directory each time, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "unpack_mdt.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string MDT = MDTUNPACK_PATH;

std::string listing(const std::string& name, long packed, long unpacked) {
    char line[128];
    (void)std::snprintf(line, sizeof line, "%-12s %8ld %8ld \n", name.c_str(), packed, unpacked);
    return line;
}

std::string listing_of(const std::string& name, const Bytes& content) {
    return listing(name, static_cast<long>(rle_encode(content).size()),
                   static_cast<long>(content.size()));
}

Extracted extract(const Bytes& archive) {
    return ::extract(MDT, archive, "ARCHIVE.MDT");
}

const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff), Bytes(2, 0x7f)});

}  // namespace

TEST(MdtUnpack, ExtractsEveryMemberWithItsListingLine) {
    const std::string so = "\x83\x5c" "A.BIN";
    const Bytes archive = concat({mdt_member("TEXT.TXT", TEXT), mdt_member("RUNS.DAT", RUNS),
                                  mdt_member(so, Bytes{0xff, 0x01}), mdt_member("EMPTY", {})});
    const Extracted e = extract(archive);
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err, "");
    EXPECT_EQ(e.run.out, listing_of("TEXT.TXT", TEXT) + listing_of("RUNS.DAT", RUNS) +
                             listing_of(so, Bytes{0xff, 0x01}) + listing("EMPTY", 0, 0));
    const std::map<std::string, Bytes> want = {
        {"TEXT.TXT", TEXT}, {"RUNS.DAT", RUNS}, {so, Bytes{0xff, 0x01}}, {"EMPTY", {}}};
    EXPECT_EQ(e.files, want);
}

TEST(MdtUnpack, ListingLinePadsCountsBytesAndNeverCuts) {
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

TEST(MdtUnpack, CommandLineAndOpenFailures) {
    ScratchDir dir;
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    struct Case {
        std::vector<std::string> argv;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"mdtx"}, "Usage: mdtx [Archive .MDT/.PAR file]\n"},
        {{}, "Usage: mdtunpack [Archive .MDT/.PAR file]\n"},
        {{""}, "Usage: mdtunpack [Archive .MDT/.PAR file]\n"},
        {{"m", dir.file("missing.mdt")}, SJIS_CANNOT_OPEN},
        {{"m", dir.path()}, SJIS_CANNOT_OPEN},  // a directory opens but cannot be read
        {{"m", ""}, SJIS_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        if (c.argv.empty() && (!POSIX_FIXTURES || !test_emulator().empty())) {
            continue;  // Windows, and an emulator, give a program its own path in argv[0]
        }
        const RunResult r = run_program(MDT, c.argv, in_dir);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(list_files(dir.path()).empty());
}

TEST(MdtUnpack, ExtraArgumentsAreIgnored) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("A.MDT"), mdt_member("X", TEXT)));
    RunOptions o;
    o.cwd = dir.path();
    const RunResult r = run_program(MDT, {"mdtunpack", "A.MDT", "B.MDT", "-v"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("X")), TEXT);
}

TEST(MdtUnpack, ArchiveEndsWhereNoWholeHeaderRemains) {
    const Bytes one = mdt_member("ONE", TEXT);
    struct Case {
        const char* what;
        Bytes archive;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, ""},
        {"31 bytes", Bytes(31, 0x41), ""},
        {"31 trailing bytes", concat({one, Bytes(31, 0x41)}), listing_of("ONE", TEXT)},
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
                             listing_of("LAST", TEXT));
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
    EXPECT_EQ(e.files.at("NEXT"), TEXT);
}

TEST(MdtUnpack, PackedBytesEndingEarlyGiveAShortFileAndNoInventedByte) {
    struct Case {
        const char* what;
        Bytes packed_present;  // the archive ends behind these
        int32_t packed;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"literals cut", to_bytes("ABC"), 10, to_bytes("ABC")},
        {"marker without count at the end", to_bytes("AA"), 10, to_bytes("A")},
        {"nothing at all", {}, 10, {}},
    };
    for (const Case& c : cases) {
        Bytes archive = mdt_header("CUT", c.packed, 100);
        append(archive, c.packed_present);
        const Extracted e = extract(archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        EXPECT_EQ(e.run.err, "") << c.what;
        EXPECT_EQ(e.files.at("CUT"), c.expected) << c.what;
    }
}

TEST(MdtUnpack, SameNameTwiceAndExistingFilesAreReplaced) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("DUP"), Bytes(5000, 'x')));
    ASSERT_TRUE(write_file(dir.file("A.MDT"),
                           concat({mdt_member("DUP", to_bytes("first")),
                                   mdt_member("DUP", to_bytes("second"))})));
    const RunResult r = run_on(MDT, dir.path(), "A.MDT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("DUP")), to_bytes("second"));
}

TEST(MdtUnpack, RefusedNamesCreateNothingAndTheWalkGoesOn) {
    const std::vector<std::string> refused = {
        "", ".", "..", "a/b", "../x", "/tmp/x", "a\\b", "C:x", "\x81/x", "1234567890123"};
    for (const std::string& name : refused) {
        const Bytes archive = concat({mdt_member(name, TEXT), mdt_member("AFTER", TEXT)});
        const Extracted e = extract(archive);
        EXPECT_EQ(e.run.status, 0) << hex(to_bytes(name));
        EXPECT_EQ(e.run.err, "");
        // The listing line comes first; a 13-byte field shows all 13 bytes.
        EXPECT_EQ(e.run.out, listing_of(name, TEXT) + listing_of("AFTER", TEXT));
        const std::map<std::string, Bytes> want = {{"AFTER", TEXT}};
        EXPECT_EQ(e.files, want) << hex(to_bytes(name));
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
    Bytes huge = mdt_header("HUGE", INT32_MAX, 10);
    append(huge, to_bytes("abc"));
    const std::vector<Case> cases = {
        {"same header again", loop, listing("LOOP", -32, 10), {{"LOOP", {}}}},
        {"far back", back, listing_of("A", TEXT) + listing("BACK", INT32_MIN, 10),
         {{"A", TEXT}, {"BACK", {}}}},
        {"beyond 32 bits", huge, listing("HUGE", INT32_MAX, 10), {{"HUGE", to_bytes("abc")}}},
    };
    for (const Case& c : cases) {
        const Extracted e = extract(c.archive);
        EXPECT_EQ(e.run.status, 0) << c.what;
        EXPECT_EQ(e.run.out, c.out) << c.what;
        EXPECT_EQ(e.files, c.files) << c.what;
    }
}

TEST(MdtUnpack, MemberFileThatCannotBeCreatedOrWrittenEndsTheRun) {
    // Made unwritable without file modes (tests may run as root): a directory
    // of the member's name, or a file-size limit that BEFORE just fits.
    struct Case {
        const char* what;
        Bytes content;
        bool size_limit;
    };
    std::vector<Case> cases = {{"directory of that name", TEXT, false}};
    if (POSIX_FIXTURES) {
        cases.push_back({"size limit, literals only", to_bytes("0123456789abcdefghijklmn"), true});
        cases.push_back({"size limit, a run", RUNS, true});
        cases.push_back({"size limit, longer than a buffer", Bytes(600000, 0x5a), true});
    }
    for (const Case& c : cases) {
        ScratchDir dir;
        const Bytes archive = concat({mdt_member("BEFORE", TEXT), mdt_member("BAD", c.content),
                                      mdt_member("AFTER", TEXT)});
        ASSERT_TRUE(write_file(dir.file("A.MDT"), archive));
        RunOptions o;
        o.cwd = dir.path();
        if (c.size_limit) {
            o.file_size_limit = static_cast<long>(TEXT.size());
        } else {
            fs::create_directory(dir.file("BAD"));
        }
        const RunResult r = run_program(MDT, {MDT, "A.MDT"}, o);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << c.what;
        EXPECT_EQ(r.out, listing_of("BEFORE", TEXT) + listing_of("BAD", c.content)) << c.what;
        EXPECT_EQ(read_file(dir.file("BEFORE")), TEXT) << c.what;
        if (c.size_limit) {
            EXPECT_EQ(read_file(dir.file("BAD")),
                      Bytes(c.content.begin(), c.content.begin() + 16)) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir.file("AFTER"))) << c.what;
    }
}

TEST(MdtUnpack, NeverTruncatesItsOwnArchive) {
    ScratchDir dir;
    const Bytes archive = concat({mdt_member("SELF.MDT", TEXT), mdt_member("LINKED", TEXT)});
    ASSERT_TRUE(write_file(dir.file("SELF.MDT"), archive));
    // The archive named directly, through a hard link, and through a symlink.
    std::vector<std::string> paths = {"SELF.MDT"};
    if (make_hard_link(dir.file("SELF.MDT"), dir.file("HARD.MDT"))) {
        paths.emplace_back("HARD.MDT");
    }
    for (const std::string& path : paths) {
        const RunResult r = run_on(MDT, dir.path(), path);
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << path;
        EXPECT_EQ(read_file(dir.file("SELF.MDT")), archive) << path;
    }
    // The archive named through a symbolic link elsewhere: the member file
    // SELF.MDT is then the link's target, known by its identity.
    ScratchDir other;
    if (!make_symlink(dir.file("SELF.MDT"), other.file("LINK.MDT"))) {
        return;
    }
    const RunResult r = run_on(MDT, dir.path(), other.file("LINK.MDT"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, SJIS_WRITE_FAILED);
    EXPECT_EQ(read_file(dir.file("SELF.MDT")), archive);
}

namespace {

// An archive that exercises every repositioning: a skipped member, an early
// end, a refused name, and a one-byte step back.
Bytes awkward_archive() {
    Bytes early = mdt_header("EARLY", 6, 2);
    append(early, to_bytes("abcdef"));
    Bytes borrow = mdt_header("BORROW", 2, 300);
    append(borrow, to_bytes("ZZ"));
    return concat({mdt_member("A", mixed_content(300000, 1)), early, mdt_member("..", TEXT),
                   borrow, mdt_member("B", RUNS), mdt_header("TAIL", 5000000, 3), Bytes(9, 7)});
}

}  // namespace

TEST(MdtUnpack, PipeAndFifoGiveWhatTheFileGives) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    const Bytes archive = awkward_archive();
    const Extracted from_file = extract(archive);
    ASSERT_EQ(from_file.run.status, 0);
    expect_same_run(extract_from_pipe(MDT, archive), from_file, "pipe");
    expect_same_run(extract_from_fifo(MDT, archive), from_file, "FIFO");
}

TEST(MdtUnpack, ResultsDoNotDependOnBufferSizes) {
    const Bytes archive = awkward_archive();
    const Extracted reference = extract(archive);
    ScratchDir archive_dir;
    ASSERT_TRUE(write_file(archive_dir.file("A.MDT"), archive));
    const std::string path = archive_dir.file("A.MDT");
    for (size_t in_cap : {2, 3, 5, 64, 4099}) {
        for (size_t out_cap : {1, 2, 7, 4096}) {
            ScratchDir dir;
            Bytes in(in_cap);
            Bytes out(out_cap);
            const IoBuffers io{in.data(), in.size(), out.data(), out.size()};
            const RunResult r = capture_in_process(
                dir.path(), [&] { return static_cast<int>(unpack_mdt_archive(path.c_str(), io)); });
            EXPECT_EQ(r.status, 0) << in_cap << "/" << out_cap;
            EXPECT_EQ(r.out, reference.run.out) << in_cap << "/" << out_cap;
            EXPECT_EQ(list_files(dir.path()), reference.files) << in_cap << "/" << out_cap;
        }
    }
}
