// Which file of a rebuild's folder stands for which member, whichever tool
// made the folder: a member's bytes and its UTF-8 reading both stand, two
// files of one member that differ are refused, a stray is told the member
// it resembles, --add appends the files that stand for none, and new names
// follow the create-name rule (code page 932 or refused).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/pack_support.h"
#include "tests/sample_archives.h"

namespace fs = std::filesystem;

namespace {

// The sample's third member: Shift-JIS 83 5c, then "A.BIN".
const std::string SO_BYTES = "\x83\x5c" "A.BIN";
const std::string SO_UTF8 = "\xe3\x82\xbd" "A.BIN";  // ソA.BIN
const Bytes EDIT = to_bytes("an edited member\n");

struct Format {
    const char* ext;
    std::string packer;
    std::string unpacker;
    Bytes (*sample)();
};

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"mdt", MDTPACK_PATH, MDTUNPACK_PATH, sample_mdt_archive},
        {"prs", PRSPACK_PATH, PRSUNPACK_PATH, sample_prs_archive},
    };
    return all;
}

// The three ways to rebuild: the format's packer, mdtprs rebuild with
// each kind of names. `program` is what its messages begin with.
struct Rebuilder {
    std::string what;
    std::string exe;
    std::vector<std::string> lead;  // before ORIGINAL ARCHIVE DIR
    std::string program;
};

std::vector<Rebuilder> rebuilders(const Format& f) {
    const std::string packer = fs::path(f.packer).stem().string();
    return {
        {packer, f.packer, {"-v", "--from"}, packer},
        {"mdtprs rebuild", MDTPRS_PATH, {"rebuild", "-v"}, "mdtprs"},
        {"mdtprs rebuild --names=raw", MDTPRS_PATH, {"rebuild", "-v", "--names=raw"}, "mdtprs"},
    };
}

RunResult run_rebuild(const Rebuilder& r, const std::string& cwd,
                      const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = r.lead;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"ORIG", "NEW", "d"});
    return run_in(r.exe, cwd, args);
}

// An archive's members as its unpacker writes them.
std::map<std::string, Bytes> unpacked(const Format& f, const std::string& archive,
                                      const std::string& dir) {
    return unpack_into(f.unpacker, archive, dir);
}

#define SKIP_WITHOUT_TWO_FORMS()                                                     \
    if (!POSIX_FIXTURES)                                                             \
    GTEST_SKIP() << "Windows names a member's file by its reading alone: one form"

}  // namespace

// A folder from either tool rebuilds with either: the edited file under the
// member's bytes (mdtunpack, --names=raw) or under its UTF-8 reading (mdtprs
// extract) replaces it, whichever rebuilds. Before, a packer left the UTF-8
// file out with status 0 and mdtprs left the bytes' file out.
TEST(RebuildNames, EitherFormStandsForItsMemberWithEitherTool) {
    SKIP_WITHOUT_TWO_FORMS();
    for (const Format& f : formats()) {
        for (const Rebuilder& r : rebuilders(f)) {
            for (const std::string& form : {SO_BYTES, SO_UTF8}) {
                const std::string what = r.what + " " + f.ext + " " + hex(to_bytes(form));
                ScratchDir dir;
                ASSERT_TRUE(write_file(dir.file("ORIG"), f.sample()));
                fs::create_directory(dir.file("d"));
                ASSERT_TRUE(write_file(dir.file("d/" + form), EDIT));
                const RunResult run = run_rebuild(r, dir.path());
                ASSERT_EQ(run.status, 0) << what << run.err;
                EXPECT_EQ(run.err, "") << what;
                EXPECT_NE(run.out.find(" " + std::to_string(EDIT.size()) + " replaced\n"),
                          std::string::npos)
                    << what << run.out;
                std::map<std::string, Bytes> want = unpacked(f, dir.file("ORIG"), dir.file("o"));
                want[SO_BYTES] = EDIT;
                EXPECT_EQ(unpacked(f, dir.file("NEW"), dir.file("n")), want) << what;
            }
        }
    }
}

