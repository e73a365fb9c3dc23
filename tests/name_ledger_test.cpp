// The name ledger that finds an MDT archive's duplicates at 16 bytes a
// member: its answers against names compared whole, with hashes narrowed
// so that names that differ meet by hash and must be told apart by reading
// them again.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/name_ledger.h"
#include "io/member_name.h"

namespace {

// The names as a file would hold them, one 13-byte field per offset.
struct Fields {
    std::vector<std::string> names;  // by offset
    size_t reads = 0;
};

// A name in its zero-filled field, as the survey hands it on.
struct Field {
    char name[14] = {};
    explicit Field(const std::string& s) { std::memcpy(name, s.data(), s.size() < 13 ? s.size() : 13); }
};

bool field_at(void* context, uint32_t offset, char (&name)[14]) {
    Fields& f = *static_cast<Fields*>(context);
    ++f.reads;
    if (offset >= f.names.size()) {
        return false;
    }
    std::memset(name, 0, sizeof name);
    std::memcpy(name, f.names[offset].data(), f.names[offset].size());
    return true;
}

// Runs the three walks over `names` (member i at offset i) and checks each
// member's answer against a map of the names met.
void check_ledger(const std::vector<std::string>& names, uint64_t mask) {
    Fields fields{names};
    NameLedger ledger;
    ledger_begin(ledger);
    ledger.hash_mask = mask;
    for (uint32_t i = 0; i < names.size(); ++i) {
        ledger_meet(ledger, Field(names[i]).name, i, i);
    }
    ledger_place(ledger);
    for (uint32_t i = 0; i < names.size(); ++i) {
        ledger_meet(ledger, Field(names[i]).name, i, i);
    }
    ASSERT_TRUE(ledger_settle(ledger, field_at, &fields));
    std::map<std::string, uint32_t> latest;
    std::vector<bool> later(names.size(), false);
    std::vector<int64_t> earlier(names.size(), -1);
    for (uint32_t i = 0; i < names.size(); ++i) {
        const auto [at, added] = latest.try_emplace(names[i], i);
        if (!added) {
            earlier[i] = at->second;
            later[at->second] = true;
            at->second = i;
        }
    }
    uint32_t replaced = 0;
    for (uint32_t i = 0; i < names.size(); ++i) {
        const NameAnswer a = ledger_take(ledger, i);
        EXPECT_EQ(a.later, later[i]) << "member " << i << " " << names[i] << " mask " << mask;
        EXPECT_EQ(a.earlier ? int64_t{a.earlier_index} : -1, earlier[i]) << "member " << i;
        replaced += later[i] ? 1 : 0;
    }
    EXPECT_EQ(ledger.duplicate_count, replaced);
}

}  // namespace

TEST(NameLedger, AgreesWithNamesComparedWholeWhateverTheHashesMeet) {
    std::mt19937 random(25);
    for (const size_t count : {size_t{1}, size_t{3}, size_t{50}, size_t{3000}}) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i) {
            // Few names of one to thirteen bytes, so that many repeat.
            std::string n(1 + random() % 13, 'A');
            for (char& c : n) {
                c = static_cast<char>('A' + random() % 3);
            }
            names.push_back(n);
        }
        // All bits; a few (names that differ meet by hash); none (every
        // hash the same: one bucket, settled by reading every name again).
        for (const uint64_t mask : {~uint64_t{0}, uint64_t{0x8000000000000003}, uint64_t{0}}) {
            check_ledger(names, mask);
        }
    }
}

TEST(NameLedger, NamesThatDifferAfterTheirZeroAreOneName) {
    // The bytes after a name's zero are no part of it.
    std::vector<std::string> names = {"AB", "AB", "ABCDEFGHIJKLM", "ABCDEFGHIJKL", "ABCDEFGHIJKLM"};
    NameLedger ledger;
    ledger_begin(ledger);
    const char with_rest[14] = {'A', 'B', 0, 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (i == 1) {
                ledger_meet(ledger, with_rest, i, i);
            } else {
                ledger_meet(ledger, Field(names[i]).name, i, i);
            }
        }
        if (pass == 0) {
            ledger_place(ledger);
        }
    }
    Fields fields{names};
    ASSERT_TRUE(ledger_settle(ledger, field_at, &fields));
    EXPECT_TRUE(ledger_take(ledger, 0).later);
    EXPECT_EQ(ledger_take(ledger, 1).earlier_index, 0u);
    EXPECT_TRUE(ledger_take(ledger, 2).later);
    EXPECT_FALSE(ledger_take(ledger, 3).earlier);
    EXPECT_EQ(ledger_take(ledger, 4).earlier_index, 2u);
}

TEST(NameLedger, AWalkThatMeetsOtherNamesSettlesNothing) {
    Fields fields{{"A", "B"}};
    NameLedger ledger;
    ledger_begin(ledger);
    ledger_meet(ledger, Field("A").name, 0, 0);
    ledger_meet(ledger, Field("B").name, 1, 1);
    ledger_place(ledger);
    ledger_meet(ledger, Field("A").name, 0, 0);  // the file lost its second member
    EXPECT_FALSE(ledger_settle(ledger, field_at, &fields));
    EXPECT_EQ(ledger.phase, LedgerPhase::OFF);
    EXPECT_FALSE(ledger_take(ledger, 0).later);
}

// The survey's rule for a whole field gives the byte rule's answer: names of
// ASCII, of lead bytes taking a backslash or a slash, of "." and "..", of
// every length, with bytes after the zero that the rule must not look at.
TEST(NameRule, AFieldReadWholeAgreesWithTheByteRule) {
    const std::string so_a = "\x83\x5c" "A.BIN";  // the second byte a backslash
    const std::vector<std::string> table = {
        "", ".", "..", "...", "A", "A.BIN", "ABCDEFGHIJKL", "ABCDEFGHIJKLM", "a/b", "a:b",
        "a\\b", "\\", so_a, "\x83/", "\x83:", "\x83", "A\x83", "\x7f\x80\\",
        "\xe0\x5c\\", "/", "ABCDEFGHIJK\\", "ABCDEFGH/"};
    const auto agree = [](const char (&field)[14]) {
        const size_t len = strnlen(field, 13);
        EXPECT_EQ(member_field_allowed(field),
                  member_name_allowed(reinterpret_cast<const uint8_t*>(field), len))
            << std::string(field, len);
    };
    for (const std::string& name : table) {
        for (const char rest : {'\0', '/', '\\', '\x83', '\x01'}) {
            char field[14];
            std::memset(field, rest, sizeof field);
            std::memcpy(field, name.data(), name.size());
            if (name.size() < 13) {
                field[name.size()] = '\0';
            }
            field[13] = '\0';
            agree(field);
        }
    }
    std::mt19937 random(14);
    const char bytes[] = {'A', '.', '/', ':', '\\', '\x83', '\x5c', '\x01', '\0', '\x7f', '\xe0'};
    for (int i = 0; i < 100000; ++i) {
        char field[14];
        for (char& c : field) {
            c = bytes[random() % sizeof bytes];
        }
        field[13] = '\0';
        agree(field);
    }
}
