#include "archive/name_ledger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "system/byte_order.h"

namespace {

constexpr int BUCKET_SHIFT = 55;                 // the top 9 bits choose the bucket
// The bits below the bucket's: all a mark needs of its hash within its
// bucket. The top bits then hold the bucket of the next member placed, so
// that the taking walk follows the members' order with no hash.
constexpr uint64_t IN_BUCKET = (uint64_t{1} << BUCKET_SHIFT) - 1;
constexpr uint64_t LATER = uint64_t{1} << 33;    // a settled mark: a later member has the name
constexpr uint64_t EARLIER = uint64_t{1} << 32;  // ... and an earlier one, its index below
// A bucket up to this size is settled through a table of its own, in
// order; a larger one (many members of one name) is sorted, and sorted back.
constexpr uint32_t TABLE_BUCKET = uint32_t{1} << 18;

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// The first eight bytes of `x` (little-endian) up to its first zero byte;
// false where it has none.
bool cut_at_zero(uint64_t& x) {
    const uint64_t zero = zero_byte_flags(x);
    if (zero == 0) {
        return false;
    }
    // The lowest flag is the first zero byte (any above it may be false).
    const uint64_t below = (zero & (~zero + 1)) >> 7;
    x &= below - 1;
    return true;
}

// The name's bytes up to its zero (the name the file system takes), keyed.
uint64_t name_hash(const NameLedger& names, const char (&name)[14]) {
    // Bytes 8 to 13 and the zero that ends the field: 6 to 13, the top two
    // bytes of the second load, are shifted away.
    uint64_t lo = load_le64(name);
    uint64_t hi = load_le64(name + 6) >> 16;
    if (cut_at_zero(lo)) {
        hi = 0;
    } else {
        (void)cut_at_zero(hi);
    }
    return mix(mix(lo ^ names.key[0]) ^ hi ^ names.key[1]) & names.hash_mask;
}

uint32_t bucket_of(uint64_t hash) {
    return static_cast<uint32_t>(hash >> BUCKET_SHIFT);
}

// What settling compares of a mark.
uint64_t key_of(const NameMark& m) {
    return m.hash & IN_BUCKET;
}

// A settled mark: its answer, its link kept.
void answer(NameMark& m, uint64_t a) {
    m.hash = (m.hash & ~IN_BUCKET) | a;
}

struct Reread {
    NameReread read;
    void* context;
    bool failed = false;
};

// The name of `m` read again, zero past its end.
void name_again(Reread& r, const NameMark& m, char (&name)[14]) {
    std::memset(name, 0, sizeof name);
    if (!r.read(r.context, m.offset, name)) {
        r.failed = true;
    }
    name[13] = '\0';
    const size_t len = strnlen(name, 13);
    std::memset(name + len, 0, sizeof name - len);
}

bool same_name(Reread& r, const NameMark& a, const NameMark& b) {
    char x[14];
    char y[14];
    name_again(r, a, x);
    name_again(r, b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// Members [a, b) whose hashes are equal, in the members' order: each
// replaces the one before it of its name. Their hashes become answers.
void settle_group(Reread& r, NameMark* m, size_t a, size_t b, uint32_t& duplicates) {
    bool one_name = true;
    char first[14];
    name_again(r, m[a], first);
    for (size_t k = a + 1; k < b && one_name; ++k) {
        char name[14];
        name_again(r, m[k], name);
        one_name = std::memcmp(first, name, sizeof name) == 0;
    }
    if (one_name) {
        // In place: a million members of one name take nothing besides.
        for (size_t k = b; k-- > a;) {
            answer(m[k], (k > a ? EARLIER | m[k - 1].index : 0) | (k + 1 < b ? LATER : 0));
        }
        duplicates += static_cast<uint32_t>(b - a - 1);
        return;
    }
    std::vector<uint64_t> said(b - a, 0);
    // Names that only share a hash: grouped by the names themselves.
    std::vector<std::pair<std::string, size_t>> named;
    for (size_t k = a; k < b; ++k) {
        char name[14];
        name_again(r, m[k], name);
        named.emplace_back(name, k);
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t i = 1; i < named.size(); ++i) {
        if (named[i].first == named[i - 1].first) {
            said[named[i].second - a] |= EARLIER | m[named[i - 1].second].index;
            said[named[i - 1].second - a] |= LATER;
        }
    }
    for (size_t k = a; k < b; ++k) {
        answer(m[k], said[k - a]);
        duplicates += (said[k - a] & LATER) != 0 ? 1U : 0U;
    }
}

// A large bucket, or one whose hashes meet for other names: sorted by hash,
// settled a run of equal hashes at a time, sorted back.
void settle_sorted(Reread& r, NameMark* m, size_t n, uint32_t& duplicates) {
    std::sort(m, m + n, [](const NameMark& x, const NameMark& y) {
        return key_of(x) != key_of(y) ? key_of(x) < key_of(y) : x.index < y.index;
    });
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n && key_of(m[b]) == key_of(m[a])) {
            ++b;
        }
        if (b - a == 1) {
            answer(m[a], 0);
        } else {
            settle_group(r, m, a, b, duplicates);
        }
        a = b;
    }
    std::sort(m, m + n, [](const NameMark& x, const NameMark& y) { return x.index < y.index; });
}

// A bucket through a table of its positions by hash, in the members' order;
// false, nothing changed, where hashes meet for names that differ.
bool settle_in_order(Reread& r, NameMark* m, size_t n, std::vector<uint32_t>& table,
                     std::vector<uint64_t>& said, uint32_t& duplicates) {
    size_t size = 4;
    while (size < 2 * n) {
        size *= 2;
    }
    const size_t mask = size - 1;
    table.assign(size, 0);
    said.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        size_t at = static_cast<size_t>(key_of(m[k])) & mask;
        while (table[at] != 0 && key_of(m[table[at] - 1]) != key_of(m[k])) {
            at = (at + 1) & mask;
        }
        if (table[at] != 0) {
            const size_t q = table[at] - 1;
            if (!same_name(r, m[q], m[k])) {
                return false;
            }
            said[k] |= EARLIER | m[q].index;
            said[q] |= LATER;
        }
        table[at] = static_cast<uint32_t>(k + 1);
    }
    for (size_t k = 0; k < n; ++k) {
        answer(m[k], said[k]);
        duplicates += (said[k] & LATER) != 0 ? 1U : 0U;
    }
    return true;
}