// Both forms in the folder: alike, either stands; differing (one edited, or
// both edited apart), the run is refused with both named and nothing written.
TEST(RebuildNames, BothFormsThatDifferAreRefusedWithBothNamed) {
    SKIP_WITHOUT_TWO_FORMS();
    const Bytes other = to_bytes("another edit\n");
    for (const Format& f : formats()) {
        ScratchDir check;
        ASSERT_TRUE(write_file(check.file("ORIG"), f.sample()));
        const Bytes member = unpacked(f, check.file("ORIG"), check.file("o"))[SO_BYTES];
        struct Case {
            Bytes bytes_file;
            Bytes utf8_file;
            bool refused;
        };
        const Case cases[] = {
            {EDIT, EDIT, false},
            {member, member, false},
            {member, EDIT, true},
            {EDIT, member, true},
            {EDIT, other, true},
        };
        for (const Rebuilder& r : rebuilders(f)) {
            for (const Case& c : cases) {
                const std::string what = r.what + " " + f.ext;
                ScratchDir dir;
                ASSERT_TRUE(write_file(dir.file("ORIG"), f.sample()));
                fs::create_directory(dir.file("d"));
                ASSERT_TRUE(write_file(dir.file("d/" + SO_BYTES), c.bytes_file));
                ASSERT_TRUE(write_file(dir.file("d/" + SO_UTF8), c.utf8_file));
                const RunResult run = run_rebuild(r, dir.path());
                if (c.refused) {
                    EXPECT_EQ(run.status, 1) << what;
                    EXPECT_EQ(run.err, r.program + ": d/" + SO_UTF8 +
                                           ": stands for the same member as \"d/\\x83\\\\A.BIN\""
                                           " and differs from it; keep one\n")
                        << what;
                    EXPECT_FALSE(fs::exists(dir.file("NEW"))) << what;
                    continue;
                }
                ASSERT_EQ(run.status, 0) << what << run.err;
                EXPECT_EQ(run.err, "") << what;
                std::map<std::string, Bytes> want = unpacked(f, dir.file("ORIG"), dir.file("o"));
                want[SO_BYTES] = c.bytes_file;
                EXPECT_EQ(unpacked(f, dir.file("NEW"), dir.file("n")), want) << what;
            }
        }
    }
}

// A file that stands for no member is left out as before, but where its
// name is a member's but for ASCII case, the other form, or a backup or
// copy mark, the notice names that member: an edit is never dropped
// without a word that points at it.
TEST(RebuildNames, AStrayIsToldTheMemberItResembles) {
    struct Case {
        std::string file;
        std::string resembles;  // "" for none
        // Only where names differ in case alone (not Windows, where such a
        // file stands for the member) and a member's name has two forms.
        bool posix_only;
    };
    const Case cases[] = {
        {"readme.txt", "README.TXT", true},
        {"Tiles.Bin", "TILES.BIN", true},
        {"TILES.BIN~", "TILES.BIN", false},
        {"TILES.BIN.bak", "TILES.BIN", false},
        {"TILES.BIN.ORIG", "TILES.BIN", false},
        {"TILES (1).BIN", "TILES.BIN", false},
        {"TILES - Copy.BIN", "TILES.BIN", false},
        {"TILES - Copy (2).BIN", "TILES.BIN", false},
        {"TILES.BIN (3)", "TILES.BIN", false},
        {"\xe3\x82\xbd" "a.bin", SO_UTF8, true},  // the reading, in another case
        {"\x83\x5c" "a.bin.bak", SO_UTF8, true},  // the bytes, marked and in another case
        {"NEW.TXT", "", false},
        {"TILES.BINX", "", false},
        {"TILES (x).BIN", "", false},
        {"~TILES.BIN", "", false},
    };
    for (const Format& f : formats()) {
        for (const Rebuilder& r : rebuilders(f)) {
            for (const Case& c : cases) {
                if (c.posix_only && !POSIX_FIXTURES) {
                    continue;
                }
                const std::string what = r.what + " " + f.ext + " " + c.file;
                ScratchDir dir;
                const Bytes sample = f.sample();
                ASSERT_TRUE(write_file(dir.file("ORIG"), sample));
                fs::create_directory(dir.file("d"));
                ASSERT_TRUE(write_file(dir.file("d/" + c.file), EDIT));
                const RunResult run = run_rebuild(r, dir.path());
                ASSERT_EQ(run.status, 0) << what << run.err;
                std::string shown = "d/" + c.file;
                if (c.file[0] == '\x83') {
                    shown = R"("d/\x83\\a.bin.bak")";
                }
                std::string want = r.program + ": " + shown + ": no member of that name: left out";
                if (!c.resembles.empty()) {
                    want += "; it resembles the member " + c.resembles;
                }
                EXPECT_EQ(run.err, want + "\n") << what;
                EXPECT_EQ(read_file(dir.file("NEW")), sample) << what;
            }
        }
    }
}

