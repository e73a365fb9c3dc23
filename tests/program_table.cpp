/*
 * Holds the programs under test as one table of paths, formats and leading arguments, and builds
 * the archives and listing texts that go with them. A caller picks a selection, turns an entry
 * into an argument vector, and compares what was printed with the lines made here. The selections
 * index the table by position, so its order must stay as it is. The archive and listing builders
 * assume the same layout, so a change to one needs the same change to the other.
 */
#include "tests/program_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

const std::vector<TestProgram>& all_programs() {
    static const std::vector<TestProgram> table = {
        {"mdtunpack", MDTUNPACK_PATH, TestFormat::MDT},
        {"prsunpack", PRSUNPACK_PATH, TestFormat::PRS},
        {"mdtpack", MDTPACK_PATH, TestFormat::MDT},
        {"prspack", PRSPACK_PATH, TestFormat::PRS},
    };
    return table;
}

std::vector<TestProgram> unpackers() {
    return {all_programs()[0], all_programs()[1]};
}

std::vector<TestProgram> packer_programs() {
    return {all_programs()[2], all_programs()[3]};
}

std::vector<TestProgram> extractors() {
    std::vector<TestProgram> table = unpackers();
    table.push_back({"mdtprs extract (MDT)", MDTPRS_PATH, TestFormat::MDT,
                     {"extract", "--names=raw", "--format=mdt"}, false});
    table.push_back({"mdtprs extract (PRS)", MDTPRS_PATH, TestFormat::PRS,
                     {"extract", "--names=raw", "--format=prs"}, false});
    return table;
}

std::vector<std::string> argv_of(const TestProgram& p, const std::string& path) {
    std::vector<std::string> argv = {p.exe};
    argv.insert(argv.end(), p.lead.begin(), p.lead.end());
    argv.push_back(path);
    return argv;
}

int status_with_refused_name(const TestProgram& p) {
    return p.unpacker_texts ? 0 : 1;
}

Bytes archive_of(TestFormat format, const Members& members) {
    if (format == TestFormat::MDT) {
        Bytes a;
        for (const auto& [name, content] : members) {
            append(a, mdt_member(name, content));
        }
        return a;
    }
    std::vector<PrsFixtureMember> m;
    for (const auto& [name, content] : members) {
        // README.TXT becomes "README.T" and "XT": the cut goes by length and ignores the dot, and
        // joining the halves gives the name back.
        const size_t stem = std::min<size_t>(name.size(), 8);
        m.push_back({name.substr(0, stem), name.substr(stem), content});
    }
    return prs_archive(m);
}

std::string mdt_listing_line(const std::string& name, long packed, long unpacked) {
    char line[128];
    (void)std::snprintf(line, sizeof line, "%-12s %8ld %8ld \n", name.c_str(), packed, unpacked);
    return line;
}

std::string prs_listing_line(const std::string& name, long length, unsigned long long offset) {
    char line[128];
    (void)std::snprintf(line, sizeof line, "%-12s %8ld offset=%08llx\n", name.c_str(), length,
                        offset);
    return line;
}

std::string listing_of(TestFormat format, const Members& members, size_t count) {
    // The default count is SIZE_MAX, which this cuts down to the number of members.
    const size_t n = std::min(count, members.size());
    std::string s;
    if (format == TestFormat::MDT) {
        for (size_t k = 0; k < n; ++k) {
            const Bytes& content = members[k].second;
            s += mdt_listing_line(members[k].first, static_cast<long>(reference_encode(content).size()),
                                  static_cast<long>(content.size()));
        }
        return s;
    }
    // The heading states all the members even when count asks for fewer lines.
    s = "FILES:" + std::to_string(members.size()) + "\n";
    // A record is three bytes and then the content. With two members the first starts at 16 + 64 =
    // 80, and if it holds 5 bytes the second starts at 88.
    unsigned long long offset = 16 + 32 * members.size();
    for (size_t k = 0; k < n; ++k) {
        s += prs_listing_line(members[k].first, static_cast<long>(members[k].second.size()), offset);
        offset += 3 + members[k].second.size();
    }
    return s;
}