// The walks go through the buckets' marks as so many streams, too many for
// the processor to foresee: the line a bucket meets a few names on is
// asked for now.
void prefetch_ahead(const NameLedger& names, uint32_t b) {
#if defined(__GNUC__)
    const uint32_t ahead = names.next[b] + 8;
    if (ahead < names.start[b + 1]) {
        __builtin_prefetch(&names.marks[ahead], 1);
    }
#else
    (void)names;
    (void)b;
#endif
}

}  // namespace

void ledger_begin(NameLedger& names) {
    // Keyed per run, so that no file can be made whose names meet by hash.
    const auto now = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    names.key[0] = mix(now ^ reinterpret_cast<uintptr_t>(&names));
    names.key[1] = mix(names.key[0] ^ 0x6a09e667f3bcc909u);
    names.phase = LedgerPhase::COUNT;
    names.start.clear();
    names.next.assign(NAME_BUCKETS, 0);
    names.marks.clear();
    names.met = 0;
    names.lost = false;
    names.duplicate_count = 0;
}

void ledger_meet(NameLedger& names, const char (&name)[14], uint32_t index, int64_t offset) {
    const uint64_t hash = name_hash(names, name);
    const uint32_t b = bucket_of(hash);
    ++names.met;
    if (names.phase == LedgerPhase::COUNT) {
        ++names.next[b];
    } else if (names.phase == LedgerPhase::PLACE) {
        if (names.next[b] >= names.start[b + 1]) {
            names.lost = true;
            return;
        }
        if (names.met > 1) {
            NameMark& before = names.marks[names.last_mark];
            before.hash = (before.hash & IN_BUCKET) | (uint64_t{b} << BUCKET_SHIFT);
        } else {
            names.first_bucket = b;
        }
        names.last_mark = names.next[b];
        names.marks[names.next[b]++] = NameMark{hash, index, static_cast<uint32_t>(offset)};
        prefetch_ahead(names, b);
    }
}

void ledger_place(NameLedger& names) {
    names.start.assign(NAME_BUCKETS + 1, 0);
    for (uint32_t b = 0; b < NAME_BUCKETS; ++b) {
        names.start[b + 1] = names.start[b] + names.next[b];
    }
    // Exactly as many as were counted: a vector grown by doubling would hold
    // up to three times as many while it moves.
    names.marks.assign(names.met, NameMark{});
    names.next.assign(names.start.begin(), names.start.end() - 1);
    names.marks.shrink_to_fit();
    names.met = 0;
    names.phase = LedgerPhase::PLACE;
}

bool ledger_settle(NameLedger& names, NameReread reread, void* context) {
    if (names.lost || names.met != names.marks.size()) {
        names.phase = LedgerPhase::OFF;
        return false;
    }
    Reread r{reread, context};
    std::vector<uint32_t> table;
    std::vector<uint64_t> said;
    names.duplicate_count = 0;
    for (uint32_t b = 0; b < NAME_BUCKETS && !r.failed; ++b) {
        NameMark* m = names.marks.data() + names.start[b];
        const size_t n = names.start[b + 1] - names.start[b];
        if (n == 1) {
            answer(m[0], 0);
        } else if (n > TABLE_BUCKET ||
                   !settle_in_order(r, m, n, table, said, names.duplicate_count)) {
            settle_sorted(r, m, n, names.duplicate_count);
        }
    }
    if (r.failed) {
        names.phase = LedgerPhase::OFF;
        return false;
    }
    names.next.assign(names.start.begin(), names.start.end() - 1);
    names.take_bucket = names.first_bucket;
    names.phase = LedgerPhase::TAKE;
    return true;
}

NameAnswer ledger_take(NameLedger& names, uint32_t index) {
    NameAnswer a;
    if (names.phase != LedgerPhase::TAKE) {
        return a;
    }
    // The marks in the members' order, bucket to bucket. A member the
    // ledger has no mark of, or a mark of a member not met (the file
    // changed), says nothing.
    uint32_t& b = names.take_bucket;
    while (names.next[b] < names.start[b + 1] && names.marks[names.next[b]].index < index) {
        b = bucket_of(names.marks[names.next[b]++].hash);
    }
    if (names.next[b] >= names.start[b + 1] || names.marks[names.next[b]].index != index) {
        return a;
    }
    const uint64_t h = names.marks[names.next[b]++].hash;
    prefetch_ahead(names, b);
    a.later = (h & LATER) != 0;
    a.earlier = (h & EARLIER) != 0;
    a.earlier_index = static_cast<uint32_t>(h);
    b = bucket_of(h);
#if defined(__GNUC__)
    // The next member's mark, asked for while this member is listed.
    __builtin_prefetch(names.marks.data() + names.next[b]);
#endif
    return a;
}