// --add: the files that stand for no member follow the last member as new
// members, in name order, each as a new archive would hold it; an MDT tail
// shorter than a header stays last, and a PRS directory grows by an entry
// each, its data offset moved and the bytes between directory and data
// kept. The packers and mdtprs give the same bytes.
TEST(RebuildNames, AddAppendsTheFilesThatStandForNoMember) {
    const Bytes tail = to_bytes("tail bytes");
    const Bytes first = to_bytes("first member\n");
    const Bytes second = mixed_content(5000, 3);
    const Bytes mdt_body = concat({mdt_member("FIRST.TXT", first), mdt_member("DATA.BIN", second)});
    const Bytes mdt_original = concat({mdt_body, tail});
    // A PRS original with four bytes between its directory and its data.
    const Bytes gap = to_bytes("GAP!");
    const Bytes prs_original =
        concat({prs_header(2, 16 + 64 + 4), prs_entry("FIRST", ".TXT", 13),
                prs_entry("DATA", ".BIN", 5000), gap, to_bytes("abc"), first, to_bytes("def"),
                second, tail});
    const Files added = {{"A.BIN", to_bytes("added first\n")},
                         {"NEW.TXT", mixed_content(3000, 9)}};
    const Bytes edited = to_bytes("edited\n");

    // What each must become: DATA.BIN replaced, the two files appended.
    // The replaced member keeps its header's unread bytes, its lengths new.
    const Bytes kept = mdt_member("FIRST.TXT", first);
    Bytes mdt_want = kept;
    Bytes replaced = expected_mdt({{"DATA.BIN", edited}});
    const auto header = mdt_original.begin() + static_cast<long>(kept.size());
    std::copy(header, header + 16, replaced.begin());
    std::copy(header + 24, header + 32, replaced.begin() + 24);
    append(mdt_want, replaced);
    append(mdt_want, expected_mdt(added));
    append(mdt_want, tail);
    const Bytes new_prs = expected_prs(added);
    Bytes prs_want = prs_header(4, 16 + 128 + 4);
    append(prs_want, Bytes(prs_original.begin() + 16, prs_original.begin() + 80));
    put_le32(prs_want, 16 + 32 + 18, static_cast<int32_t>(edited.size()));
    append(prs_want, Bytes(new_prs.begin() + 16, new_prs.begin() + 80));
    append(prs_want, gap);
    append(prs_want, concat({to_bytes("abc"), first, to_bytes("def"), edited}));
    append(prs_want, Bytes(new_prs.begin() + 80, new_prs.end()));
    append(prs_want, tail);

    struct Case {
        std::string exe;
        std::vector<std::string> lead;
        bool mdt;
    };
    const Case cases[] = {
        {MDTPACK_PATH, {"-v", "--add", "--from"}, true},
        {MDTPRS_PATH, {"rebuild", "-v", "--add"}, true},
        {PRSPACK_PATH, {"-v", "--add", "--from"}, false},
        {MDTPRS_PATH, {"rebuild", "--add", "-v", "--names=raw"}, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.exe + (c.mdt ? " mdt" : " prs");
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("ORIG"), c.mdt ? mdt_original : prs_original));
        fs::create_directory(dir.file("d"));
        write_files(dir.file("d"), added);
        ASSERT_TRUE(write_file(dir.file("d/FIRST.TXT"), first));
        ASSERT_TRUE(write_file(dir.file("d/DATA.BIN"), edited));
        std::vector<std::string> args = c.lead;
        args.insert(args.end(), {"ORIG", "NEW", "d"});
        const RunResult run = run_in(c.exe, dir.path(), args);
        ASSERT_EQ(run.status, 0) << what << run.err;
        EXPECT_EQ(run.err, "") << what;
        EXPECT_EQ(run.out, "FIRST.TXT 13 kept\nDATA.BIN 7 replaced\nA.BIN 12 added\n"
                           "NEW.TXT 3000 added\n")
            << what;
        const Bytes got = read_file(dir.file("NEW"));
        const Bytes& want = c.mdt ? mdt_want : prs_want;
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) {
            ++at;
        }
        EXPECT_TRUE(got == want) << what << ": " << got.size() << " bytes, " << want.size()
                                 << " wanted, the first difference at " << at;
    }
}

