/*
 * Makes test archives in memory and carries them to and from disk. Headers and entries start as a
 * buffer of filler or zeros, in which fields are set at fixed offsets, and the archive functions
 * append such pieces in file order. An MDT member holds its content as coded by reference_encode,
 * while a PRS record holds it as given. The content generators depend on their arguments alone, so
 * the same size, seed and shape give the same bytes again.
 */
#include "tests/archive_builder.h"

#include <algorithm>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

Bytes to_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        append(all, p);
    }
    return all;
}

// The buffer must already reach at + 4, as the bytes are set in place and nothing grows it. The
// cast to unsigned writes a negative value in two's complement: -4 becomes fc ff ff ff.
void put_le32(Bytes& b, size_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

namespace {

void put_le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_field(Bytes& b, size_t at, const std::string& s, size_t size, uint8_t pad) {
    for (size_t i = 0; i < size; ++i) {
        b[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : pad;
    }
}

}  // namespace

Bytes mdt_header(const std::string& name, int32_t packed, int32_t unpacked) {
    Bytes h(32, 0);
    h[0] = 'h';  // bytes the extractor never reads
    h[1] = 'd';
    h[2] = 'r';
    // The cut at 13 keeps a long name from running into the packed length at 16. The size passed
    // is never more than the name's own, so the zeros after a short name are those the buffer
    // began with.
    put_field(h, 3, name, std::min<size_t>(name.size(), 13), 0);
    put_le32(h, 16, packed);
    put_le32(h, 20, unpacked);
    for (size_t i = 24; i < 32; ++i) {
        h[i] = 0xee;
    }
    return h;
}

Bytes mdt_member(const std::string& name, const Bytes& content) {
    const Bytes packed = reference_encode(content);
    Bytes m = mdt_header(name, static_cast<int32_t>(packed.size()),
                         static_cast<int32_t>(content.size()));
    append(m, packed);
    return m;
}

Bytes window_edge_archive() {
    constexpr size_t MIB = size_t{1} << 20;
    constexpr size_t HEADER = 32;
    Bytes p = {0x01, 0x01, 0x00};
    for (int i = 0; i < 2000; ++i) {  // short groups: the decoder goes by windows
        append(p, {0x80, 0x80, 0x00, 0x81, 0x81, 0x00});
    }
    // The tail below is 82 bytes and ends at the 1 MiB mark.
    for (uint8_t b = 0x10; p.size() < MIB - HEADER - 82;
         b = b == 0x7f ? uint8_t{0x10} : static_cast<uint8_t>(b + 1)) {
        // The fill steps from 0x10 to 0x7f and wraps, so no two neighbours are equal and none of
        // it looks like the equal pair that opens a group. It stops at 1048576 - 32 - 82 = 1048462
        // bytes, the 32 being the header put in front at the end.
        p.push_back(b);
    }
    const auto rising = [&p](uint8_t from, int n) {
        for (int i = 0; i < n; ++i) {
            p.push_back(static_cast<uint8_t>(from + i));
        }
    };
    // Turns the last byte into a group by repeating it and adding 0x00: after 0xa0 to 0xae it
    // appends 0xae 0x00.
    const auto run_of_last = [&p] { p.insert(p.end(), {p.back(), 0x00}); };
    // From here to the last run_of_last come 2 + 15 + 2 + 12 + 49 + 2 = 82 bytes; a piece that
    // changes length needs the 82 above changed with it.
    run_of_last();
    rising(0xa0, 15);  // a short stretch, which moves 15 bytes on to the window
    run_of_last();
    for (uint8_t g = 0x30; g <= 0x33; ++g) {
        append(p, {g, g, 0x00});
    }
    rising(0x40, 49);  // copied in four blocks from 14 bytes into the window
    run_of_last();
    for (int i = 0; i < 1000; ++i) {  // past the buffer's edge
        append(p, {0x11, 0x22, 0x33, 0x44});
    }
    Bytes archive = mdt_header("A.BIN", static_cast<int32_t>(p.size()), 4 << 20);
    append(archive, p);
    return archive;
}

Bytes prs_header(uint16_t count, uint16_t data_offset, const std::string& tag) {
    Bytes h(16, 0xcc);
    put_field(h, 0, tag, 3, 0);
    put_le16(h, 6, count);
    put_le16(h, 8, data_offset);
    return h;
}

Bytes prs_entry(const std::string& stem, const std::string& extension, int32_t length,
                const std::string& tag) {
    Bytes e(32, 0xdd);
    put_field(e, 0, tag, 3, 0);
    put_field(e, 6, stem, 8, ' ');
    put_field(e, 14, extension, 4, ' ');
    put_le32(e, 18, length);
    return e;
}

Bytes prs_archive(const std::vector<PrsFixtureMember>& members) {
    // The 16-bit fields hold this for up to 2047 members, where the offset is 16 + 32 * 2047 =
    // 65520.
    const size_t data_offset = 16 + 32 * members.size();
    Bytes a = prs_header(static_cast<uint16_t>(members.size()), static_cast<uint16_t>(data_offset));
    for (const PrsFixtureMember& m : members) {
        // The length counts the content alone, not the three filler bytes that go before it in the
        // record.
        append(a, prs_entry(m.stem, m.extension, static_cast<int32_t>(m.content.size())));
    }
    for (const PrsFixtureMember& m : members) {
        append(a, Bytes{0x01, 0x02, 0x03});
        append(a, m.content);
    }
    return a;
}

Bytes mixed_content(size_t size, uint32_t seed) {
    // The standard fixes the numbers mt19937 yields, and taking % of them avoids library
    // distributions, whose results may differ between toolchains. The order of the draws is part
    // of the result: an added one changes the content from there on.
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const size_t literal = 1 + rng() % 4000;
        for (size_t i = 0; i < literal && out.size() < size; ++i) {
            out.push_back(static_cast<uint8_t>(rng()));
        }
        const size_t run = 2 + rng() % 399;
        const auto value = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < run && out.size() < size; ++i) {
            out.push_back(value);
        }
    }
    return out;
}

