#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "entry_name.h"
#include "test_support.h"

TEST(EntryName, StemThenExtensionEachEndingAtASpace) {
    struct Case {
        std::string stem;       // 8 bytes as stored
        std::string extension;  // 4 bytes as stored
        std::string name;
    };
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
        Bytes entry(32, 0xdd);
        std::copy(c.stem.begin(), c.stem.end(), entry.begin() + 6);
        std::copy(c.extension.begin(), c.extension.end(), entry.begin() + 14);
        char name[PRS_NAME_BUFFER];
        build_entry_name(entry.data(), name);
        EXPECT_EQ(std::string(name), c.name) << hex(to_bytes(c.stem + c.extension));
    }
}
