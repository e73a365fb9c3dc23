// Both unpackers on damaged and hostile input: every prefix of the sample
// archives, a write fault at each member, names that try to escape the
// working directory, and archives that arrive through a pipe or a FIFO.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "prs/prs_layout.h"
#include "tests/in_process.h"
#include "tests/sample_archives.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string KANA_SO = "\x83\x5c" "A.BIN";  // 5c as the second byte of a character

// The samples' member files, in archive order (the same in both).
const std::vector<std::string> SAMPLE_MEMBERS = {"README.TXT", "TILES.BIN", KANA_SO, "MIXED.DAT"};

Bytes sample_of(TestFormat format) {
    return format == TestFormat::MDT ? sample_mdt_archive() : sample_prs_archive();
}

// Listing lines before the first member's: PRS prints the entry count.
size_t heading_lines(TestFormat format) {
    return format == TestFormat::PRS ? 1 : 0;
}

Bytes prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

bool is_prefix_of(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

std::string first_lines(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t i = 0; i < count && end != std::string::npos; ++i) {
        end = text.find('\n', end);
        end = end == std::string::npos ? end : end + 1;
    }
    return end == std::string::npos ? text : text.substr(0, end);
}

// False if the name on the last listing line (names in the samples hold no
// space) cannot be a file name here: it does not survive the system's
// conversion of names.
bool cut_name_creatable(const std::string& listing) {
    const size_t end = listing.size() > 1 ? listing.rfind('\n', listing.size() - 2) : 0;
    const size_t start = end == std::string::npos ? 0 : end + 1;
    const std::string name = listing.substr(start, listing.find(' ', start) - start);
    return name_bytes(native_path(name)) == name;
}

}  // namespace

TEST(Hardening, EveryPrefixOfTheSamplesEndsCleanlyWithPrefixesOfTheFiles) {
    for (const TestProgram& p : unpackers()) {
        const std::map<std::string, Bytes> whole = extract(p.exe, sample_of(p.format)).files;
        ASSERT_EQ(whole.size(), SAMPLE_MEMBERS.size()) << p.name;
        ScratchDir root;
        const std::string archive = root.file("ARCHIVE");
        const std::string cwd = root.file("cwd");
        for (size_t n = 0; n <= sample_of(p.format).size(); ++n) {
            ASSERT_TRUE(write_file(archive, prefix(sample_of(p.format), n)));
            fs::remove_all(cwd);
            fs::create_directory(cwd);
            const RunResult r = capture_in_process(
                cwd, [&] { return unpack_in_process(p.format, archive.c_str()); });
            const bool too_short = heading_lines(p.format) > 0 && n < PRS_HEADER_MIN;
            if (r.status == 2 && !cut_name_creatable(r.out)) {
                // A PRS entry cut inside a character leaves a lone lead byte,
                // which Windows cannot take as a file name.
                ASSERT_EQ(r.err, SJIS_WRITE_FAILED) << p.name << " prefix " << n;
                continue;
            }
            ASSERT_EQ(r.status, too_short ? 1 : 0) << p.name << " prefix " << n;
            ASSERT_EQ(r.err, too_short ? SJIS_UNSUPPORTED_FORMAT : "") << p.name << " prefix " << n;
            for (const auto& [name, content] : list_files(cwd)) {
                const auto full = whole.find(name);
                // A directory cut inside an entry builds a name of its own;
                // its data lies beyond the cut, so its file stays empty.
                const Bytes expected_prefix_of = full == whole.end() ? Bytes{} : full->second;
                ASSERT_TRUE(is_prefix_of(content, expected_prefix_of))
                    << p.name << " prefix " << n << " member " << hex(to_bytes(name));
            }
            ASSERT_EQ(list_files(root.path()).size(), 2U) << p.name << " prefix " << n;
        }
    }
}