// A new member's name by the create-name rule: in UTF-8 names a name with
// no code page 932 form, one that is no UTF-8, or one too long once
// converted is refused (status 1, named, nothing written); as bytes, a
// name is taken as it stands. mdtprs create took "é.txt" as its UTF-8
// bytes, which list showed as "ﾃｩ.txt".
TEST(RebuildNames, NewNamesAreCodePage932OrRefused) {
    SKIP_WITHOUT_TWO_FORMS();
    struct Case {
        std::string file;
        std::vector<std::string> names;  // the --names option, if any
        std::string err;                 // "" where it is taken
        std::string member;              // the member name's bytes
    };
    const std::string e_acute = "\xc3\xa9.txt";
    const std::string tesuto = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.TXT";  // テスト.TXT
    const std::string tesuto_sjis = "\x83\x65\x83\x58\x83\x67.TXT";
    const std::string long_name =  // 14 bytes in code page 932
        "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe3\x83\x86\xe3\x82\xb9.TXT";
    const Case cases[] = {
        {tesuto, {}, "", tesuto_sjis},
        {SO_UTF8, {}, "", SO_BYTES},
        {"PLAIN.TXT", {}, "", "PLAIN.TXT"},
        {e_acute, {}, ": its name has no form in code page 932", ""},
        {long_name, {},
         ": not a member name (1 to 12 bytes; no /, :, \\ or the names . and ..)", ""},
        {SO_BYTES, {}, ": its name is not UTF-8 (--names=raw takes its bytes)", ""},
        {e_acute, {"--names=raw"}, "", e_acute},
        {SO_BYTES, {"--names=raw"}, "", SO_BYTES},
    };
    for (const Case& c : cases) {
        for (const bool rebuild : {false, true}) {
            const std::string what =
                (rebuild ? "rebuild --add " : "create ") + hex(to_bytes(c.file));
            ScratchDir dir;
            fs::create_directory(dir.file("d"));
            ASSERT_TRUE(write_file(dir.file("d/" + c.file), EDIT));
            ASSERT_TRUE(write_file(dir.file("ORIG"), mdt_member("KEPT.TXT", EDIT)));
            std::vector<std::string> args = {rebuild ? "rebuild" : "create"};
            args.insert(args.end(), c.names.begin(), c.names.end());
            if (rebuild) {
                args.insert(args.end(), {"--add", "ORIG", "NEW.MDT", "d"});
            } else {
                args.insert(args.end(), {"NEW.MDT", "d/" + c.file});
            }
            const RunResult run = run_in(MDTPRS_PATH, dir.path(), args);
            if (!c.err.empty()) {
                EXPECT_EQ(run.status, 1) << what;
                const std::string shown =
                    c.file == SO_BYTES ? R"("d/\x83\\A.BIN")" : "d/" + c.file;
                EXPECT_EQ(run.err, "mdtprs: " + shown + c.err + "\n") << what;
                EXPECT_FALSE(fs::exists(dir.file("NEW.MDT"))) << what;
                continue;
            }
            ASSERT_EQ(run.status, 0) << what << run.err;
            std::map<std::string, Bytes> want;
            if (rebuild) {
                want["KEPT.TXT"] = EDIT;
            }
            want[c.member] = EDIT;
            EXPECT_EQ(unpack_into(MDTUNPACK_PATH, dir.file("NEW.MDT"), dir.file("u")), want)
                << what;
        }
    }
}

// The packers keep taking a name as its bytes, but where they refuse one
// that is UTF-8 with a code page 932 form that fits, a line of its own says
// that mdtprs create takes it; their -v lines show a name as their
// messages do (Shift-JIS escaped), not as raw bytes on a terminal.
TEST(RebuildNames, PackersHintAtCreateAndShowNamesEscaped) {
    SKIP_WITHOUT_TWO_FORMS();
    const std::string tesuto = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.TXT";  // 13 bytes
    for (const Format& f : formats()) {
        const std::string program = fs::path(f.packer).stem().string();
        const std::string rule = std::string(f.ext) == "mdt"
                                     ? "(1 to 12 bytes; no /, :, \\ or the names . and ..)"
                                     : "(1 to 12 bytes; no space, /, :, \\ or the names . and ..)";
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file(tesuto), EDIT));
        ASSERT_TRUE(write_file(dir.file("A:B"), EDIT));
        RunResult run = run_in(f.packer, dir.path(), {"NEW", tesuto});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, program + ": " + tesuto + ": not a member name " + rule + "\n" +
                               program + ": " + tesuto +
                               ": its code page 932 form fits: mdtprs create takes it as UTF-8\n");
        run = run_in(f.packer, dir.path(), {"NEW", "A:B"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, program + ": A:B: not a member name " + rule + "\n");
        EXPECT_FALSE(fs::exists(dir.file("NEW")));

        ASSERT_TRUE(write_file(dir.file("ORIG"), f.sample()));
        run = run_in(f.packer, dir.path(), {"-v", "--from", "ORIG", "NEW", "."});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\n\"\\x83\\\\A.BIN\" 12 kept\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(SO_BYTES), std::string::npos) << run.out;
    }
}

