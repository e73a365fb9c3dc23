// libmdtprs's member patterns, the one rule of mdtprs and the page: a table
// of patterns against names, as UTF-8 and as code page 932 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"

namespace {

bool matches(const std::string& pattern, const std::string& name, unsigned flags) {
    return mdtprs_match(pattern.c_str(), reinterpret_cast<const uint8_t*>(name.data()),
                        name.size(), flags) != 0;
}

}  // namespace

TEST(MemberMatch, PatternsTable) {
    struct Case {
        const char* pattern;
        std::string name;
        unsigned flags;
        bool want;
    };
    const unsigned CASE = MDTPRS_MATCH_CASE;
    const unsigned BYTES = MDTPRS_MATCH_BYTES;
    const std::string so_a = "\xe3\x82\xbd" "A.BIN";  // ソA.BIN
    const std::string so_a_cp932 = "\x83\x5c" "A.BIN";
    const std::vector<Case> cases = {
        {"*", "", 0, true},
        {"", "", 0, true},
        {"", "A", 0, false},
        {"*.BIN", "TILES.BIN", 0, true},
        {"*.BIN", "TILES.BIN.X", 0, false},
        {"T?LES.*", "TILES.BIN", 0, true},
        {"*S*N", "TILES.BIN", 0, true},
        {"*a*a*a*b", "aaaaaaaaaaaa", 0, false},
        // ASCII case ignored by default, kept with MDTPRS_MATCH_CASE.
        {"tiles.bin", "TILES.BIN", 0, true},
        {"tiles.bin", "TILES.BIN", CASE, false},
        {"TILES.BIN", "TILES.BIN", CASE, true},
        // Classes: sets, ranges, negation by ! or ^, ] first as itself.
        {"[st]*", "TILES.BIN", 0, true},
        {"[ST]*", "MIXED.DAT", 0, false},
        {"[a-m]*", "MIXED.DAT", 0, true},
        {"[a-m]*", "MIXED.DAT", CASE, false},
        {"[A-M]*", "TILES.BIN", 0, false},
        {"[!A-M]*", "TILES.BIN", 0, true},
        {"[^A-M]*", "TILES.BIN", 0, true},
        {"[!A-M]*", "MIXED.DAT", 0, false},
        {"[]]X", "]X", 0, true},
        {"[!]]X", "]X", 0, false},
        {"FILE[0-9].DAT", "FILE7.DAT", 0, true},
        {"FILE[0-9].DAT", "FILEA.DAT", 0, false},
        {"A[-]B", "A-B", 0, true},
        {"A[x-]B", "A-B", 0, true},
        // An unclosed class is a plain [.
        {"[AB", "[AB", 0, true},
        {"[AB", "A", 0, false},
        // Escapes: the next character as itself.
        {"\\*", "*", 0, true},
        {"\\*", "A", 0, false},
        {"A\\?", "A?", 0, true},
        {"A\\?", "AB", 0, false},
        {"\\[A]", "[A]", 0, true},
        {"[\\]]", "]", 0, true},
        {"\\a", "A", 0, true},
        {"\\a", "A", CASE, false},
        {"A\\", "A\\", 0, true},
        // UTF-8: ? and a class are one character, not one byte.
        {"?A.BIN", so_a, 0, true},
        {"???A.BIN", so_a, 0, false},
        {"[\xe3\x82\xbd\xe3\x83\x86]A.BIN", so_a, 0, true},
        {"[\xe3\x82\xa1-\xe3\x83\xb6]*", so_a, 0, true},  // katakana ァ-ヶ
        {"[!\xe3\x82\xa1-\xe3\x83\xb6]*", so_a, 0, false},
        {"*A.BIN", so_a, 0, true},
        // Bytes: ? one byte; a lead byte and the next are one literal, so
        // the trail byte 5c of ソ is no escape.
        {"??A.BIN", so_a_cp932, BYTES, true},
        {"?A.BIN", so_a_cp932, BYTES, false},
        {"\x83\x5c" "A.BIN", so_a_cp932, BYTES, true},
        {"\x83\x5c" "a.bin", so_a_cp932, BYTES, true},
        {"\x83\x5c" "a.bin", so_a_cp932, BYTES | CASE, false},
        // Case folds ASCII alone.
        {"\xc3\xa9", "\xc3\x89", 0, false},  // é, É
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.pattern, c.name, c.flags), c.want)
            << "'" << c.pattern << "' against '" << c.name << "' flags " << c.flags;
    }
}

// A member matches by its UTF-8 reading or by its bytes; a name with no
// reading by its bytes alone.
TEST(MemberMatch, AMemberByItsReadingOrItsBytes) {
    mdtprs_member m{};
    const std::string bytes = "\x83\x5c" "A.BIN";
    const std::string reading = "\xe3\x82\xbd" "A.BIN";
    m.name = reinterpret_cast<const uint8_t*>(bytes.data());
    m.name_len = bytes.size();
    m.utf8 = reading.c_str();
    m.utf8_len = reading.size();
    EXPECT_EQ(mdtprs_match_member("?A.BIN", &m, 0), 1);
    EXPECT_EQ(mdtprs_match_member("??A.BIN", &m, 0), 1);  // as bytes
    EXPECT_EQ(mdtprs_match_member("\xe3\x82\xbd" "a.bin", &m, 0), 1);
    EXPECT_EQ(mdtprs_match_member("\xe3\x82\xbd" "a.bin", &m, MDTPRS_MATCH_CASE), 0);
    EXPECT_EQ(mdtprs_match_member("B*", &m, 0), 0);
    m.utf8 = nullptr;
    m.utf8_len = 0;
    EXPECT_EQ(mdtprs_match_member("?A.BIN", &m, 0), 0);
    EXPECT_EQ(mdtprs_match_member("??A.BIN", &m, 0), 1);
    EXPECT_EQ(mdtprs_match(nullptr, m.name, m.name_len, 0), 0);
    EXPECT_EQ(mdtprs_match_member("*", nullptr, 0), 0);
}