TEST(Hardening, WriteFaultAtEachMemberEndsTheRunThere) {
    // Without file modes, so that the test holds as root: a link to a device
    // that is always full (refused as a link), or a directory of the
    // member's name.
    std::vector<bool> full_device = {false};
    if (have_dev_full()) {
        full_device.push_back(true);
    }
    for (const TestProgram& p : unpackers()) {
        const Extracted whole = extract(p.exe, sample_of(p.format));
        for (size_t k = 0; k < SAMPLE_MEMBERS.size(); ++k) {
            for (const bool dev_full : full_device) {
                ScratchDir dir;
                ASSERT_TRUE(write_file(dir.file("ARCHIVE"), sample_of(p.format)));
                const std::string bad = dir.file(SAMPLE_MEMBERS[k]);
                if (dev_full) {
                    ASSERT_TRUE(make_symlink("/dev/full", bad));
                } else {
                    ASSERT_TRUE(fs::create_directory(native_path(bad)));
                }
                const RunResult r = run_on(p.exe, dir.path(), "ARCHIVE");
                const std::string what = std::string(p.name) + " member " + std::to_string(k) +
                                         (dev_full ? " link to /dev/full" : " directory");
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << what;
                EXPECT_EQ(r.out, first_lines(whole.run.out, heading_lines(p.format) + k + 1)) << what;
                for (size_t j = 0; j < SAMPLE_MEMBERS.size(); ++j) {
                    const std::string file = dir.file(SAMPLE_MEMBERS[j]);
                    if (j < k) {
                        EXPECT_EQ(read_file(file), whole.files.at(SAMPLE_MEMBERS[j])) << what;
                    } else if (j > k) {
                        EXPECT_FALSE(fs::exists(fs::symlink_status(native_path(file)))) << what;
                    }
                }
            }
        }
    }
}

TEST(Hardening, HostileNamesCreateNothingAnywhereAndKeptNamesAreCreated) {
    const Bytes data = to_bytes("payload\n");
    struct Case {
        std::string name;
        bool kept;
        bool fits_prs;  // a PRS name holds 12 bytes at most
    };
    const std::vector<Case> cases = {
        {"../OUT", false, true},        {"a/b", false, true},   {"/OUT", false, true},
        {"a\\b", false, true},          {"\\OUT", false, true}, {"C:OUT", false, true},
        {"OUT:x", false, true},         {".", false, true},     {"..", false, true},
        {"", false, true},              {"1234567890123", false, false},
        {"\x81/b", false, true},        {"\x81:b", false, true},
        {KANA_SO, true, true},          {"\x95\x5c", true, true},
        {"\x83\x5c\x83\x5c", true, true},
    };
    for (const TestProgram& p : unpackers()) {
        for (const Case& c : cases) {
            if (heading_lines(p.format) > 0 && !c.fits_prs) {
                continue;
            }
            ScratchDir root;
            const std::string cwd = root.file("cwd");
            // Directories that a slash would reach if it were let through.
            fs::create_directories(native_path(cwd + "/a"));
            fs::create_directories(native_path(cwd + "/\x81"));
            const std::map<std::string, Bytes> before = list_files(cwd);
            ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive_of(p.format, {{c.name, data}})));
            const RunResult r = run_on(p.exe, cwd, root.file("ARCHIVE"));
            const std::string what = std::string(p.name) + " " + hex(to_bytes(c.name));
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            std::map<std::string, Bytes> want = before;
            if (c.kept) {
                want[c.name] = data;
            }
            EXPECT_EQ(list_files(cwd), want) << what;
            for (const auto& [name, content] : before) {
                EXPECT_TRUE(fs::is_empty(native_path(cwd + "/" + name))) << what;
            }
            EXPECT_EQ(list_files(root.path()).size(), 2U) << what;
        }
    }
}

TEST(Hardening, SamplesThroughAPipeOrAFifoGiveWhatTheFileGives) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    for (const TestProgram& p : unpackers()) {
        const Extracted from_file = extract(p.exe, sample_of(p.format));
        ASSERT_EQ(from_file.run.status, 0) << p.name;
        const std::string what = p.name;
        expect_same_run(extract_from_pipe(p.exe, sample_of(p.format)), from_file, what + " pipe");
        expect_same_run(extract_from_fifo(p.exe, sample_of(p.format)), from_file, what + " FIFO");
    }
}
