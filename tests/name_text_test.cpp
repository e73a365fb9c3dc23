// Member names between code page 932 and UTF-8, and names shown with
// escapes: the table against what is known of the code page, and every
// reading packing back to its bytes.
#include <gtest/gtest.h>

#include "text/cp932.h"
#include "text/shown_name.h"

namespace {

std::string utf8_of(const std::string& bytes) {
    std::string out;
    return cp932_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out)
               ? out
               : "<none>";
}

}  // namespace

TEST(NameText, KnownReadingsAndNone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC.TXT", "ABC.TXT"},
        {"\x83\x5c" "A.BIN", "\xe3\x82\xbd" "A.BIN"},  // ソ: its second byte is 5c
        {"\x95\x5c", "\xe8\xa1\xa8"},                  // 表
        {"\x81\x5f", "\xef\xbc\xbc"},                  // the fullwidth backslash
        {"\xb1\xdf", "\xef\xbd\xb1\xef\xbe\x9f"},      // halfwidth katakana
        {std::string(1, 0x5c), std::string(1, '\\')},
        {std::string(1, 0x7e), std::string(1, '~')},
        {"\x87\x40", "\xe2\x91\xa0"},                  // ① (NEC row 13)
        {"\x81\xfc", "\xe2\x97\xaf"},                  // ◯: fc, the last second byte
        {"\x87\x90", "<none>"},  // ≒ again: its code is 81e0, so this one has none
        {"\xfa\x40", "<none>"},  // ⅰ again, kept at eeef
        {"\x85\x40", "<none>"},  // an unassigned row
        {"\x80", "<none>"},      {"\xa0", "<none>"}, {"\xfd", "<none>"},
        {"\x83", "<none>"},      // a lead byte with nothing after it
        {"\x83\x20", "<none>"},  // with no valid second byte
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8_of(bytes), text) << bytes;
        if (text != "<none>") {
            std::string back;
            ASSERT_TRUE(utf8_to_cp932(text, back)) << bytes;
            EXPECT_EQ(back, bytes);
        }
    }
    std::string out;
    for (const char* text : {"\xc3\xa9", "\xf0\x9f\x98\x80", "\xe3\x82", "\xc0\xaf", "\xed\xa0\x80"}) {
        EXPECT_FALSE(utf8_to_cp932(text, out)) << "no code page 932 form: " << text;
    }
}

TEST(NameText, EveryReadingPacksBackToItsBytes) {
    int readings = 0;
    for (int lead = 0x81; lead <= 0xfc; ++lead) {
        for (int trail = 0x40; trail <= 0xfc; ++trail) {
            const std::string bytes = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string text;
            if (!cp932_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), 2, text)) {
                continue;
            }
            ++readings;
            std::string back;
            ASSERT_TRUE(utf8_to_cp932(text, back)) << lead << " " << trail;
            EXPECT_EQ(back, bytes);
        }
    }
    EXPECT_GT(readings, 7000);  // JIS X 0208 and the extensions
}

TEST(NameText, ShownAndEscapedNames) {
    EXPECT_EQ(shown_name("A.BIN"), "A.BIN");
    EXPECT_EQ(shown_name("\xe3\x82\xbd" "A.BIN"), "\xe3\x82\xbd" "A.BIN");
    EXPECT_EQ(shown_name(""), "\"\"");
    EXPECT_EQ(shown_name("\x83\x5c" "A"), "\"\\x83\\\\A\"");
    EXPECT_EQ(shown_name("a\nb\"c"), "\"a\\x0ab\\\"c\"");
    EXPECT_EQ(escaped_name("\x83\x5c" "A"), "\\x83\\\\A");
    EXPECT_EQ(escaped_name("tab\there"), "tab\\x09here");
}

TEST(NameText, ShownNamesEscapeWhatATerminalWouldActOn) {
    // The bidirectional marks are built of pieces, so that no literal of
    // this file holds one.
    const auto mark = [](const char* first_two, const char* last) {
        return std::string(first_two) + last;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xc0\xaf", R"(\xc0\xaf)"},  // an overlong slash: no UTF-8
        {"\xc1\xbf", R"(\xc1\xbf)"},
        {"\xc2\xa0", "\xc2\xa0"},  // U+00A0, the first after the C1 controls
        {"A\x7f", R"(A\x7f)"},     // DEL
        {"\xc2\x9b" "2J", R"(\xc2\x9b2J)"},  // CSI
        {"\xc2\x80", R"(\xc2\x80)"},
        {mark("\xe2\x80", "\xaa"), R"(\xe2\x80\xaa)"},  // U+202A-202E, the overrides
        {mark("\xe2\x80", "\xae"), R"(\xe2\x80\xae)"},
        {"\xe2\x80\xa9", "\xe2\x80\xa9"},  // U+2029 stands
        {"\xe2\x80\xaf", "\xe2\x80\xaf"},
        {mark("\xe2\x81", "\xa6"), R"(\xe2\x81\xa6)"},  // U+2066-2069, the isolates
        {mark("\xe2\x81", "\xa9"), R"(\xe2\x81\xa9)"},
        {"\xe2\x81\xaa", "\xe2\x81\xaa"},
        {"\xe0\x80\xaf", R"(\xe0\x80\xaf)"},  // overlong in three bytes
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},  // a surrogate
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escaped_name(text), escaped) << escaped;
        EXPECT_EQ(shown_name(text), text == escaped ? text : "\"" + escaped + "\"") << escaped;
    }
    EXPECT_TRUE(is_utf8("\xc2\x9b" + mark("\xe2\x80", "\xae") + "A"));  // controls, yet UTF-8
    EXPECT_TRUE(is_utf8(""));
    for (const char* text : {"\xc0\xaf", "caf\xe9", "\xed\xa0\x80", "\xe3\x80", "\x80"}) {
        EXPECT_FALSE(is_utf8(text)) << escaped_name(text);
    }
    EXPECT_EQ(escaped_raw_name("a\tb\rc\nd\\e\x83\x5c\x01"),
              "a\\x09b\\x0dc\\x0ad\\\\e\x83\\\\\x01");
}

TEST(NameText, ANameMeetsAReadingWhereItsBytesAreOne) {
    struct Case {
        std::string bytes;
        bool meets;
    };
    const std::vector<Case> cases = {
        {"\xe3\x80\x80", true},        // U+3000, the reading of 81 40
        {"\xe3\x80\x80" "A", true},      // 　A, of 81 40 41
        {"\xef\xbd\xb1", true},        // ｱ, of b1: ef bd has no reading
        {"\xe3\x82\xbd" "A.BIN", false},  // ソA.BIN: read as 繧ｽA.BIN, a file of its own
        {"\x81\x40", false},            // a reading of its own
        {"A.BIN", false},
        {"\x85\x40Z.BIN", false},       // no reading, no UTF-8
        {"caf\xc3\xa9", false},         // UTF-8 that code page 932 lacks
        {"\xe3\x80\x80\x80", false},    // no UTF-8 past its first character
    };
    for (const Case& c : cases) {
        const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(name_meets_reading(b, c.bytes.size(), NameCoding::UTF8), c.meets)
            << escaped_name(c.bytes);
        EXPECT_FALSE(name_meets_reading(b, c.bytes.size(), NameCoding::RAW));
    }
}
