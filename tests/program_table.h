// The four programs under test in one table, and for each format what its
// unpacker prints and the archive of a list of members, so that a test
// written once runs over both formats.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/archive_builder.h"

enum class TestFormat { MDT, PRS };

struct TestProgram {
    const char* name;  // "mdtunpack"
    std::string exe;
    TestFormat format;
    // Arguments before the archive: mdtprs's "extract --names=raw ...".
    std::vector<std::string> lead = {};
    // The unpackers' listing and Shift-JIS messages; mdtprs prints no
    // listing while extracting and says its own messages.
    bool unpacker_texts = true;
};

// mdtunpack, prsunpack, mdtpack, prspack.
const std::vector<TestProgram>& all_programs();
// The two unpackers, MDT first; the two packers, MDT first.
std::vector<TestProgram> unpackers();
std::vector<TestProgram> packer_programs();
// What writes member files by the unpackers' rules: the two unpackers, then
// mdtprs extract for each format, with the unpackers' names (--names=raw).
std::vector<TestProgram> extractors();
// `p`'s argument vector for the archive `path` (argv[0] the program).
std::vector<std::string> argv_of(const TestProgram& p, const std::string& path);
// The status of a run that wrote every member, where one name was refused:
// the unpackers pass such a name over silently, mdtprs with a notice.
int status_with_refused_name(const TestProgram& p);

using Members = std::vector<std::pair<std::string, Bytes>>;

// An archive of `members` in order: MDT members each coded shortest; PRS
// entries with the name split after at most 8 bytes of stem (so that the
// unpacker builds the name back) and records from the end of the directory.
Bytes archive_of(TestFormat format, const Members& members);

// The unpackers' listing lines, as each prints them.
std::string mdt_listing_line(const std::string& name, long packed, long unpacked);
std::string prs_listing_line(const std::string& name, long length, unsigned long long offset);

// The lines an unpacker prints for `members` (as archive_of lays them out):
// for PRS the entry count, then a line per member; the first `count`
// members only when `count` is given.
std::string listing_of(TestFormat format, const Members& members, size_t count = SIZE_MAX);
