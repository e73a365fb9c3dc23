// The shipped sample archives are the builder's current output and extract.
#include <gtest/gtest.h>

#include "tests/sample_archives.h"
#include "tests/test_support.h"

// The comparison is byte for byte, so a change in what the builder makes fails here until the
// shipped files are made again.
TEST(Examples, ShippedSamplesAreCurrentAndExtract) {
    const std::string dir = EXAMPLES_DIR;
    EXPECT_EQ(read_file(dir + "/sample.mdt"), sample_mdt_archive())
        << "run: make_archives samples examples";
    EXPECT_EQ(read_file(dir + "/sample.prs"), sample_prs_archive());
    // Each program gets its own folder: the members have the same names, and a shared one would
    // hide a file that one program failed to write.
    ScratchDir mdt_out;
    ScratchDir prs_out;
    const RunResult m = run_on(MDTUNPACK_PATH, mdt_out.path(), dir + "/sample.mdt");
    const RunResult p = run_on(PRSUNPACK_PATH, prs_out.path(), dir + "/sample.prs");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(p.status, 0);
    // The count keeps two empty folders from passing as equal below.
    EXPECT_EQ(list_files(mdt_out.path()).size(), 4U);
    // Both archives hold the same members.
    EXPECT_EQ(list_files(mdt_out.path()), list_files(prs_out.path()));
}

TEST(Examples, ConsoleLinesEndInThePlatformsLineEnd) {
    // Windows text streams end each line in CR LF; member files stay exact.
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    const std::string dir = EXAMPLES_DIR;
    ScratchDir out;
    const RunResult listing = run_on(MDTUNPACK_PATH, out.path(), dir + "/sample.mdt");
    const std::string first = "README.TXT         66       66 " + eol;
    EXPECT_EQ(listing.raw_out.substr(0, first.size()), first);
    // The text is 32 + 34 = 66 bytes, as the listing says; a CR added at each line end would make
    // it 68.
    EXPECT_EQ(read_file(out.file("README.TXT")),
              to_bytes("Unpacked from a sample archive.\nEvery byte of this file is exact.\n"));
    const RunResult failure = run_on(PRSUNPACK_PATH, out.path(), "missing.prs");
    EXPECT_EQ(failure.status, 1);
    // The message's last character, its line feed, is swapped for the platform's line end.
    EXPECT_EQ(failure.raw_err, SJIS_CANNOT_OPEN.substr(0, SJIS_CANNOT_OPEN.size() - 1) + eol);
}
