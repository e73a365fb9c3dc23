// Each format's clean test, its members as the model holds them and
// identify's answer, over the same fixtures: the test says clean exactly
// where identify names the format, with the same fault at the same member;
// the survey and the pull hold each member alike, and the pull's data ends
// meet the next member's place.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_model.h"
#include "archive/identify.h"
#include "archive/member_pull.h"
#include "io/archive_reader.h"
#include "io/member_name.h"
#include "io/survey_size.h"
#include "mdt/mdt_survey.h"
#include "prs/prs_survey.h"
#include "tests/archive_builder.h"
#include "tests/program_table.h"
#include "tests/test_support.h"

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff)});

struct Identified {
    ArchiveSurvey survey;
    ArchiveFormat format = ArchiveFormat::UNKNOWN;
};

Identified identified(const std::string& path) {
    Identified id;
    std::vector<uint8_t> buf(4096);
    ArchiveReader r;
    // A gtest ASSERT can only be used in a void function, hence EXPECT. The call must return true
    // for files of no known format as well; those show as UNKNOWN in the format.
    EXPECT_TRUE(identify_archive(path.c_str(), r, buf.data(), buf.size(), id.survey, id.format));
    return id;
}

// The survey's members and the pull's, from the same file: the same records,
// each data end where the next member begins, the last's where the members end.
void expect_members_alike(const std::string& path, ArchiveFormat format, int64_t members_end) {
    std::vector<uint8_t> buf(4096);
    ArchiveReader surveyed;
    ArchiveSurvey s;
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(survey_archive(path.c_str(), format, surveyed, buf.data(), buf.size(), s));
    std::vector<uint8_t> pull_buf(4096);
    ArchiveReader r;
    ASSERT_TRUE(reader_open(r, path.c_str(), pull_buf.data(), pull_buf.size(), StepBack::ONE_BYTE));
    MemberPull p;
    ASSERT_EQ(pull_start(p, format, r), PullStart::OK);
    SurveyMember m;
    size_t i = 0;
    // -1 means that no member has been pulled yet, so the first has no earlier end to meet. It
    // stays -1 if none comes, so an archive without members needs a negative members_end.
    int64_t end = -1;
    while (pull_next(p, m)) {
        // Guards the index below against a pull that gives more members than the survey; one that
        // gives fewer shows in the count after the loop.
        ASSERT_LT(i, s.members.size());
        const SurveyMember& want = s.members[i];
        EXPECT_EQ(m.index, want.index) << i;
        EXPECT_EQ(std::string(m.name), std::string(want.name)) << i;
        EXPECT_EQ(m.offset, want.offset) << i;
        EXPECT_EQ(m.packed, want.packed) << i;
        EXPECT_EQ(m.unpacked, want.unpacked) << i;
        if (end >= 0) {
            EXPECT_EQ(m.offset, end) << "member " << i << " begins where the one before ends";
        }
        end = pull_data_end(p, m);
        ++i;
    }
    EXPECT_EQ(i, s.members.size());
    if (members_end >= 0) {
        EXPECT_EQ(end, members_end);
    }
}

// The expected fault is given twice, once in the MDT check's terms and once in the survey's.
// fault_member is 0 for the first member and also where there is no fault.
struct MdtCase {
    const char* what;
    Bytes bytes;
    MdtArchiveFault fault;
    SurveyFault survey_fault;
    uint32_t fault_member;
    int64_t tail;
};

}  // namespace

