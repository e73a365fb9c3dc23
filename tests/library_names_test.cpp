// libmdtprs's rule of a rebuild's folder for callers that hold no folder
// (the page): which member a file name stands for, or resembles; and a
// rebuild with `add` telling each new member as its -v line, "added".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "tests/archive_builder.h"
#include "tests/library_handle.h"
#include "tests/sample_archives.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    std::string file;
    int utf8_names;
    mdtprs_standing standing;
    uint32_t index;  // where it stands for or resembles one
    bool needs_two_forms;
};

void expect_standing(const std::string& archive, const Case* cases, size_t n) {
    Handle h;
    ASSERT_EQ(mdtprs_open_path(h.h, archive.c_str(), MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_LISTING),
              MDTPRS_OK)
        << mdtprs_error_text(h.h);
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        if (c.needs_two_forms && !POSIX_FIXTURES) {
            continue;
        }
        mdtprs_standing standing = MDTPRS_STANDS_NONE;
        uint32_t index = 9999;
        ASSERT_EQ(mdtprs_stands_for(h.h, c.file.data(), c.file.size(), c.utf8_names, &standing,
                                    &index),
                  MDTPRS_OK)
            << mdtprs_error_text(h.h);
        EXPECT_EQ(standing, c.standing) << hex(to_bytes(c.file)) << " " << c.utf8_names;
        if (c.standing != MDTPRS_STANDS_NONE) {
            EXPECT_EQ(index, c.index) << hex(to_bytes(c.file));
        }
    }
}

}  // namespace

// The sample's members by either form of their names, by a resemblance, or
// none; in PRS as in MDT.
TEST(LibraryNames, StandsForByEitherFormOrResembles) {
    const Case cases[] = {
        {"README.TXT", 1, MDTPRS_STANDS_FOR, 0, false},
        {"README.TXT", 0, MDTPRS_STANDS_FOR, 0, false},
        {"readme.txt", 1, MDTPRS_STANDS_RESEMBLES, 0, true},  // Windows: it stands
        {"TILES (1).BIN", 0, MDTPRS_STANDS_RESEMBLES, 1, false},
        {"TILES.BIN~", 1, MDTPRS_STANDS_RESEMBLES, 1, false},
        {"\xe3\x82\xbd" "A.BIN", 1, MDTPRS_STANDS_FOR, 2, true},
        {"\xe3\x82\xbd" "A.BIN", 0, MDTPRS_STANDS_FOR, 2, true},
        {"\x83\x5c" "A.BIN", 1, MDTPRS_STANDS_FOR, 2, true},
        {"\xe3\x82\xbd" "a.bin", 1, MDTPRS_STANDS_RESEMBLES, 2, true},
        {"NEW.TXT", 1, MDTPRS_STANDS_NONE, 0, false},
        {"", 1, MDTPRS_STANDS_NONE, 0, false},
    };
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("S.MDT"), sample_mdt_archive()));
    ASSERT_TRUE(write_file(dir.file("S.PRS"), sample_prs_archive()));
    expect_standing(dir.file("S.MDT"), cases, sizeof cases / sizeof cases[0]);
    expect_standing(dir.file("S.PRS"), cases, sizeof cases / sizeof cases[0]);
}

// One file name that is one member's bytes (e3 80 80 .TXT, which has no
// reading) and another's reading (81 40 .TXT, U+3000): the names choose,
// as extraction in each mode wrote that file. Of two members of one name,
// the last.
TEST(LibraryNames, WhereTwoMembersMeetTheNamesChoose) {
    if (!POSIX_FIXTURES) {
        GTEST_SKIP() << "Windows names a member's file by its reading alone";
    }
    const Bytes text = to_bytes("x");
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("M.MDT"),
                           concat({mdt_member("\x81\x40.TXT", text),
                                   mdt_member("\xe3\x80\x80.TXT", text),
                                   mdt_member("A.TXT", text), mdt_member("A.TXT", text)})));
    const Case cases[] = {
        {"\xe3\x80\x80.TXT", 1, MDTPRS_STANDS_FOR, 0, true},
        {"\xe3\x80\x80.TXT", 0, MDTPRS_STANDS_FOR, 1, true},
        {"\x81\x40.TXT", 1, MDTPRS_STANDS_FOR, 0, true},
        {"A.TXT", 1, MDTPRS_STANDS_FOR, 3, false},
    };
    expect_standing(dir.file("M.MDT"), cases, sizeof cases / sizeof cases[0]);
}

namespace {

struct Listed {
    std::string member;
    std::string text;
    mdtprs_pack_how how;
};

void on_notice(void* ctx, const mdtprs_pack_notice* n) {
    if (n->kind == MDTPRS_PACK_LISTED) {
        static_cast<std::vector<Listed>*>(ctx)->push_back(
            Listed{std::string(reinterpret_cast<const char*>(n->member), n->member_len), n->text,
                   n->how});
    }
}

}  // namespace

// A rebuild with `add` appends the folder's other files, each told as a
// LISTED notice with MDTPRS_HOW_ADDED and the word "added"; the UTF-8
// name is stored as code page 932.
TEST(LibraryNames, RebuildAddTellsEachNewMemberAdded) {
    for (const bool mdt : {true, false}) {
        ScratchDir dir;
        const std::string original = dir.file(mdt ? "S.MDT" : "S.PRS");
        ASSERT_TRUE(write_file(original, mdt ? sample_mdt_archive() : sample_prs_archive()));
        fs::create_directory(dir.file("d"));
        const std::string added = POSIX_FIXTURES ? "\xe3\x83\x86.TXT" : "NEW.TXT";
        ASSERT_TRUE(write_file(dir.file("d/" + added), to_bytes("new\n")));
        const std::string archive = dir.file("NEW");
        const std::string folder = dir.file("d");
        std::vector<Listed> told;
        mdtprs_pack_options o{};
        o.archive = archive.c_str();
        o.original = original.c_str();
        o.folder = folder.c_str();
        o.utf8_names = 1;
        o.verbose = 1;
        o.add = 1;
        o.notice = on_notice;
        o.notice_ctx = &told;
        Handle h;
        ASSERT_EQ(mdtprs_rebuild(h.h, &o), MDTPRS_OK) << mdtprs_error_text(h.h);
        ASSERT_EQ(told.size(), 5u);
        EXPECT_EQ(told[4].member, POSIX_FIXTURES ? "\x83\x65.TXT" : "NEW.TXT");
        EXPECT_EQ(told[4].how, MDTPRS_HOW_ADDED);
        EXPECT_EQ(told[4].text, "added");
        EXPECT_EQ(told[3].how, MDTPRS_HOW_KEPT);
    }
}
