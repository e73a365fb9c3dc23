/*
 * Checks the conversion between a member name and the fixed fields of a 32-byte entry, an 8-byte
 * stem and a 4-byte extension, in both directions. The first test lays raw fields into an entry
 * and reads the name; the second splits a name and feeds the fields back through build_entry_name,
 * so each name in its table must survive the round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "prs/entry_name.h"
#include "tests/archive_builder.h"
#include "tests/test_support.h"

TEST(EntryName, StemThenExtensionEachEndingAtASpace) {
    struct Case {
        std::string stem;       // 8 bytes as stored
        std::string extension;  // 4 bytes as stored
        std::string name;
    };
    // A space ends just its own field, so "AB CDEFG" still gets ".DAT", while a zero byte in the
    // stem drops the extension too. Rows with a zero byte give their length, since a plain literal
    // would stop there.
    const Case cases[] = {
        {std::string("ABC     "), ".BIN", "ABC.BIN"},
        {"ABC     ", "    ", "ABC"},
        {"ABCDEFGH", "IJKL", "ABCDEFGHIJKL"},     // 8 + 4 bytes: 12
        {"AB CDEFG", ".DAT", "AB.DAT"},           // a space ends the stem there
        {std::string("AB\0CDEFG", 8), ".DAT", "AB"},  // a zero byte ends the name
        {"ABCDEFGH", std::string(".\0AB", 4), "ABCDEFGH."},
        {"        ", ".BIN", ".BIN"},
        {"        ", "    ", ""},
        {"\x83\x5c" "A     ", "X Y ", "\x83\x5c" "AX"},
    };
    for (const Case& c : cases) {
        // The filler is neither space nor zero, so reading on past the extension's last byte, at
        // offset 17, would show in the name.
        Bytes entry(32, 0xdd);
        std::copy(c.stem.begin(), c.stem.end(), entry.begin() + 6);
        std::copy(c.extension.begin(), c.extension.end(), entry.begin() + 14);
        char name[PRS_NAME_BUFFER];
        build_entry_name(entry.data(), name);
        EXPECT_EQ(std::string(name), c.name) << hex(to_bytes(c.stem + c.extension));
    }
}

TEST(EntryName, NamesSplitIntoFieldsThatReadBackAsTheName) {
    struct Case {
        std::string name;
        std::string stem;       // 8 bytes as written
        std::string extension;  // 4 bytes as written
    };
    // An extension over 4 bytes or a stem over 8 makes the split fall at byte 8, wherever the dot
    // is: "ABCDEFGHI.J" becomes "ABCDEFGH" and "I.J ".
    const Case cases[] = {
        {"TILES.BIN", "TILES   ", ".BIN"},
        {".BIN", "        ", ".BIN"},
        {"A.", "A       ", ".   "},
        {"ABCDEFGHIJKL", "ABCDEFGH", "IJKL"},
        {"AB.CDEFG", "AB.CDEFG", "    "},   // the extension would be 6 bytes
        {"ABCDEFGHI.J", "ABCDEFGH", "I.J "},  // 9 bytes before the dot
        {"ABCDEFGH.BIN", "ABCDEFGH", ".BIN"},
        {"A.B.C", "A.B     ", ".C  "},      // the last dot
        {"A", "A       ", "    "},
        {"\x83\x5c.TXT", "\x83\x5c      ", ".TXT"},
    };
    for (const Case& c : cases) {
        uint8_t stem[PRS_STEM_SIZE];
        uint8_t extension[PRS_EXTENSION_SIZE];
        split_member_name(reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size(), stem,
                          extension);
        // The fields carry no terminating zero, so the strings are built from their full size,
        // padding included.
        EXPECT_EQ(std::string(stem, stem + sizeof stem), c.stem) << c.name;
        EXPECT_EQ(std::string(extension, extension + sizeof extension), c.extension) << c.name;
        Bytes entry = prs_entry(std::string(stem, stem + sizeof stem),
                                std::string(extension, extension + sizeof extension), 0);
        char name[PRS_NAME_BUFFER];
        build_entry_name(entry.data(), name);
        EXPECT_EQ(std::string(name), c.name);
    }
}