TEST(ArchiveModel, MdtCleanTestAgreesWithIdentifyAndTheMembersWithThePull) {
    const Bytes clean = archive_of(TestFormat::MDT, {{"A.TXT", TEXT}, {"B.BIN", RUNS}});
    // Members count from 0, so NEG is 1 in both negative cases. After a negative packed length the
    // walk has no next place to go, and the 40 bytes behind that header are the tail, though
    // another header would fit in them. With a packed length of 0 the next header follows at once,
    // and NEG2 must not replace the fault found at NEG. BIG claims 4000 bytes and has none. The
    // 4096 zeros divide evenly by 32 and leave no tail.
    const std::vector<MdtCase> cases = {
        {"clean", clean, MdtArchiveFault::NONE, SurveyFault::NONE, 0, 0},
        {"a tail shorter than a header", concat({clean, Bytes(31, 0)}), MdtArchiveFault::NONE,
         SurveyFault::NONE, 0, 31},
        {"a negative packed length",
         concat({mdt_member("A", TEXT), mdt_header("NEG", -4, 3), Bytes(40, 0)}),
         MdtArchiveFault::NEGATIVE_LENGTH, SurveyFault::NEGATIVE_LENGTH, 1, 40},
        // The walk goes on past it: the first negative member is the one named.
        {"a negative unpacked length, then more",
         concat({mdt_member("A", TEXT), mdt_header("NEG", 0, -3), mdt_header("NEG2", 0, -1),
                 mdt_member("B", TEXT)}),
         MdtArchiveFault::NEGATIVE_LENGTH, SurveyFault::NEGATIVE_LENGTH, 1, 0},
        {"the last member past the end", concat({mdt_member("A", TEXT), mdt_header("BIG", 4000, 3)}),
         MdtArchiveFault::PAST_END, SurveyFault::PAST_END, 1, 0},
        {"no name the unpacker creates", archive_of(TestFormat::MDT, {{"..", TEXT}, {"a/b", TEXT}}),
         MdtArchiveFault::NO_MEMBER, SurveyFault::NO_MEMBER, 0, 0},
        {"empty", {}, MdtArchiveFault::NO_MEMBER, SurveyFault::NO_MEMBER, 0, 0},
        {"zeros", Bytes(4096, 0), MdtArchiveFault::NO_MEMBER, SurveyFault::NO_MEMBER, 0, 0},
    };
    ScratchDir dir;
    for (const MdtCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("a.mdt");
        // The cases share one path; opening it for writing empties it, so nothing of a longer
        // earlier case remains.
        ASSERT_TRUE(write_file(path, c.bytes));

        std::vector<uint8_t> buf(4096);
        ArchiveReader r;
        ASSERT_TRUE(reader_open(r, path.c_str(), buf.data(), buf.size(), StepBack::ONE_BYTE));
        MdtCursor cursor = mdt_cursor(r);
        MdtCheck check;
        MdtMember m;
        // Each step fills m and moves the cursor on, and the check gathers what it sees, including
        // whether the name is one to create. The clean test comes after the walk because it also
        // takes the cursor as the walk left it.
        while (mdt_next_member(cursor, m)) {
            mdt_check_member(check, m, member_field_allowed(m.header.name));
        }
        const bool clean_archive = mdt_archive_clean(check, cursor, survey_size(r));
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.fault_member, c.fault_member);
        EXPECT_EQ(check.tail, c.tail);

        const Identified id = identified(path);
        // A refused file gets the format UNKNOWN, yet its survey must still tell why: the negative
        // packed length is expected with its fault, member 1 and a tail of 40.
        EXPECT_EQ(id.format, clean_archive ? ArchiveFormat::MDT : ArchiveFormat::UNKNOWN);
        EXPECT_EQ(id.survey.fault, c.survey_fault);
        EXPECT_EQ(id.survey.fault_member, c.fault_member);
        EXPECT_EQ(id.survey.tail, c.tail);
        EXPECT_EQ(id.survey.member_count, check.members);

        // In a sound archive the last member ends where the tail begins, so with 31 stray bytes
        // the end is the file size less 31. For a faulty one the end is not asked, but its members
        // are still compared.
        const bool whole = c.fault == MdtArchiveFault::NONE;
        expect_members_alike(path, ArchiveFormat::MDT,
                             whole ? static_cast<int64_t>(c.bytes.size()) - c.tail : -1);
    }
}

namespace {

struct PrsCase {
    const char* what;
    Bytes bytes;
    PrsFault fault;
    SurveyFault survey_fault;
    uint32_t fault_member;  // its entry
    int64_t members_end;    // where the last record ends; -1: not asked
};

}  // namespace

TEST(ArchiveModel, PrsCleanTestAgreesWithIdentifyAndTheMembersWithThePull) {
    const Bytes clean = prs_archive({{"A", "TXT", TEXT}, {"B", "BIN", RUNS}});
    Bytes cut = clean;
    // The clean archive is 80 bytes of header and directory, then records of 3 + 16 and 3 + 1303
    // bytes, 1405 in all. Cut to 1400 it still counts as clean, and the pull must give the last
    // end as 1405, from the entry's length and not from the file's size.
    cut.resize(cut.size() - 5);
    // Entries A, an untagged one (no record) and B; A claims more bytes than
    // there are, so B's record begins past the end.
    const Bytes past = concat({prs_header(3, 16 + 3 * 32), prs_entry("A", "TXT", 500),
                               prs_entry("X", "", 9, "xxx"), prs_entry("B", "BIN", 4),
                               Bytes(3, 0), TEXT});
    // The header promises 40 entries, a directory of 1296 bytes, and the file ends after the first
    // of them, at 48.
    Bytes directory_short = prs_header(40, 16 + 40 * 32);
    append(directory_short, prs_entry("A", "", 3));
    // A negative length counts as no content: the record ends after its 3 filler bytes, at 51,
    // although the file goes on to 56.
    const Bytes negative = concat({prs_header(1, 48), prs_entry("A", "TXT", -5), Bytes(8, 0)});
    const auto size = [](const Bytes& b) { return static_cast<int64_t>(b.size()); };
    const std::vector<PrsCase> cases = {
        {"clean", clean, PrsFault::NONE, SurveyFault::NONE, 0, size(clean)},
        {"the last record cut short", cut, PrsFault::NONE, SurveyFault::NONE, 0, size(clean)},
        {"a record past the end", past, PrsFault::RECORD_PAST_END, SurveyFault::RECORD_PAST_END, 2,
         -1},
        {"a negative length", negative, PrsFault::NONE, SurveyFault::NONE, 0, 48 + 3},
        {"the header alone", prs_header(0, 16), PrsFault::NONE, SurveyFault::NONE, 0, -1},
        {"the directory past the end", directory_short, PrsFault::DIRECTORY_PAST_END,
         SurveyFault::DIRECTORY_PAST_END, 0, -1},
        {"the tag alone", to_bytes("pra"), PrsFault::SHORT_HEADER, SurveyFault::SHORT_HEADER, 0, -1},
        {"a short header", Bytes{'p', 'r', 'a', 0, 0, 0, 2, 0}, PrsFault::SHORT_HEADER,
         SurveyFault::SHORT_HEADER, 0, -1},
    };
    ScratchDir dir;
    for (const PrsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("a.prs");
        ASSERT_TRUE(write_file(path, c.bytes));

        std::vector<uint8_t> buf(4096);
        ArchiveReader r;
        ASSERT_TRUE(reader_open(r, path.c_str(), buf.data(), buf.size(), StepBack::NONE));
        PrsDirectory d;
        // Entries are read only once the header has been. Either way the directory goes to the
        // clean test as far as it was filled, and that test names the fault.
        if (prs_read_header(r, d)) {
            ASSERT_TRUE(prs_read_entries(r, d));
        }
        PrsFaultAt why;
        const bool clean_archive = prs_archive_clean(d, survey_size(r), &why);
        EXPECT_EQ(why.fault, c.fault);
        EXPECT_EQ(why.member, c.fault_member);

        const Identified id = identified(path);
        EXPECT_EQ(id.format, clean_archive ? ArchiveFormat::PRS : ArchiveFormat::UNKNOWN);
        EXPECT_EQ(id.survey.fault, c.survey_fault);
        EXPECT_EQ(id.survey.fault_member, c.fault_member);

        // A record past the end still leaves members that the survey and the pull must agree on.
        // The header and directory faults are left out of this comparison.
        if (c.fault == PrsFault::NONE || c.fault == PrsFault::RECORD_PAST_END) {
            expect_members_alike(path, ArchiveFormat::PRS, c.members_end);
        }
    }
}