// --add is a rebuild's: without --from the packers refuse it as a usage error.
TEST(RebuildNames, PackersTakeAddOnlyWithFrom) {
    for (const Format& f : formats()) {
        const std::string program = fs::path(f.packer).stem().string();
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("A.TXT"), EDIT));
        const RunResult run = run_in(f.packer, dir.path(), {"--add", "NEW", "A.TXT"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, program + ": --add: needs the original archive\nTry '" + program +
                               " --help'.\n");
        EXPECT_FALSE(fs::exists(dir.file("NEW")));
    }
}

// The README's two workflows as typed: mdtprs extract, an edit, mdtpack
// --from; mdtunpack, an edit, mdtprs rebuild. Each replaces the edited
// member and keeps the rest.
TEST(RebuildNames, ReadmeWorkflowsAcrossTools) {
    SKIP_WITHOUT_TWO_FORMS();
    const std::string sample = std::string(EXAMPLES_DIR) + "/sample.mdt";
    ScratchDir dir;
    RunResult run = run_in(MDTPRS_PATH, dir.path(), {"extract", "-C", "mix", sample});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(write_file(dir.file("mix/" + SO_UTF8), EDIT));
    run = run_in(MDTPACK_PATH, dir.path(), {"-v", "--from", sample, "MIX.MDT", "mix"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "README.TXT 66 kept\nTILES.BIN 1040 kept\n\"\\x83\\\\A.BIN\" 17 replaced\n"
                       "MIXED.DAT 3000 kept\n");

    fs::create_directory(dir.file("work"));
    run = run_in(MDTUNPACK_PATH, dir.file("work"), {sample});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(write_file(dir.file("work/" + SO_BYTES), EDIT));
    run = run_in(MDTPRS_PATH, dir.path(), {"rebuild", "-v", sample, "WORK.MDT", "work"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "README.TXT 66 kept\nTILES.BIN 1040 kept\n" + SO_UTF8 +
                           " 17 replaced\nMIXED.DAT 3000 kept\n");
    EXPECT_EQ(read_file(dir.file("WORK.MDT")), read_file(dir.file("MIX.MDT")));
}

// One file that is one member's bytes (e3 80 80, no reading of its own)
// and another's UTF-8 reading (81 40, U+3000) stands for the member whose
// file extraction in the run's names wrote: the reading's in UTF-8 names,
// the bytes' member in raw names and in the packers.
TEST(RebuildNames, AFileOfTwoMembersGoesByTheRunsNames) {
    SKIP_WITHOUT_TWO_FORMS();
    const Bytes text = to_bytes("x");
    const std::string ideographic = "\x81\x40.TXT";
    const std::string its_utf8 = "\xe3\x80\x80.TXT";
    const Bytes original = concat({mdt_member(ideographic, text), mdt_member(its_utf8, text)});
    struct Case {
        std::string exe;
        std::vector<std::string> lead;
        std::string replaced;  // the member the file replaced
    };
    const Case cases[] = {
        {MDTPRS_PATH, {"rebuild"}, ideographic},
        {MDTPRS_PATH, {"rebuild", "--names=raw"}, its_utf8},
        {MDTPACK_PATH, {"--from"}, its_utf8},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("ORIG"), original));
        fs::create_directory(dir.file("d"));
        ASSERT_TRUE(write_file(dir.file("d/" + its_utf8), EDIT));
        std::vector<std::string> args = c.lead;
        args.insert(args.end(), {"ORIG", "NEW", "d"});
        const RunResult run = run_in(c.exe, dir.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::map<std::string, Bytes> want = {{ideographic, text}, {its_utf8, text}};
        want[c.replaced] = EDIT;
        EXPECT_EQ(unpack_into(MDTUNPACK_PATH, dir.file("NEW"), dir.file("u")), want)
            << c.exe << " " << c.lead.size();
    }
}
