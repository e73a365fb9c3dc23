// mdtpack --from and prspack --from: unchanged folders rebuild their
// originals byte for byte, edits replace exactly their members, odd bytes
// of an original stay, and originals that cannot be rebuilt are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/pack_support.h"

namespace fs = std::filesystem;

namespace {

// An MDT member with its header's unread bytes set (the builder's), coded
// as given.
Bytes mdt_raw(const std::string& name, const Bytes& packed, int32_t unpacked) {
    return concat({mdt_header(name, static_cast<int32_t>(packed.size()), unpacked), packed});
}

// Unpacks `original` into DIR, applies `edit` there, rebuilds into REBUILT.
struct Rebuilt {
    RunResult run;
    Bytes bytes;
};
Rebuilt rebuild(const Packer& p, const Bytes& original, const Files& edits,
                const std::vector<std::string>& extra_args = {}) {
    ScratchDir dir;
    EXPECT_TRUE(write_file(dir.file("ORIG"), original));
    (void)unpack_into(p.unpacker, dir.file("ORIG"), dir.file("d"));
    write_files(dir.file("d"), edits);
    std::vector<std::string> args = extra_args;
    args.insert(args.end(), {"--from", "ORIG", "REBUILT", "d"});
    Rebuilt r;
    r.run = run_in(p.exe, dir.path(), args);
    r.bytes = read_file(dir.file("REBUILT"));
    return r;
}

}  // namespace

TEST(Rebuild, UnchangedSamplesGiveTheirBytesAndAnEditChangesOnlyItsMember) {
    for (const Packer& p : packers()) {
        const std::string sample = std::string(EXAMPLES_DIR) + "/sample." +
                                   (p.exe == MDTPACK_PATH ? "mdt" : "prs");
        const Bytes original = read_file(sample);
        ASSERT_FALSE(original.empty());
        Rebuilt r = rebuild(p, original, {}, {"-v"});
        ASSERT_EQ(r.run.status, 0) << p.what << r.run.err;
        EXPECT_EQ(r.run.err, "") << p.what;
        EXPECT_EQ(r.bytes, original) << p.what;
        EXPECT_NE(r.run.out.find("TILES.BIN "), std::string::npos) << r.run.out;
        EXPECT_EQ(r.run.out.find("replaced"), std::string::npos) << r.run.out;

        const Bytes edited = to_bytes("a translated tile set\n");
        r = rebuild(p, original, {{"TILES.BIN", edited}}, {"-v"});
        ASSERT_EQ(r.run.status, 0) << p.what << r.run.err;
        EXPECT_NE(r.run.out.find("TILES.BIN " + std::to_string(edited.size()) + " replaced\n"),
                  std::string::npos)
            << r.run.out;
        ScratchDir check;
        ASSERT_TRUE(write_file(check.file("EDITED"), r.bytes));
        ASSERT_TRUE(write_file(check.file("ORIGINAL"), original));
        std::map<std::string, Bytes> want =
            unpack_into(p.unpacker, check.file("ORIGINAL"), check.file("original-out"));
        want["TILES.BIN"] = edited;
        EXPECT_EQ(unpack_into(p.unpacker, check.file("EDITED"), check.file("edited-out")), want)
            << p.what;
    }
}

