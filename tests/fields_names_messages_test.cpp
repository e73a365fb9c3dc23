// Field readers, the name rule and the message catalogue.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console/unpack_messages.h"
#include "io/member_name.h"
#include "system/byte_order.h"
#include "system/device_name.h"
#include "tests/test_support.h"

// The last byte is the most significant: 80 there sets the sign bit of a 32-bit value, while a
// 16-bit value stays unsigned, so ff ff is 65535.
TEST(ByteOrder, ReadsLittleEndianAndSignedLengths) {
    const uint8_t max32[] = {0xff, 0xff, 0xff, 0x7f};
    const uint8_t min32[] = {0x00, 0x00, 0x00, 0x80};
    const uint8_t minus1[] = {0xff, 0xff, 0xff, 0xff};
    const uint8_t mixed[] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t ffff[] = {0xff, 0xff};
    const uint8_t pair[] = {0x34, 0x12};
    EXPECT_EQ(load_le32(max32), INT32_MAX);
    EXPECT_EQ(load_le32(min32), INT32_MIN);
    EXPECT_EQ(load_le32(minus1), -1);
    EXPECT_EQ(load_le32(mixed), 0x12345678);
    EXPECT_EQ(load_le16(ffff), 65535U);  // never negative
    EXPECT_EQ(load_le16(pair), 0x1234U);
}

TEST(MemberName, KeepsPlainNamesAndRefusesEscapes) {
    struct Case {
        const char* name;
        bool allowed;
    };
    // A lead byte shields a following 5c but not a slash or a colon. In 83 5c 5c the first 5c
    // belongs to the character and the second is a separator, so the name is refused. The rows on
    // either side of the lead byte ranges, a0 and fd, shield nothing.
    const Case cases[] = {
        {"A.BIN", true},
        {"123456789012", true},      // 12 bytes fill the limit
        {"1234567890123", false},    // 13 bytes
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},               // not one or two dots only
        {".hidden", true},
        {"a b", true},
        {"\x83\x5c" "A.BIN", true},  // katakana so: 5c is its second byte
        {"\x81\x5c", true},
        {"\xe0\x5c", true},
        {"\xfc\x5c", true},
        {"A\\B", false},             // a backslash of its own
        {"\\", false},
        {"\xa0\x5c", false},         // a0 is no lead byte
        {"\xfd\x5c", false},
        {"\x83\x5c\x5c", false},     // the second 5c stands alone
        {"\x83", true},              // a lead byte at the end takes nothing
        {"a/b", false},
        {"/", false},
        {"\x81/x", false},           // 2f behind a lead byte is still a separator
        {"a:b", false},
        {"\x83:", false},
        {"\xff\xfe", true},
    };
    for (const Case& c : cases) {
        const std::string n = c.name;
        EXPECT_EQ(member_name_allowed(reinterpret_cast<const uint8_t*>(n.data()), n.size()),
                  c.allowed)
            << hex(to_bytes(n));
    }
}

TEST(Messages, CatalogueHoldsTheExactBytes) {
    // The text is compared before formatting, with %s still in it; in the PRS line the space
    // before the line feed is part of the message.
    EXPECT_EQ(std::string(message_text(MSG_USAGE_MDT)), "Usage: %s [Archive .MDT/.PAR file]\n");
    EXPECT_EQ(std::string(message_text(MSG_USAGE_PRS)), "Usage: %s [.PRS file] \n");
    EXPECT_EQ(std::string(message_text(MSG_CANNOT_OPEN)), SJIS_CANNOT_OPEN);
    EXPECT_EQ(std::string(message_text(MSG_UNSUPPORTED_FORMAT)), SJIS_UNSUPPORTED_FORMAT);
    EXPECT_EQ(std::string(message_text(MSG_OUT_OF_MEMORY)), SJIS_OUT_OF_MEMORY);
    EXPECT_EQ(std::string(message_text(MSG_WRITE_FAILED)), SJIS_WRITE_FAILED);
}

TEST(Messages, StandardOutputIsFlushedBeforeAMessage) {
    ScratchDir dir;
    // Both streams into one file: the listing text must come first.
    const std::string both = dir.file("both");
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    // The test redirects the process's own descriptors 1 and 2, so copies are kept to put back for
    // whatever is printed afterwards.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int fd = open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both descriptors are duplicates of one open file and share its offset, so each write lands
    // after the one before it. Opening the file twice would let one stream overwrite the other.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    (void)std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    // With full buffering these 5 bytes stay in memory until something flushes them. If
    // emit_message did not, the message would reach the file first, and the line would go to the
    // restored output instead.
    std::printf("line\n");
    emit_message(MSG_WRITE_FAILED);
    (void)std::fflush(stderr);
    // Restoring comes before the file is read and checked, so that a failed check is reported on
    // the real output.
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    const Bytes got = read_file(both);
    EXPECT_EQ(from_text_stream(std::string(got.begin(), got.end()), "both streams"),
              "line\n" + SJIS_WRITE_FAILED);
}

TEST(MemberName, WindowsDeviceNamesAreKnownByTheirName) {
    struct Case {
        const char* name;
        bool device;
    };
    // Case is ignored, and what counts is the part before the first dot, less its trailing spaces:
    // "AUX  .BIN" is AUX. COM and LPT need exactly one digit from 1 to 9, so COM0, COM10 and LPT
    // are ordinary names. A space inside, as in "C ON", is kept and breaks the match. In the last
    // row 43 is the letter C, but the name starts at 83, so the CON within it does not count.
    const Case cases[] = {
        {"CON", true},       {"con", true},        {"Prn", true},      {"AUX", true},
        {"NUL", true},       {"COM1", true},       {"com9", true},     {"LPT1", true},
        {"lPt5", true},      {"NUL.TXT", true},    {"CON.tar.gz", true}, {"CON.", true},
        {"CON ", true},      {"CON . ", true},     {"AUX  .BIN", true}, {"COM0", false},
        {"COM10", false},    {"LPT", false},       {"CONX", false},    {"XCON", false},
        {"CO", false},       {"C ON", false},      {"", false},        {".CON", false},
        {"\x83\x43ON", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_windows_device_name(reinterpret_cast<const uint8_t*>(c.name),
                                         std::strlen(c.name)),
                  c.device)
            << c.name;
    }
}
