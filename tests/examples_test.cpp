// The shipped sample archives are the builder's current output and extract.
#include <gtest/gtest.h>

#include "sample_archives.h"
#include "test_support.h"

TEST(Examples, ShippedSamplesAreCurrentAndExtract) {
    const std::string dir = EXAMPLES_DIR;
    EXPECT_EQ(read_file(dir + "/sample.mdt"), sample_mdt_archive())
        << "run: make_archives samples examples";
    EXPECT_EQ(read_file(dir + "/sample.prs"), sample_prs_archive());
    ScratchDir mdt_out;
    ScratchDir prs_out;
    const RunResult m = run_on(MDTUNPACK_PATH, mdt_out.path(), dir + "/sample.mdt");
    const RunResult p = run_on(PRSUNPACK_PATH, prs_out.path(), dir + "/sample.prs");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(list_files(mdt_out.path()).size(), 4U);
    // Both archives hold the same members.
    EXPECT_EQ(list_files(mdt_out.path()), list_files(prs_out.path()));
}