TEST(Rebuild, MdtKeepsUnreadBytesAndCodingsAndRecodesOnlyTheEdit) {
    // A coding this packer would not make (two pairs for a run), a marker
    // that takes its count from the next header, a name the unpacker
    // refuses, and a tail shorter than a header.
    const Bytes odd = mdt_raw("ODD", {0x41, 0x41, 0x00, 0x41, 0x00}, 3);
    Bytes borrow = mdt_raw("BORROW", {0x42, 0x42}, 4);  // the count is the next header's 0x68
    put_le32(borrow, 20, 4);
    const Bytes refused = mdt_raw("A/B", {0x43}, 1);
    const Bytes edit_me = mdt_raw("EDIT", {0x44}, 1);
    const Bytes tail = to_bytes("tail bytes");
    const Bytes original = concat({odd, borrow, refused, edit_me, odd, tail});
    const Packer& mdt = packers()[0];
    Rebuilt r = rebuild(mdt, original, {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(hex(r.bytes), hex(original));

    // EDIT replaced: its header's bytes 0-15 and 24-31 stay, the lengths and
    // the coding are new; everything else is as it stood.
    const Bytes content = {0x44, 0x44, 0x44, 0x45};
    r = rebuild(mdt, original, {{"EDIT", content}});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    Bytes header(edit_me.begin(), edit_me.begin() + 32);
    put_le32(header, 16, 4);
    put_le32(header, 20, 4);
    const Bytes want = concat({odd, borrow, refused, header, {0x44, 0x44, 0x01, 0x45}, odd, tail});
    EXPECT_EQ(hex(r.bytes), hex(want));

    // Two members of one name: the unpacker leaves the last in the file, so
    // that one is compared, and an edit replaces both.
    const Bytes twice = concat({mdt_raw("SAME", {0x01}, 1), mdt_raw("SAME", {0x02}, 1)});
    r = rebuild(mdt, twice, {});
    EXPECT_EQ(r.bytes, twice);
    r = rebuild(mdt, twice, {{"SAME", {0x03}}});
    Bytes first(twice.begin(), twice.begin() + 33);
    Bytes second(twice.begin() + 33, twice.end());
    first[32] = 0x03;
    second[32] = 0x03;
    EXPECT_EQ(hex(r.bytes), hex(concat({first, second})));
}

TEST(Rebuild, PrsKeepsUnreadBytesAndRewritesOnlyTheEditedRecord) {
    // Header bytes no program reads (the builder's cc), an entry not tagged
    // "prf", bytes between the directory and the first record, records
    // opened by other bytes than zero, and a tail after the last record.
    Bytes a = prs_header(4, 16 + 32 * 4 + 5);
    append(a, prs_entry("KEEP", ".BIN", 3));
    append(a, prs_entry("NOTAG", "", 99, "xyz"));
    append(a, prs_entry("EDIT", ".TXT", 2));
    append(a, prs_entry("LAST", "", 1));
    append(a, to_bytes("gap!!"));
    const Bytes keep = concat({to_bytes("r1:"), to_bytes("abc")});
    const Bytes edit_record = concat({to_bytes("r2:"), to_bytes("hi")});
    const Bytes last = concat({to_bytes("r3:"), to_bytes("z")});
    const Bytes tail = to_bytes("trailing");
    const Bytes original = concat({a, keep, edit_record, last, tail});
    const Packer& prs = packers()[1];
    Rebuilt r = rebuild(prs, original, {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(hex(r.bytes), hex(original));

    r = rebuild(prs, original, {{"EDIT.TXT", to_bytes("hello")}});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    Bytes want_dir = a;
    put_le32(want_dir, 16 + 32 * 2 + 18, 5);
    // The bytes that open the record stay: only its length and data change.
    const Bytes want = concat({want_dir, keep, to_bytes("r2:"), to_bytes("hello"), last, tail});
    EXPECT_EQ(hex(r.bytes), hex(want));

    // No entries at all: the header and whatever follows it.
    const Bytes empty = concat({prs_header(0, 16), tail});
    r = rebuild(prs, empty, {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(hex(r.bytes), hex(empty));
}

TEST(Rebuild, FilesThatAreNoMemberAreLeftOutWithANotice) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        const Bytes original = p.expected({{"ONE", to_bytes("1")}});
        ASSERT_TRUE(write_file(dir.file("ORIG"), original));
        write_files(dir.path(), {{"ONE", to_bytes("1")}, {"EXTRA", to_bytes("x")}});
        // The original and the archive in the folder are not noticed.
        ASSERT_TRUE(write_file(dir.file("REBUILT"), earlier_archive(p)));
        const RunResult r = run_in(p.exe, dir.path(), {"--from", "ORIG", "REBUILT"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string(p.what) + ": ./EXTRA: no member of that name: left out\n");
        EXPECT_EQ(read_file(dir.file("REBUILT")), original);
    }
}

// Names whose file the system spells otherwise (Windows drops a trailing
// dot or space: the member "A." is the file "A") still find their file,
// and it is no stray; Shift-JIS names find theirs under the system's name.
TEST(Rebuild, MembersFindTheFilesTheUnpackerWrote) {
    const Files files = {{"A.", to_bytes("dot")},
                         {"\x83\x5c" "A.BIN", to_bytes("katakana so")},
                         {"B", to_bytes("b")}};
    for (const Packer& p : packers()) {
        const Bytes original = p.expected(files);
        Rebuilt r = rebuild(p, original, {}, {"-v"});
        ASSERT_EQ(r.run.status, 0) << p.what << r.run.err;
        EXPECT_EQ(r.run.err, "") << p.what;
        EXPECT_EQ(r.bytes, original) << p.what;
        EXPECT_EQ(r.run.out.find("replaced"), std::string::npos) << r.run.out;
        r = rebuild(p, original, {{"\x83\x5c" "A.BIN", to_bytes("edited")}});
        ASSERT_EQ(r.run.status, 0) << p.what << r.run.err;
        Files want = files;
        want[1].second = to_bytes("edited");
        EXPECT_EQ(r.bytes, p.expected(want)) << p.what;
    }
}

TEST(Rebuild, InPlace) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        const Files files = {{"ONE", to_bytes("one")}, {"TWO", to_bytes("two")}};
        const Bytes original = p.expected(files);
        ASSERT_TRUE(write_file(dir.file("ARC"), original));
        (void)unpack_into(p.unpacker, dir.file("ARC"), dir.file("d"));
        // Nothing replaced: the archive already is the rebuild, and nothing
        // is written at all; a file-size limit of 0 bytes, which fails any
        // write, shows it (POSIX), and the file is the same file still.
        const auto written = fs::last_write_time(dir.file("ARC"));
        const long no_writes = POSIX_FIXTURES ? 0 : -1;
        RunResult r = run_in(p.exe, dir.path(), {"-v", "--from", "ARC", "ARC", "d"}, no_writes);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ONE 3 unchanged\nTWO 3 unchanged\n");
        EXPECT_EQ(read_file(dir.file("ARC")), original);
        EXPECT_EQ(fs::last_write_time(dir.file("ARC")), written);
        r = run_in(p.exe, dir.path(), {"--from", "ARC", "ARC", "d"}, no_writes);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Into another archive, the same members are kept, by one copy.
        r = run_in(p.exe, dir.path(), {"-v", "--from", "ARC", "COPY", "d"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ONE 3 kept\nTWO 3 kept\n");
        EXPECT_EQ(read_file(dir.file("COPY")), original);
        fs::remove(dir.file("COPY"));
        write_files(dir.file("d"), {{"TWO", to_bytes("zwei")}});
        r = run_in(p.exe, dir.path(), {"--from", "ARC", "ARC", "d"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("ARC")),
                  p.expected({{"ONE", to_bytes("one")}, {"TWO", to_bytes("zwei")}}));
        EXPECT_EQ(list_files(dir.path()).size(), 2u);  // ARC and d: nothing left behind
    }
}

// A PRS header with no entries, its data at 16, is an archive of no
// members: as ARCHIVE it is replaced without -f, and as ORIGINAL it
// rebuilds from an empty folder to its own 16 bytes.
TEST(Rebuild, APrsHeaderAloneIsAnArchiveOfNoMembers) {
    const Bytes header = prs_header(0, 16);
    ASSERT_EQ(header.size(), 16u);
    const Files good = {{"GOOD", to_bytes("good")}};
    struct Way {
        std::string exe;
        std::vector<std::string> create;   // before ARCHIVE FILE
        std::vector<std::string> rebuild;  // before ORIGINAL ARCHIVE DIR
    };
    const std::vector<Way> ways = {{PRSPACK_PATH, {}, {"--from"}},
                                   {MDTPRS_PATH, {"create", "--format=prs"}, {"rebuild"}}};
    for (const Way& w : ways) {
        ScratchDir dir;
        write_files(dir.path(), good);
        ASSERT_TRUE(write_file(dir.file("ARCH"), header));
        std::vector<std::string> args = w.create;
        args.insert(args.end(), {"ARCH", "GOOD"});
        RunResult r = run_in(w.exe, dir.path(), args);
        EXPECT_EQ(r.status, 0) << w.exe << r.err;
        EXPECT_EQ(read_file(dir.file("ARCH")), expected_prs(good)) << w.exe;
        ASSERT_TRUE(write_file(dir.file("ORIG"), header));
        fs::create_directory(dir.file("empty"));
        args = w.rebuild;
        args.insert(args.end(), {"ORIG", "OUT", "empty"});
        r = run_in(w.exe, dir.path(), args);
        EXPECT_EQ(r.status, 0) << w.exe << r.err;
        EXPECT_EQ(read_file(dir.file("OUT")), header) << w.exe;
    }
}

TEST(Rebuild, OriginalsThatCannotBeRebuiltAreRefused) {
    Bytes negative = mdt_raw("NEG", {0x41}, 1);
    put_le32(negative, 16, -1);
    Bytes negative_unpacked = mdt_raw("NEG", {0x41}, 1);
    put_le32(negative_unpacked, 20, -5);
    const Bytes past_end = mdt_raw("LONG", {0x41}, 1);
    Bytes past = past_end;
    put_le32(past, 16, 2);

    Bytes short_header = prs_header(0, 16);
    short_header.resize(12);
    Bytes partial = prs_header(2, 16 + 64);
    append(partial, prs_entry("A", "", 0));  // one entry of two
    Bytes inside = prs_header(1, 20);
    append(inside, prs_entry("A", "", 0));
    Bytes prs_negative = prs_header(1, 48);
    append(prs_negative, prs_entry("A", "", -1));
    Bytes prs_past = prs_header(1, 48);
    append(prs_past, prs_entry("A", "", 10));
    append(prs_past, Bytes{0, 0, 0, 0x61, 0x62, 0x63});

    struct Case {
        size_t packer;
        const char* what;
        Bytes original;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {0, "a negative packed length", concat({mdt_member("OK", {1}), negative}),
         "a member has a negative length"},
        {0, "a negative unpacked length", negative_unpacked, "a member has a negative length"},
        {0, "packed bytes past the end", past, "a member's packed bytes run past its end"},
        {1, "no pra tag", to_bytes("prx0000000000000000"), "not a PRS archive"},
        {1, "cut short inside its header", short_header, "cut short inside its header"},
        {1, "cut short inside its tag", to_bytes("pr"), "cut short inside its header"},
        {1, "shorter than a header, no tag", to_bytes("prx"), "not a PRS archive"},
        {1, "a directory held in part", partial, "its directory runs past its end"},
        {1, "a data offset inside the directory", inside,
         "its data offset lies inside its directory"},
        {1, "a negative length", prs_negative, "a member has a negative length"},
        {1, "a record past the end", prs_past, "a member's data runs past its end"},
    };
    for (const Case& c : cases) {
        const Packer& p = packers()[c.packer];
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("ORIG"), c.original));
        ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
        const std::map<std::string, Bytes> before = list_files(dir.path());
        const RunResult r = run_in(p.exe, dir.path(), {"--from", "ORIG", "OUT"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string(p.what) + ": ORIG: cannot be rebuilt: " + c.reason + "\n")
            << c.what;
        EXPECT_EQ(list_files(dir.path()), before) << c.what;
    }
    // An original or a folder that is not there.
    for (const Packer& p : packers()) {
        ScratchDir dir;
        RunResult r = run_in(p.exe, dir.path(), {"--from", "NONE", "OUT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(p.what) + ": NONE: cannot be read: No such file or directory\n");
        ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"A", {}}})));
        r = run_in(p.exe, dir.path(), {"--from", "ORIG", "OUT", "nofolder"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(p.what) +
                             ": nofolder: cannot be listed: No such file or directory\n");
        EXPECT_FALSE(fs::exists(dir.file("OUT")));
    }
}
