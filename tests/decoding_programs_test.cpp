// Every program that decodes MDT/PAR members, on codes that bring the
// decoder's fast path up to the end of a reader's buffer: what each writes
// is what a byte-at-a-time decoder gives, and under the sanitizer build
// no load goes past the buffer.
#include <gtest/gtest.h>

#include "tests/pack_support.h"

TEST(DecodingPrograms, CodesAtABuffersEdgeDecodeAsDefinedInEveryProgram) {
    const Bytes archive = window_edge_archive();
    const Bytes packed(archive.begin() + 32, archive.end());
    const Bytes want = reference_decode(packed, packed.size(), size_t{4} << 20);
    // Decoded to the end, past the 1 MiB mark.
    ASSERT_EQ(Bytes(want.end() - 4, want.end()), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // Named from the folder each program runs in, so that the row shows it
    // as it is on every system (a Windows path's backslashes are escaped).
    const std::string edge = "EDGE.MDT";
    struct Case {
        const char* what;
        std::string exe;
        std::vector<std::string> args;
        int status;
        std::string out;  // standard output, from its start
    };
    // The member's codes end before its unpacked length: test says so.
    const std::string short_member = edge + "\t0\tA.BIN\tthe coding ends at " +
                                     std::to_string(want.size()) + " of 4194304 bytes\n";
    const std::vector<Case> cases = {
        {"mdtunpack", MDTUNPACK_PATH, {edge}, 0, ""},
        {"mdtprs extract", MDTPRS_PATH, {"extract", edge}, 0, ""},
        {"mdtprs test", MDTPRS_PATH, {"test", edge}, 1, short_member},
        // A rebuild decodes the original's member to compare it with the file.
        {"mdtpack --from", MDTPACK_PATH, {"--from", edge, "NEW.MDT", "files"}, 0, ""},
        {"mdtprs rebuild", MDTPRS_PATH, {"rebuild", edge, "NEW.MDT", "files"}, 0, ""},
    };
    for (const Case& c : cases) {
        ScratchDir cwd;
        ASSERT_TRUE(write_file(cwd.file(edge), archive));
        write_files(cwd.file("files"), {{"A.BIN", want}});
        const RunResult r = run_in(c.exe, cwd.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.what << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.what << r.out;
        if (c.args[0] == edge || c.args[0] == "extract") {
            EXPECT_EQ(read_file(cwd.file("A.BIN")), want) << c.what;
        } else if (c.args[0] != "test") {
            // The folder holds the member as decoded: the original is kept.
            EXPECT_EQ(read_file(cwd.file("NEW.MDT")), archive) << c.what;
        }
    }
}
