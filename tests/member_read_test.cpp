// The formats' pull readers driven directly, as a front end would: each
// member's data read into a counting sink gives the length of the file the
// unpacker writes for it, on whole archives and on archives cut short.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "mdt/mdt_reader.h"
#include "prs/prs_reader.h"
#include "tests/program_table.h"
#include "tests/test_support.h"

namespace {

using Counts = std::map<std::string, int64_t>;

// The length of each name's last member, read without writing anything.
Counts counted(TestFormat format, const std::string& path) {
    Counts counts;
    uint8_t in[4096];
    uint8_t room[256];  // smaller than the members: the sink fills many times
    ArchiveReader r;
    EXPECT_TRUE(reader_open(r, path.c_str(), in, sizeof in,
                            format == TestFormat::MDT ? StepBack::ONE_BYTE : StepBack::NONE));
    if (format == TestFormat::MDT) {
        MdtCursor c = mdt_cursor(r);
        MdtMember m;
        while (mdt_next_member(c, m)) {
            ByteSink count = counting_sink(room, sizeof room);
            EXPECT_TRUE(mdt_read_member(r, m.header, count));
            counts[m.header.name] = sink_offset(count);
        }
        return counts;
    }
    PrsDirectory d;
    if (!prs_read_header(r, d) || !prs_read_entries(r, d)) {
        return counts;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        ByteSink count = counting_sink(room, sizeof room);
        EXPECT_TRUE(prs_read_member(r, m, count));
        counts[m.name] = sink_offset(count);
    }
    return counts;
}

}  // namespace

TEST(MemberRead, ACountingSinkGivesTheLengthsTheUnpackerWrites) {
    const Members members = {{"TEXT.TXT", to_bytes("Hello, archive!\n")},
                             {"MIXED.DAT", mixed_content(20000, 3)},
                             {"EMPTY", {}},
                             {"RUN.BIN", Bytes(5000, 0x41)}};
    for (const TestProgram& p : unpackers()) {
        const Bytes whole = archive_of(p.format, members);
        for (const size_t cut : {whole.size(), whole.size() - 1, whole.size() / 2, size_t{40}}) {
            const std::string what = std::string(p.name) + " cut at " + std::to_string(cut);
            ScratchDir dir;
            const Bytes archive(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_TRUE(write_file(dir.file("A"), archive));
            Counts written;
            for (const auto& [name, bytes] : extract(p.exe, archive).files) {
                written[name] = static_cast<int64_t>(bytes.size());
            }
            EXPECT_EQ(counted(p.format, dir.file("A")), written) << what;
        }
    }
}