// A member whose packed bytes end past 32 bits: the walk cannot pass it, so
// it is stopped only where a header could follow it; short where the file
// ends first. Sparse files, the member's bytes a hole.
TEST(ArchiveModel, MdtWalkThatCannotPassAMemberIsStoppedOnlyWhereAHeaderCouldFollow) {
    // PACKED is 2147483637, still positive in the header's 32-bit field, so this is no negative
    // length. END is 2147483669, 22 past INT32_MAX; PACKED is widened before the sum, which would
    // overflow in 32 bits.
    constexpr int32_t PACKED = INT32_MAX - 10;
    constexpr int64_t END = 32 + int64_t{PACKED};  // past INT32_MAX
    struct Case {
        const char* what;
        int64_t size;
        MdtArchiveFault fault;
        SurveyFault survey_fault;
        int64_t tail;
    };
    const std::vector<Case> cases = {
        {"room for a header after it", END + 32, MdtArchiveFault::WALK_STOPPED,
         SurveyFault::WALK_STOPPED, 32},
        {"less than a header after it", END + 31, MdtArchiveFault::NONE, SurveyFault::NONE, 31},
        {"the file ends inside it", END - 1, MdtArchiveFault::PAST_END, SurveyFault::PAST_END, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = dir.file("big.mdt");
        int64_t allocated = 0;
        // The single byte at size - 1 gives the file its full length without the space between
        // being written. allocated is filled by the call, so it has to be tested after it. Above
        // 64 MiB the file is taken as not sparse, and the skip ends the whole test, later cases
        // included.
        if (!write_sparse_file(path, {{0, mdt_header("A.BIN", PACKED, 5)}, {c.size - 1, Bytes(1, 0)}},
                               allocated) ||
            allocated > (int64_t{64} << 20)) {
            GTEST_SKIP() << "this file system cannot hold a sparse file past 2 GiB here";
        }
        std::vector<uint8_t> buf(4096);
        ArchiveReader r;
        ASSERT_TRUE(reader_open(r, path.c_str(), buf.data(), buf.size(), StepBack::ONE_BYTE));
        MdtCursor cursor = mdt_cursor(r);
        MdtCheck check;
        MdtMember m;
        while (mdt_next_member(cursor, m)) {
            mdt_check_member(check, m, member_field_allowed(m.header.name));
        }
        EXPECT_EQ(mdt_archive_clean(check, cursor, survey_size(r)),
                  c.fault == MdtArchiveFault::NONE);
        EXPECT_EQ(check.fault, c.fault);
        // The member is counted in each case, even where the file ends inside it; last_short is
        // what sets that case apart.
        EXPECT_EQ(check.members, 1U);
        EXPECT_EQ(check.tail, c.tail);
        EXPECT_EQ(check.last_short, c.fault == MdtArchiveFault::PAST_END);

        const Identified id = identified(path);
        EXPECT_EQ(id.format,
                  c.fault == MdtArchiveFault::NONE ? ArchiveFormat::MDT : ArchiveFormat::UNKNOWN);
        EXPECT_EQ(id.survey.fault, c.survey_fault);
        EXPECT_EQ(id.survey.tail, c.tail);
        EXPECT_EQ(id.survey.fault_member, 0U);
    }
}