Bytes shaped_content(size_t size, uint32_t seed, const ContentShape& shape) {
    std::mt19937 rng(seed);
    const auto between = [&rng](size_t lo, size_t hi) { return lo + rng() % (hi - lo + 1); };
    Bytes out;
    out.reserve(size);
    uint8_t previous = 0xff;
    while (out.size() < size) {
        const size_t literal = between(shape.literal_min, shape.literal_max);
        for (size_t i = 0; i < literal && out.size() < size; ++i) {
            auto b = static_cast<uint8_t>(rng());
            if (b == previous) {
                // Without this step, chance repeats would put short runs inside a literal stretch.
                // The sum wraps, so 0xff becomes 0x00.
                b = static_cast<uint8_t>(b + 1);
            }
            out.push_back(b);
            previous = b;
        }
        const size_t run = between(shape.run_min, shape.run_max);
        auto value = static_cast<uint8_t>(rng());
        // A run that began with the last literal's value would come out one byte longer than
        // drawn.
        if (value == previous) {
            value = static_cast<uint8_t>(value + 1);
        }
        for (size_t i = 0; i < run && out.size() < size; ++i) {
            out.push_back(value);
        }
        previous = value;
    }
    return out;
}

namespace {

// Paths hold member names as Shift-JIS bytes; Windows is given them in that
// code page whatever its own, as the programs do.
std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide(path.size() + 1, L'\0');
    // One wide character per byte plus the terminator is room enough, since code page 932 takes
    // one or two bytes for a character. The -1 has the terminator converted too, so n is 0 only on
    // failure.
    const int n = MultiByteToWideChar(932, 0, path.c_str(), -1, wide.data(),
                                      static_cast<int>(wide.size()));
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return n == 0 ? nullptr : _wfopen(wide.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace

bool write_file(const std::string& path, const Bytes& data) {
    std::FILE* f = open_file(path, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool wrote = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a write can still fail here.
    return (std::fclose(f) == 0) && wrote;
}

Bytes read_file(const std::string& path) {
    Bytes data;
    std::FILE* f = open_file(path, "rb");
    if (f == nullptr) {
        return data;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    (void)std::fclose(f);
    return data;
}

Bytes content_of_shape(const std::string& name, size_t size, uint32_t seed) {
    if (name == "long_runs") {
        // The braces follow the field order literal_min, literal_max, run_min, run_max. A name
        // added to CONTENT_SHAPES needs a branch here too, or its content is empty.
        return shaped_content(size, seed, {1, 8, 256, 65536});
    }
    if (name == "long_literals") {
        return shaped_content(size, seed, {4000, 64000, 2, 3});
    }
    if (name == "mix") {
        return mixed_content(size, seed);
    }
    if (name == "short_runs") {
        return shaped_content(size, seed, {1, 3, 2, 5});
    }
    if (name == "mix_1_8") {
        return shaped_content(size, seed, {1, 8, 2, 8});
    }
    return {};
}
