/*
 * Builds the archives the packers are expected to produce and runs the packer and unpacker
 * programs on scratch folders. The expected bytes are appended field by field to one growing
 * buffer, so the order of the append calls is the file layout. A test takes a packer from the
 * shared table, runs it in a folder, and can compare its output with that entry's expected
 * function or unpack it with the paired unpacker.
 */
#include "tests/pack_support.h"

#include <filesystem>

#include "tests/program_table.h"

namespace fs = std::filesystem;

namespace {

// Low byte first: 0x0130 with n = 2 gives 30 01. Bytes of v above n are dropped, and n must not
// exceed 4, the width of v.
void put_le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Writes exactly width bytes: a longer s is cut, and an empty s gives pure padding.
void put_padded(Bytes& b, const std::string& s, size_t width, uint8_t pad) {
    for (size_t i = 0; i < width; ++i) {
        b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
    }
}

// The split at the last dot when at most 8 bytes stand before it and the
// dot with the rest is at most 4; otherwise the first 8 and the rest.
std::pair<std::string, std::string> split(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot <= 8 && name.size() - dot <= 4) {  // npos is never <= 8
        return {name.substr(0, dot), name.substr(dot)};
    }
    // "LONGNAME1.TXT" has its dot at 9, so it gives "LONGNAME" and "1.TXT", which the 4-byte field
    // later cuts to "1.TX".
    return {name.substr(0, std::min<size_t>(8, name.size())),
            name.size() > 8 ? name.substr(8) : ""};
}

}  // namespace

Bytes expected_mdt(const Files& files) {
    Bytes a;
    for (const auto& [name, content] : files) {
        const Bytes packed = reference_encode(content);
        put_padded(a, "", 3, 0);
        put_padded(a, name, 13, 0);
        put_le(a, static_cast<uint32_t>(packed.size()), 4);
        put_le(a, static_cast<uint32_t>(content.size()), 4);
        put_padded(a, "", 8, 0);
        append(a, packed);
    }
    return a;
}

Bytes expected_prs(const Files& files) {
    Bytes a = to_bytes("pra");
    put_padded(a, "", 3, 0);
    put_le(a, static_cast<uint32_t>(files.size()), 2);
    // Offset of the first data record: a 16-byte header plus 32 bytes per entry, so 80 for two
    // files.
    put_le(a, static_cast<uint32_t>(16 + 32 * files.size()), 2);
    put_padded(a, "", 6, 0);
    for (const auto& [name, content] : files) {
        const auto [stem, extension] = split(name);
        append(a, to_bytes("prf"));
        put_padded(a, "", 3, 0);
        put_padded(a, stem, 8, ' ');
        put_padded(a, extension, 4, ' ');
        put_le(a, static_cast<uint32_t>(content.size()), 4);
        put_padded(a, "", 10, 0);
    }
    // A second pass, because all entries precede the data.
    for (const auto& f : files) {
        put_padded(a, "", 3, 0);
        append(a, f.second);
    }
    return a;
}

const std::vector<Packer>& packers() {
    // From the table of the four programs: each packer with its format's
    // unpacker.
    static const std::vector<Packer> all = [] {
        std::vector<Packer> p;
        for (const TestProgram& packer : packer_programs()) {
            const bool mdt = packer.format == TestFormat::MDT;
            p.push_back({packer.name, packer.exe, unpackers()[mdt ? 0 : 1].exe,
                         mdt ? expected_mdt : expected_prs});
        }
        return p;
    }();
    return all;
}

Bytes earlier_archive(const Packer& p) {
    return p.expected({{"EARLIER", to_bytes("the earlier archive")}});
}

void write_files(const std::string& dir, const Files& files) {
    fs::create_directories(dir);
    for (const auto& [name, content] : files) {
        // A failed assertion returns from this function only; the caller carries on.
        ASSERT_TRUE(write_file(dir + "/" + name, content)) << name;
    }
}

RunResult run_in(const std::string& exe, const std::string& cwd,
                 const std::vector<std::string>& args, long file_size_limit) {
    RunOptions o;
    o.cwd = cwd;
    o.file_size_limit = file_size_limit;
    o.time_limit_seconds = 60;
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(exe, argv, o);
}

std::map<std::string, Bytes> unpack_into(const std::string& unpacker,
                                         const std::string& archive_path, const std::string& dir) {
    // An existing folder is not emptied, so leftovers would show up in the result.
    fs::create_directories(dir);
    const RunResult r = run_in(unpacker, dir, {archive_path});
    EXPECT_EQ(r.status, 0) << r.err;
    return list_files(dir);
}
