// libmdtprs's C API over the tests' own archives: a read callback gives the
// same survey, listing and data as the path; a write callback that fails,
// a file-size limit and a cancel each come back as a status with nothing
// left behind; progress is told as the data is read; every error kind the
// API can reach; two handles at once never meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "tests/archive_builder.h"
#include "tests/exact_piece.h"
#include "tests/library_handle.h"
#include "tests/sample_archives.h"
#include "tests/test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The definition is in library_c_test.c, compiled as C, so without C linkage here the reference
// would be mangled and not link. It returns 0, or 1 to 5 for the step that went wrong.
extern "C" int c_header_use(const char* path);

namespace fs = std::filesystem;

namespace {

// Sixteen bytes, so it comes in one piece of a read and stays far below the 100000-byte file limit
// that the write-failure tests set.
const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes BIG = mixed_content(300000, 7);       // several pieces of the data walk
const Bytes STORED = mixed_content(200000, 11);   // a kernel copy's stretch, in PRS

// A duplicate, a refused name, a name with no reading, one that is the
// UTF-8 of another's reading, and a tail.
Bytes odd_mdt() {
    // The tests name these members by position: 0 and 2 are the two A.TXT, 1 is B.BIN, 3 the
    // refused name, 4 the name whose reading is U+3000, 5 that reading's UTF-8 bytes, 6 the name
    // with no reading. New members belong after these, or the indexes in the tests shift.
    return concat({mdt_member("A.TXT", TEXT), mdt_member("B.BIN", BIG), mdt_member("A.TXT", BIG),
                   mdt_member("../X", TEXT), mdt_member("\x81\x40.TXT", TEXT),
                   mdt_member("\xe3\x80\x80.TXT", TEXT), mdt_member("\xff.TXT", TEXT),
                   to_bytes("tail")});
}

// The same for extraction: where names are given to the system as code
// page 932 (Windows), without the two names it has no form of.
Bytes odd_mdt_to_extract() {
    if (POSIX_FIXTURES) {
        return odd_mdt();
    }
    // The first five members stand in the same order as in odd_mdt(), so an index or notice
    // expected of one fixture holds for the other.
    return concat({mdt_member("A.TXT", TEXT), mdt_member("B.BIN", BIG), mdt_member("A.TXT", BIG),
                   mdt_member("../X", TEXT), mdt_member("\x81\x40.TXT", TEXT)});
}

Bytes stored_prs() {
    // The STORED member is second, which is why TwoHandlesNeverMeet steps twice before it reads.
    // ONE.TXT comes twice, first with TEXT and last with BIG, so this archive has a duplicate name
    // too.
    return prs_archive({{"ONE", ".TXT", TEXT}, {"BIG", ".BIN", STORED}, {"ONE", ".TXT", BIG}});
}

struct Fixture {
    const char* what;
    Bytes bytes;
};

// Built anew on each call. Between them the four cover both formats, each once from the shared
// samples and once with the names or sizes the samples may not reach.
std::vector<Fixture> fixtures() {
    return {{"sample MDT", sample_mdt_archive()},
            {"sample PRS", sample_prs_archive()},
            {"odd MDT", odd_mdt()},
            {"stored PRS", stored_prs()}};
}

// The caller's bytes: an allocation of exactly the archive's size, given
// out at most `piece` bytes a call.
struct Source {
    // A piece size of 0 sets no cap: each call then gets as much as it asked for, up to the
    // archive's end.
    explicit Source(const Bytes& b, size_t piece_size = 0)
        : bytes(b.data(), b.size()), piece(piece_size) {}
    ExactPiece bytes;
    size_t piece;
    int calls = 0;
    // The check is on where a read would end, not where it starts. With 100 here, a read of 100
    // bytes at offset 0 succeeds and one of 101 bytes fails. A negative value turns failing off.
    int64_t fail_from = -1;  // reads at or past this offset fail
};

// Answers as the library's read callback: the count of bytes given, which may be less than asked,
// 0 at or past the end, and -1 for a failure.
int64_t read_source(void* ctx, int64_t offset, void* buf, size_t len) {
    Source& s = *static_cast<Source*>(ctx);
    ++s.calls;
    if (s.fail_from >= 0 && offset + static_cast<int64_t>(len) > s.fail_from) {
        return -1;
    }
    // The sign is tested first, since a negative offset cast to size_t would become a huge one.
    if (offset < 0 || static_cast<size_t>(offset) >= s.bytes.size()) {
        return 0;
    }
    // Near the end the count shrinks to what is left: of 100 bytes, a read of 10 at offset 96
    // gives 4, and with a piece size of 1 it gives 1.
    size_t n = std::min(len, s.bytes.size() - static_cast<size_t>(offset));
    if (s.piece > 0) {
        n = std::min(n, s.piece);
    }
    std::memcpy(buf, s.bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

// Holds its own copies of the name and the reading, so rows can still be compared after the walk
// has moved on or the handle is freed, as seen_from_path() needs.
struct Row {
    uint32_t index;
    std::string name;
    std::string utf8;
    // Kept beside utf8 because a member with no reading and one with an empty reading would both
    // show as an empty string there.
    bool has_reading;
    int64_t offset;
    int32_t packed;
    int32_t unpacked;
    unsigned flags;
    // For a member that replaces one of the same name in the data walk, the index of that earlier
    // member: 0 for the second A.TXT of odd_mdt().
    int64_t earlier;
    // Compares all nine fields. A field added to Row must be added here as well, or a difference
    // in it between path and callback goes unseen.
    bool operator==(const Row& o) const {
        return index == o.index && name == o.name && utf8 == o.utf8 &&
               has_reading == o.has_reading && offset == o.offset && packed == o.packed &&
               unpacked == o.unpacked && flags == o.flags && earlier == o.earlier;
    }
};

// The name is taken by its length, as raw bytes. The reading may be null, and is then stored as an
// empty string with has_reading false.
Row row_of(const mdtprs_member& m) {
    return Row{m.index,
               std::string(reinterpret_cast<const char*>(m.name), m.name_len),
               m.utf8 != nullptr ? std::string(m.utf8, m.utf8_len) : "",
               m.utf8 != nullptr,
               m.offset,
               m.packed,
               m.unpacked,
               m.flags,
               m.earlier};
}

void add_row(void* ctx, const mdtprs_member* m) {
    static_cast<std::vector<Row>*>(ctx)->push_back(row_of(*m));
}

// Adds to what the buffer already holds, so a caller wanting one member's data must pass an empty
// one. The 1 returned asks for the next piece; 0 would stop the read as a write failure.
int append_bytes(void* ctx, const void* data, size_t len) {
    auto& to = *static_cast<Bytes*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    to.insert(to.end(), p, p + len);
    return 1;
}

// What a handle makes of an archive: the survey, the listing, and each
// member of the data walk with its data.
struct Seen {
    // The starting values are ones a good open would not leave, so a failed survey also shows as a
    // difference in format or size.
    mdtprs_format format = MDTPRS_FORMAT_UNKNOWN;
    int64_t size = 0;
    uint32_t members = 0;
    int64_t tail = 0;
    std::string note;
    std::vector<Row> listing;
    std::vector<Row> walk;
    std::vector<Bytes> data;
    // Runs parallel to walk and data: entry i of each belongs to the same step of the data walk.
    std::vector<mdtprs_data> got;
};

// Takes the open as a callable, so that a path and a read callback go through exactly the same
// steps. It opens the handle twice, first for the survey and listing, then for the walk. The
// checks are EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Seen seen_by(mdtprs_archive* h, const std::function<mdtprs_status(unsigned)>& open) {
    Seen s;
    EXPECT_EQ(open(MDTPRS_OPEN_LISTING), MDTPRS_OK) << mdtprs_error_text(h);
    mdtprs_info info{};
    EXPECT_EQ(mdtprs_get_info(h, &info), MDTPRS_OK);
    s.format = info.format;
    s.size = info.size;
    s.members = info.member_count;
    s.tail = info.tail;
    s.note = info.note;
    EXPECT_EQ(mdtprs_list(h, add_row, &s.listing), MDTPRS_OK) << mdtprs_error_text(h);
    // The same handle is opened again, which starts the walk from the first member and also tests
    // that a used handle can be reopened.
    EXPECT_EQ(open(MDTPRS_OPEN_DATA), MDTPRS_OK) << mdtprs_error_text(h);
    mdtprs_member m{};
    mdtprs_status st = MDTPRS_OK;
    while ((st = mdtprs_next_member(h, &m)) == MDTPRS_OK) {
        s.walk.push_back(row_of(m));
        // A new buffer for each member, since append_bytes only ever adds to the end.
        Bytes data;
        mdtprs_data got{};
        EXPECT_EQ(mdtprs_read_data(h, append_bytes, &data, &got), MDTPRS_OK);
        s.data.push_back(data);
        s.got.push_back(got);
    }
    // The loop stops at an error as well as at the end; only MDTPRS_END shows that the walk ran
    // through the whole archive.
    EXPECT_EQ(st, MDTPRS_END);
    return s;
}

void expect_same(const Seen& a, const Seen& b, const std::string& what) {
    EXPECT_EQ(a.format, b.format) << what;
    EXPECT_EQ(a.size, b.size) << what;
    EXPECT_EQ(a.members, b.members) << what;
    EXPECT_EQ(a.tail, b.tail) << what;
    EXPECT_EQ(a.note, b.note) << what;
    // Compared as a plain true or false, so that a mismatch reports just the label. EXPECT_EQ
    // would print the contents, up to hundreds of thousands of bytes for the data.
    EXPECT_TRUE(a.listing == b.listing) << what;
    EXPECT_TRUE(a.walk == b.walk) << what;
    EXPECT_TRUE(a.data == b.data) << what;
    // The sizes must agree before the loop indexes both vectors by the same i. A failed ASSERT
    // leaves only this function, and the calling test goes on to its next case.
    ASSERT_EQ(a.got.size(), b.got.size()) << what;
    for (size_t i = 0; i < a.got.size(); ++i) {
        // The C struct has no operator==, so its fields are compared one at a time.
        EXPECT_EQ(a.got[i].got, b.got[i].got) << what << " member " << i;
        EXPECT_EQ(a.got[i].expected, b.got[i].expected) << what << " member " << i;
        EXPECT_EQ(a.got[i].cut, b.got[i].cut) << what << " member " << i;
    }
}

// The handle is freed on return; what comes back holds copies only and does not depend on it.
Seen seen_from_path(const std::string& path) {
    Handle h;
    return seen_by(h.h, [&](unsigned how) {
        return mdtprs_open_path(h.h, path.c_str(), MDTPRS_FORMAT_UNKNOWN, how);
    });
}

}  // namespace

TEST(Library, Version) {
    EXPECT_STREQ(mdtprs_version(), "1.0.0");
    // Puts the three numbers into one: 1.0.0 gives 1 * 10000 + 0 * 100 + 0 = 10000, where 1.2.3
    // would give 10203. A version change means editing both expectations here and the string
    // compared in library_c_test.c.
    EXPECT_EQ(MDTPRS_VERSION_MAJOR * 10000 + MDTPRS_VERSION_MINOR * 100 + MDTPRS_VERSION_PATCH,
              10000);
}

// The caller's bytes, given whole or a few bytes a call, read as the file.
TEST(Library, ReadCallbackReadsAsThePath) {
    for (const Fixture& f : fixtures()) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("a"), f.bytes));
        // The path's result is the reference; each piece size below is compared with it.
        const Seen by_path = seen_from_path(dir.file("a"));
        ASSERT_FALSE(by_path.walk.empty()) << f.what;
        // 0 gives each request whole. With 1, any read of more than one byte comes back short, so
        // a reader that takes a short count for the end of the archive would differ from the path.
        // 7 splits fields at uneven places, and 4096 splits only the larger reads.
        for (const size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
            // Declared before the handle, so it is destroyed after it: the handle holds a pointer
            // to it as the callback's context.
            Source src(f.bytes, piece);
            Handle h;
            const Seen by_callback = seen_by(h.h, [&](unsigned how) {
                return mdtprs_open_read(h.h, read_source, &src,
                                        static_cast<int64_t>(f.bytes.size()), "a",
                                        MDTPRS_FORMAT_UNKNOWN, how);
            });
            expect_same(by_callback, by_path, std::string(f.what) + ", pieces of " +
                                                  std::to_string(piece));
        }
    }
}

// The survey's answers and the walk's for the odd archive, as the
// unpacker would write them.
TEST(Library, MembersAndTheirFlags) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), odd_mdt()));
    const Seen s = seen_from_path(dir.file("a"));
    EXPECT_EQ(s.format, MDTPRS_FORMAT_MDT);
    // The four bytes of "tail" after the last member, which are too short to be a header.
    EXPECT_EQ(s.tail, 4);
    EXPECT_EQ(s.note, "a tail of 4 bytes; 1 refused name; 1 duplicate");
    ASSERT_EQ(s.listing.size(), 7u);
    ASSERT_EQ(s.walk.size(), 7u);
    // The two walks flag opposite members of a repeated name. The listing flags the first A.TXT,
    // whose file would not last, while the data walk flags the later one as it arrives. The next
    // lines check both sides of this.
    EXPECT_EQ(s.listing[0].flags, MDTPRS_MEMBER_DUPLICATE);  // replaced by member 2
    EXPECT_EQ(s.walk[0].flags, 0u);
    EXPECT_EQ(s.walk[2].flags, MDTPRS_MEMBER_DUPLICATE);     // replaces member 0
    EXPECT_EQ(s.walk[2].earlier, 0);
    // Masked, so that the check holds if other flags are set on the refused name as well.
    EXPECT_EQ(s.listing[3].flags & MDTPRS_MEMBER_REFUSED, MDTPRS_MEMBER_REFUSED);
    // The code page 932 bytes 81 40 read as U+3000, whose UTF-8 is e3 80 80. Member 5 carries
    // those three bytes as its stored name, which is why it meets this member's reading below.
    EXPECT_EQ(s.listing[4].utf8, "\xe3\x80\x80.TXT");
    EXPECT_EQ(s.listing[4].flags, 0u);
    EXPECT_FALSE(s.listing[5].has_reading);
#if !defined(_WIN32)
    // Two flags at once: the name has no reading, so its bytes are used raw, and those bytes are
    // the same as the reading of member 4.
    EXPECT_EQ(s.listing[5].flags, MDTPRS_MEMBER_RAW_NAME | MDTPRS_MEMBER_MEETS_READING);
#endif
    EXPECT_EQ(s.listing[6].flags, MDTPRS_MEMBER_RAW_NAME);
    EXPECT_EQ(s.data[1], BIG);
    EXPECT_EQ(s.data[2], BIG);
    EXPECT_EQ(s.got[1].got, static_cast<int64_t>(BIG.size()));
    EXPECT_EQ(s.got[1].expected, static_cast<int64_t>(BIG.size()));
}

// A member cut short by the archive's end says so, from a file and from
// a read callback alike.
TEST(Library, CutShortMember) {
    // The header still states the full packed size while the last 100 packed bytes are gone, so
    // the shortage shows only when the data is read, not when the header is.
    Bytes a = mdt_member("A.BIN", BIG);
    a.resize(a.size() - 100);
    for (const bool by_callback : {false, true}) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("a"), a));
        // Made from the shortened bytes and passed with their true size, so the callback reaches
        // its end where the file does.
        Source src(a);
        Handle h;
        const mdtprs_status opened =
            by_callback ? mdtprs_open_read(h.h, read_source, &src, static_cast<int64_t>(a.size()),
                                           nullptr, MDTPRS_FORMAT_MDT, MDTPRS_OPEN_DATA)
                        : mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_MDT,
                                           MDTPRS_OPEN_DATA);
        ASSERT_EQ(opened, MDTPRS_OK);
        mdtprs_member m{};
        ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);
        mdtprs_data got{};
        // With no write callback the data is read and counted but handed to nobody. A cut member
        // still answers MDTPRS_OK; the shortage is told through got.
        ASSERT_EQ(mdtprs_read_data(h.h, nullptr, nullptr, &got), MDTPRS_OK);
        EXPECT_EQ(got.cut, 1);
        EXPECT_LT(got.got, got.expected);
        EXPECT_EQ(got.expected, static_cast<int64_t>(BIG.size()));
    }
}

namespace {

// Counts its calls, the refused one included. With fail_at 1 the first piece is taken (0 < 1) and
// the second refused (1 < 1 is false), which leaves pieces_taken at 2. With fail_at 0 the very
// first piece is refused.
struct FailingWrite {
    size_t pieces_taken = 0;
    size_t fail_at = 1;  // the piece that fails
};

int fail_midway(void* ctx, const void* /*data*/, size_t /*len*/) {
    FailingWrite& w = *static_cast<FailingWrite*>(ctx);
    return w.pieces_taken++ < w.fail_at ? 1 : 0;
}

}  // namespace

// The write callback stops the reading at its first refusal: a write
// failure on the handle, naming the member.
TEST(Library, WriteCallbackFailingMidway) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), odd_mdt()));
    Handle h;
    ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN, 0), MDTPRS_OK);
    mdtprs_member m{};
    ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);
    ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);  // B.BIN, many pieces
    FailingWrite w;
    mdtprs_data got{};
    EXPECT_EQ(mdtprs_read_data(h.h, fail_midway, &w, &got), MDTPRS_WRITE_FAILED);
    EXPECT_EQ(w.pieces_taken, 2u);  // one taken, the next refused, none after
    // got is filled in on failure as well, and tells less than the whole member.
    EXPECT_LT(got.got, static_cast<int64_t>(BIG.size()));
    EXPECT_EQ(mdtprs_error_code(h.h), MDTPRS_E_WRITE);
    EXPECT_EQ(mdtprs_error_member(h.h), 1);
    EXPECT_STREQ(mdtprs_error_member_name(h.h), "B.BIN");
    EXPECT_STREQ(mdtprs_error_path(h.h), dir.file("a").c_str());
    // The walk goes on past the failed member.
    ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);
    // The failed read leaves the walk usable: the next step lands on the second A.TXT, index 2,
    // not on the rest of B.BIN.
    EXPECT_EQ(m.index, 2u);
}

#if !defined(_WIN32)
// A member file the file-size limit stops is never named: the folder holds
// the members before it, whole, and nothing of it.
TEST(Library, FileSizeLimitLeavesNoPartOfAMember) {
    // The limit falls on the middle member, so the test can see that the one before is kept whole
    // and the one after is never started.
    const Bytes archive = concat({mdt_member("A.TXT", TEXT), mdt_member("B.BIN", BIG),
                                  mdt_member("C.TXT", TEXT)});
    for (const bool by_callback : {false, true}) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("a"), archive));
        fs::create_directory(dir.file("out"));
        // The limit is set in a child because it holds for the whole process: a lowered hard limit
        // could not in general be raised again for the tests that follow.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)std::signal(SIGXFSZ, SIG_IGN);
            // 100000 bytes for any one file: TEXT passes with 16 and BIG, at 300000, fails midway.
            // SIGXFSZ is ignored above because its default action ends the process; ignored, the
            // write fails with EFBIG instead.
            const rlimit limit{100000, 100000};
            (void)setrlimit(RLIMIT_FSIZE, &limit);
            // Ends the child by signal if it hangs, so that waitpid in the parent returns and
            // WIFEXITED reports the failure.
            alarm(60);
            Source src(archive);
            // A bare handle is enough here: the child leaves by _exit, which runs no destructors.
            mdtprs_archive* h = mdtprs_new();
            const mdtprs_status opened =
                by_callback
                    ? mdtprs_open_read(h, read_source, &src, static_cast<int64_t>(archive.size()),
                                       "a", MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_NO_DUPLICATES)
                    : mdtprs_open_path(h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN,
                                       MDTPRS_OPEN_NO_DUPLICATES);
            mdtprs_extract_options o{};
            // A named string, since the options hold only its pointer and it has to live through
            // the extraction.
            const std::string out = dir.file("out");
            o.folder = out.c_str();
            const mdtprs_status s = opened == MDTPRS_OK ? mdtprs_extract(h, &o) : opened;
            // Checks the whole report in the child: the status, the error kind, the system's
            // EFBIG, and member 1, B.BIN, as the one that failed.
            const bool right = s == MDTPRS_WRITE_FAILED && mdtprs_error_code(h) == MDTPRS_E_WRITE &&
                               mdtprs_error_system(h) == EFBIG && mdtprs_error_member(h) == 1;
            // Leaves without running exit handlers or flushing standard output copied from the
            // parent. A wrong result comes out as 10 plus the status, so the parent's message
            // shows what the library answered.
            _exit(right ? 0 : 10 + static_cast<int>(s));
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        // The exit status has a meaning only if the child exited by itself; one ended by the alarm
        // fails here.
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << (by_callback ? "callback" : "path");
        const std::map<std::string, Bytes> files = list_files(dir.file("out"));
        // Exactly one file: B.BIN left neither a part nor a temporary file, and C.TXT was not
        // reached.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->first, "A.TXT");
        EXPECT_EQ(files.begin()->second, TEXT);
    }
}
#else
// Keeps the test's name on Windows, where it is reported as skipped instead of vanishing from the
// list.
TEST(Library, FileSizeLimitLeavesNoPartOfAMember) {
    GTEST_SKIP() << "needs RLIMIT_FSIZE in a forked child (POSIX)";
}
#endif

namespace {

// Records the progress calls and can cancel from inside one. It needs the handle for that, since
// the callback is given only its context.
struct Progress {
    mdtprs_archive* h = nullptr;
    std::vector<int64_t> done;
    int64_t total = -1;
    size_t cancel_after = 0;  // 0: never
};

void on_progress(void* ctx, int64_t done, int64_t total) {
    Progress& p = *static_cast<Progress*>(ctx);
    p.done.push_back(done);
    p.total = total;
    // An exact match on the count, so it cancels once in a run. Clearing done makes it ready to
    // cancel again, which CancelBetweenPieces uses.
    if (p.cancel_after > 0 && p.done.size() == p.cancel_after) {
        mdtprs_cancel(p.h);
    }
}

}  // namespace

// Progress is told piece by piece, where the reading has come to, of the
// archive's size.
TEST(Library, ProgressCalls) {
    const Bytes archive = concat({mdt_member("A.TXT", TEXT), mdt_member("B.BIN", BIG)});
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), archive));
    Handle h;
    Progress p{h.h, {}, -1, 0};
    // Set before the open and still in force after it; the tests that reopen a handle depend on
    // this.
    ASSERT_EQ(mdtprs_set_progress(h.h, on_progress, &p), MDTPRS_OK);
    ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN, 0), MDTPRS_OK);
    mdtprs_member m{};
    while (mdtprs_next_member(h.h, &m) == MDTPRS_OK) {
        ASSERT_EQ(mdtprs_read_data(h.h, nullptr, nullptr, nullptr), MDTPRS_OK);
    }
    ASSERT_GE(p.done.size(), 3u);  // BIG alone takes more than one piece
    EXPECT_EQ(p.total, static_cast<int64_t>(archive.size()));
    // Sorted allows equal neighbours: progress may stand still between two calls but may not go
    // back.
    EXPECT_TRUE(std::is_sorted(p.done.begin(), p.done.end()));
    // Reading an archive tells no opening 0, unlike a create or a rebuild, whose first call is 0.
    EXPECT_GT(p.done.front(), 0);
    EXPECT_EQ(p.done.back(), static_cast<int64_t>(archive.size()));
}

// A cancel between pieces stops the read and the extraction there: the
// member being written is never named.
TEST(Library, CancelBetweenPieces) {
    const Bytes archive = concat({mdt_member("A.TXT", TEXT), mdt_member("B.BIN", BIG),
                                  mdt_member("C.TXT", TEXT)});
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), archive));
    {
        Handle h;
        Progress p{h.h, {}, -1, 1};
        ASSERT_EQ(mdtprs_set_progress(h.h, on_progress, &p), MDTPRS_OK);
        ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN, 0),
                  MDTPRS_OK);
        mdtprs_member m{};
        // A.TXT is stepped over without reading its data. The check for a single progress call
        // below counts on that telling no progress.
        ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);
        ASSERT_EQ(mdtprs_next_member(h.h, &m), MDTPRS_OK);
        Bytes data;
        mdtprs_data got{};
        EXPECT_EQ(mdtprs_read_data(h.h, append_bytes, &data, &got), MDTPRS_CANCELLED);
        EXPECT_EQ(mdtprs_error_code(h.h), MDTPRS_E_CANCELLED);
        EXPECT_EQ(p.done.size(), 1u);  // no piece after the cancel
        EXPECT_LT(data.size(), BIG.size());
        // A new open clears the cancel.
        p.done.clear();
        // The open clears the cancel. With done emptied, the callback's count reaches 1 again at
        // the next piece, so the read below is cancelled anew and not by what was left over.
        ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN, 0),
                  MDTPRS_OK);
        EXPECT_EQ(mdtprs_read_member(h.h, 1, append_bytes, &data, nullptr), MDTPRS_CANCELLED)
            << "the progress callback cancels again at its first call";
    }
    // Cancelled at the first call, A.TXT is still being written and nothing is named. Cancelled at
    // the second, A.TXT is finished and B.BIN has only begun, which leaves one file.
    for (const size_t cancel_after : {size_t{1}, size_t{2}}) {
        // Starts each round with no folder, so files of the round before cannot be counted. When
        // there is none yet, remove_all does nothing.
        fs::remove_all(dir.file("out"));
        Handle h;
        Progress p{h.h, {}, -1, cancel_after};
        ASSERT_EQ(mdtprs_set_progress(h.h, on_progress, &p), MDTPRS_OK);
        ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN,
                                   MDTPRS_OPEN_NO_DUPLICATES),
                  MDTPRS_OK);
        mdtprs_extract_options o{};
        const std::string out = dir.file("out");
        o.folder = out.c_str();
        EXPECT_EQ(mdtprs_extract(h.h, &o), MDTPRS_CANCELLED);
        const std::map<std::string, Bytes> files = list_files(out);
        // A.TXT is whole (one piece); B.BIN was cut off, so nothing of it.
        ASSERT_EQ(files.size(), cancel_after == 1 ? 0u : 1u) << cancel_after;
        if (!files.empty()) {
            EXPECT_EQ(files.begin()->first, "A.TXT");
            EXPECT_EQ(files.begin()->second, TEXT);
        }
    }
}

namespace {

// Copies each notice's kind and name in the order told, so the tests can look at them after the
// extraction.
struct Notices {
    std::vector<std::pair<mdtprs_notice_kind, std::string>> told;
};

void on_notice(void* ctx, const mdtprs_notice* n) {
    static_cast<Notices*>(ctx)->told.emplace_back(n->kind, n->name);
}

// The length test comes first, so the subtraction cannot wrap; it also leaves out a name that is
// ".TXT" alone. The match is on raw bytes and on upper case only.
int only_txt(void* /*ctx*/, const mdtprs_member* m) {
    const std::string name(reinterpret_cast<const char*>(m->name), m->name_len);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".TXT") == 0 ? 1 : 0;
}

}  // namespace

// Extraction by the unpackers' rules: the later member of a name wins, a
// refused name and one that is another's reading are passed over with a
// notice, kept files are told, names as UTF-8 or as bytes.
TEST(Library, ExtractByTheMemberFileRules) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), odd_mdt_to_extract()));
    const std::string out = dir.file("out");
    Handle h;
    Notices n;
    mdtprs_extract_options o{};
    o.folder = out.c_str();
    o.notice = on_notice;
    o.notice_ctx = &n;
    ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN, 0), MDTPRS_OK);
    // REFUSED does not mean that nothing was written: the members that could be extracted are in
    // the folder, as checked below, and the status says that some were passed over.
    EXPECT_EQ(mdtprs_extract(h.h, &o), MDTPRS_REFUSED);
    EXPECT_EQ(mdtprs_error_code(h.h), MDTPRS_E_PASSED_OVER);
    std::map<std::string, Bytes> files = list_files(out);
    // operator[] adds an empty entry for a missing file, so a missing member fails the comparison
    // instead of throwing.
    EXPECT_EQ(files["A.TXT"], BIG);
    EXPECT_EQ(files["B.BIN"], BIG);
    if (POSIX_FIXTURES) {
        EXPECT_EQ(files.count("\xe3\x80\x80.TXT"), 1u);
        EXPECT_EQ(files.count("\xff.TXT"), 1u);
        // Seven members come to four files: the two A.TXT share one, ../X is refused, and the
        // member whose bytes are another's reading is passed over.
        EXPECT_EQ(files.size(), 4u);
        ASSERT_EQ(n.told.size(), 2u);
        EXPECT_EQ(n.told[1].first, MDTPRS_NOTICE_MEETS_READING);
        EXPECT_EQ(n.told[1].second, "\xe3\x80\x80.TXT");
    }
    ASSERT_FALSE(n.told.empty());
    EXPECT_EQ(n.told[0].first, MDTPRS_NOTICE_REFUSED_NAME);
    EXPECT_EQ(n.told[0].second, "../X");

    // Kept, only the .TXT members, into a subfolder, names as bytes.
    n.told.clear();
    // The options are used again with additions: the folder and the notice callback stay as set
    // above, and told was cleared so that only the new notices are looked at.
    o.keep = 1;
    o.raw_names = 1;
    o.select = only_txt;
    o.subfolder = "sub";
    ASSERT_EQ(mdtprs_open_path(h.h, dir.file("a").c_str(), MDTPRS_FORMAT_UNKNOWN,
                               MDTPRS_OPEN_NO_DUPLICATES | MDTPRS_OPEN_FILES),
              MDTPRS_OK);
    // Nothing is passed over this time: the filter leaves out ../X before its name matters, and
    // raw names keep members 4 and 5 apart.
    EXPECT_EQ(mdtprs_extract(h.h, &o), MDTPRS_OK);  // a file kept as asked is no fault
    files = list_files(out + "/sub");
    // The subfolder is new, so the first A.TXT is written there. The later one, with BIG, finds
    // the file present and is held back by keep, the reverse of the first run.
    EXPECT_EQ(files["A.TXT"], TEXT) << "kept: the first A.TXT stays";
    EXPECT_EQ(files.count("B.BIN"), 0u);
    if (POSIX_FIXTURES) {
        // Named by their stored bytes, 81 40 and e3 80 80 are two different names, so both files
        // exist where the run by readings could write only one.
        EXPECT_EQ(files.count("\x81\x40.TXT"), 1u);
        EXPECT_EQ(files.count("\xe3\x80\x80.TXT"), 1u);
    }
    ASSERT_FALSE(n.told.empty());
    EXPECT_EQ(n.told.back().first, MDTPRS_NOTICE_KEPT);
    EXPECT_EQ(n.told.back().second, "A.TXT");
}

// Every error kind a caller can meet, each on the handle with its text
// and what it concerns.
TEST(Library, EveryErrorKind) {
    ScratchDir dir;
    const Bytes mdt = odd_mdt_to_extract();
    ASSERT_TRUE(write_file(dir.file("a.mdt"), mdt));
    ASSERT_TRUE(write_file(dir.file("a.prs"), stored_prs()));
    ASSERT_TRUE(write_file(dir.file("junk"), to_bytes("no archive at all")));
    // Each case makes one error on a handle of its own. The call may open the archive first and
    // ignore that status; only what it returns, and what the handle says afterwards, is checked.
    struct Case {
        const char* what;
        std::function<mdtprs_status(mdtprs_archive*)> call;
        mdtprs_status status;
        mdtprs_error code;
        // Only the start is compared, because several texts go on with the system's own message,
        // which differs between systems.
        const char* text;  // its start
        bool posix_only = false;
    };
    const std::string a_mdt = dir.file("a.mdt");
    const std::string a_prs = dir.file("a.prs");
    const auto open_data = [&](mdtprs_archive* h, const std::string& p) {
        return mdtprs_open_path(h, p.c_str(), MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_DATA);
    };
    const std::vector<Case> cases = {
        {"a null path",
         [](mdtprs_archive* h) { return mdtprs_open_path(h, nullptr, MDTPRS_FORMAT_UNKNOWN, 0); },
         MDTPRS_REFUSED, MDTPRS_E_ARGUMENT, "no path"},
        {"a read before any member",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_mdt);
             // The archive is open, but no mdtprs_next_member came before, so there is no current
             // member to read.
             return mdtprs_read_data(h, nullptr, nullptr, nullptr);
         },
         MDTPRS_REFUSED, MDTPRS_E_ARGUMENT, "no member to read"},
        {"a missing file",
         [&](mdtprs_archive* h) { return open_data(h, dir.file("missing")); }, MDTPRS_REFUSED,
         MDTPRS_E_CANNOT_OPEN, "cannot be opened"},
        {"a read callback that fails",
         [&](mdtprs_archive* h) {
             // Static because the handle keeps a pointer to it and is freed only after this
             // function has returned.
             static Source src(mdt);
             // Reads ending within the first 100 bytes still succeed, so the failure meets an
             // archive already partly read.
             src.fail_from = 100;
             return mdtprs_open_read(h, read_source, &src, static_cast<int64_t>(mdt.size()), "cb",
                                     MDTPRS_FORMAT_UNKNOWN, 0);
         },
         MDTPRS_REFUSED, MDTPRS_E_CANNOT_READ, "cannot be read"},
        {"no archive", [&](mdtprs_archive* h) { return open_data(h, dir.file("junk")); },
         MDTPRS_REFUSED, MDTPRS_E_NOT_ARCHIVE, "not an MDT or PRS archive: not PRS"},
        {"MDT given as PRS",
         [&](mdtprs_archive* h) {
             // The open's own status is ignored: this case takes its status and error from the
             // first step of the walk.
             mdtprs_member m{};
             (void)mdtprs_open_path(h, a_mdt.c_str(), MDTPRS_FORMAT_PRS, 0);
             return mdtprs_next_member(h, &m);
         },
         MDTPRS_REFUSED, MDTPRS_E_NOT_PRS, "not a PRS archive"},
        {"MDT from a pipe",
         [&](mdtprs_archive* h) {
#if !defined(_WIN32)
             int fds[2];
             if (pipe(fds) != 0) {
                 // MDTPRS_OK is not what the case expects, so a pipe that cannot be made fails the
                 // test instead of passing unnoticed.
                 return MDTPRS_OK;
             }
             // 64 bytes are enough to recognise the format and few enough for the pipe to hold, so
             // the write does not wait for a reader that comes only later.
             const Bytes head(mdt.begin(), mdt.begin() + 64);
             (void)!write(fds[1], head.data(), head.size());
             // With the write end closed, a reader that uses up the 64 bytes meets the end and
             // does not wait for more.
             close(fds[1]);
             const std::string path = "/dev/fd/" + std::to_string(fds[0]);
             const mdtprs_status s = open_data(h, path);
             // Only now, since the path given to the open stands for this descriptor.
             close(fds[0]);
             return s;
#else
             (void)h;
             return MDTPRS_OK;
#endif
         },
         MDTPRS_REFUSED, MDTPRS_E_MDT_FROM_PIPE, "not a file: an MDT archive", true},
        {"names changed between the walks",
         [&](mdtprs_archive* h) {
             // The second archive has the same sizes and layout as the first and differs only in
             // its names, so the names alone must give the change away. The file is replaced after
             // the open has walked it and before the data walk begins.
             const std::string p = dir.file("changing");
             (void)write_file(p, concat({mdt_member("A", TEXT), mdt_member("B", TEXT)}));
             (void)open_data(h, p);
             (void)write_file(p, concat({mdt_member("C", TEXT), mdt_member("D", TEXT)}));
             mdtprs_member m{};
             return mdtprs_next_member(h, &m);
         },
         MDTPRS_REFUSED, MDTPRS_E_CHANGED, "changed while it was read"},
        {"no such member",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             // stored_prs() has three members, so 9 is past the last index, 2.
             return mdtprs_read_member(h, 9, nullptr, nullptr, nullptr);
         },
         MDTPRS_REFUSED, MDTPRS_E_NO_SUCH_MEMBER, "no such member"},
        {"a folder through a file",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             // junk is an ordinary file, so no folder can be made or entered beneath it.
             const std::string f = dir.file("junk") + "/in";
             mdtprs_extract_options o{};
             o.folder = f.c_str();
             return mdtprs_extract(h, &o);
         },
         MDTPRS_WRITE_FAILED, MDTPRS_E_FOLDER, "cannot be made or entered: "},
        {"a subfolder that is a link",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             fs::create_directory(dir.file("to"));
             std::error_code ec;
             // The form with an error code does not throw where links cannot be made.
             fs::create_directory_symlink(dir.file("to"), dir.file("link"), ec);
             mdtprs_extract_options o{};
             const std::string& p = dir.path();
             o.folder = p.c_str();
             o.subfolder = "link";
             return mdtprs_extract(h, &o);
         },
         MDTPRS_REFUSED, MDTPRS_E_FOLDER_LINK, "a symbolic link: not followed; ", true},
        {"a member's name taken by a folder",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             // A folder stands where the first member's file should go, so that file cannot take
             // its name.
             fs::create_directories(dir.file("taken/ONE.TXT"));
             mdtprs_extract_options o{};
             const std::string p = dir.file("taken");
             o.folder = p.c_str();
             return mdtprs_extract(h, &o);
         },
         MDTPRS_WRITE_FAILED, MDTPRS_E_CREATE, "cannot be created: "},
        {"a write callback that refuses",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             // Refuses the first piece already, so the failure does not depend on how many pieces
             // the member has.
             FailingWrite w{0, 0};
             return mdtprs_read_member(h, 0, fail_midway, &w, nullptr);
         },
         MDTPRS_WRITE_FAILED, MDTPRS_E_WRITE, "cannot be written"},
        {"a cancel before the extraction",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_prs);
             // The cancel has to follow the open, because an open clears it.
             mdtprs_cancel(h);
             mdtprs_extract_options o{};
             const std::string p = dir.file("never");
             o.folder = p.c_str();
             return mdtprs_extract(h, &o);
         },
         MDTPRS_CANCELLED, MDTPRS_E_CANCELLED, "cancelled"},
        {"a member passed over",
         [&](mdtprs_archive* h) {
             (void)open_data(h, a_mdt);
             mdtprs_extract_options o{};
             const std::string p = dir.file("passed");
             o.folder = p.c_str();
             return mdtprs_extract(h, &o);
         },
         MDTPRS_REFUSED, MDTPRS_E_PASSED_OVER, "some members passed over or cut short"},
    };
    for (const Case& c : cases) {
        if (c.posix_only && !POSIX_FIXTURES) {
            std::printf("skipped under Windows (a POSIX fixture): %s\n", c.what);
            continue;
        }
        // A new handle for each case, so an error left by one cannot be taken for the next one's.
        Handle h;
        EXPECT_EQ(c.call(h.h), c.status) << c.what << ": " << mdtprs_error_text(h.h);
        EXPECT_EQ(mdtprs_error_code(h.h), c.code) << c.what;
        // A search limited to position 0 finds the text only at the start, so this asks whether
        // the message begins with it.
        EXPECT_EQ(std::string(mdtprs_error_text(h.h)).rfind(c.text, 0), 0u)
            << c.what << ": " << mdtprs_error_text(h.h);
    }
    // What an error concerns.
    Handle h;
    ASSERT_EQ(mdtprs_open_path(h.h, dir.file("missing").c_str(), MDTPRS_FORMAT_UNKNOWN, 0),
              MDTPRS_REFUSED);
    EXPECT_STREQ(mdtprs_error_path(h.h), dir.file("missing").c_str());
    EXPECT_EQ(mdtprs_error_system(h.h), ENOENT);
    // -1 stands for no member and the name is null: failing to open a file concerns the path
    // alone.
    EXPECT_EQ(mdtprs_error_member(h.h), -1);
    EXPECT_EQ(mdtprs_error_member_name(h.h), nullptr);
    // A null handle is refused, not followed.
    EXPECT_EQ(mdtprs_open_path(nullptr, "x", MDTPRS_FORMAT_UNKNOWN, 0), MDTPRS_REFUSED);
    EXPECT_EQ(mdtprs_error_code(nullptr), MDTPRS_E_ARGUMENT);
}

// Two handles walked in turns, and two threads extracting at once (PRS
// members big enough for the kernel's copy), each get their own archive's
// members whole.
TEST(Library, TwoHandlesNeverMeet) {
    ScratchDir dir;
    const Bytes one = concat({mdt_member("A.BIN", BIG), mdt_member("B.BIN", TEXT)});
    const Bytes two = stored_prs();
    ASSERT_TRUE(write_file(dir.file("one"), one));
    ASSERT_TRUE(write_file(dir.file("two"), two));
    {
        Handle a;
        Handle b;
        ASSERT_EQ(mdtprs_open_path(a.h, dir.file("one").c_str(), MDTPRS_FORMAT_UNKNOWN, 0),
                  MDTPRS_OK);
        ASSERT_EQ(mdtprs_open_path(b.h, dir.file("two").c_str(), MDTPRS_FORMAT_UNKNOWN, 0),
                  MDTPRS_OK);
        mdtprs_member ma{};
        mdtprs_member mb{};
        Bytes da;
        Bytes db;
        // The steps and reads of the two handles are mixed on purpose: state shared between them
        // would show as wrong data. Handle b steps twice to reach the STORED member.
        ASSERT_EQ(mdtprs_next_member(a.h, &ma), MDTPRS_OK);
        ASSERT_EQ(mdtprs_next_member(b.h, &mb), MDTPRS_OK);
        ASSERT_EQ(mdtprs_next_member(b.h, &mb), MDTPRS_OK);
        EXPECT_EQ(mdtprs_read_data(a.h, append_bytes, &da, nullptr), MDTPRS_OK);
        EXPECT_EQ(mdtprs_read_data(b.h, append_bytes, &db, nullptr), MDTPRS_OK);
        EXPECT_EQ(da, BIG);
        EXPECT_EQ(db, STORED);
        // Cancels a while b is in the middle of its walk; b must still step to its third member
        // and read it.
        mdtprs_cancel(a.h);
        ASSERT_EQ(mdtprs_next_member(b.h, &mb), MDTPRS_OK);
        EXPECT_EQ(mdtprs_read_data(b.h, nullptr, nullptr, nullptr), MDTPRS_OK)
            << "a cancel is its own handle's";
    }
    // Many stretches of the kernel's copy at once, each thread's members
    // its own bytes.
    const auto many = [](uint32_t seed) {
        std::vector<PrsFixtureMember> members;
        for (uint32_t i = 0; i < 40; ++i) {
            members.push_back({"M" + std::to_string(i), ".BIN", mixed_content(70000, seed + i)});
        }
        return members;
    };
    const std::vector<PrsFixtureMember> left = many(100);
    const std::vector<PrsFixtureMember> right = many(200);
    ASSERT_TRUE(write_file(dir.file("left"), prs_archive(left)));
    ASSERT_TRUE(write_file(dir.file("right"), prs_archive(right)));
    // Atomic because both threads add to it; the one check on it is made after both have ended.
    std::atomic<int> wrong{0};
    const auto extract_many = [&](const std::string& archive, const std::string& out,
                                  const std::vector<PrsFixtureMember>& want) {
        // Each round extracts into the same folder with a new handle, so later rounds replace the
        // files of earlier ones while the other thread is at work.
        for (int round = 0; round < 10; ++round) {
            Handle h;
            mdtprs_extract_options o{};
            o.folder = out.c_str();
            if (mdtprs_open_path(h.h, archive.c_str(), MDTPRS_FORMAT_UNKNOWN,
                                 MDTPRS_OPEN_NO_DUPLICATES) != MDTPRS_OK ||
                mdtprs_extract(h.h, &o) != MDTPRS_OK) {
                ++wrong;
                continue;
            }
            for (const PrsFixtureMember& m : want) {
                if (read_file(out + "/" + m.stem + m.extension) != m.content) {
                    ++wrong;
                }
            }
        }
    };
    // The thread keeps copies of the paths and the member list, but the lambda refers to wrong, so
    // both joins must come before wrong is read or goes out of scope.
    std::thread t1(extract_many, dir.file("left"), dir.file("out1"), left);
    std::thread t2(extract_many, dir.file("right"), dir.file("out2"), right);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The header as C99: a few calls from a C file compiled -std=c99
// -pedantic-errors.
TEST(Library, HeaderCompilesAsC) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a"), sample_prs_archive()));
    // A result other than 0 is the step in c_header_use that failed: 2 for opening, 3 for a
    // member's data, 4 for the totals, 5 for closing.
    EXPECT_EQ(c_header_use(dir.file("a").c_str()), 0);
}

namespace {

// What a create or rebuild told, each notice as a row.
struct Told {
    mdtprs_pack_kind kind;
    std::string what;
    std::string text;
    std::string member;
    int system;
    int64_t number;
    mdtprs_pack_how how;
};

void on_pack_notice(void* ctx, const mdtprs_pack_notice* n) {
    // A notice may concern no member; its null pointer becomes an empty string here.
    static_cast<std::vector<Told>*>(ctx)->push_back(
        Told{n->kind, n->what, n->text,
             n->member != nullptr
                 ? std::string(reinterpret_cast<const char*>(n->member), n->member_len)
                 : "",
             n->system, n->number, n->how});
}

// A run's options over `told`.
mdtprs_pack_options pack_options(mdtprs_format f, const std::string& archive,
                                 std::vector<Told>& told) {
    mdtprs_pack_options o{};
    o.format = f;
    // The options keep only pointers to the archive's name and to told. The caller must keep both
    // alive through the run, so a temporary string must not be passed.
    o.archive = archive.c_str();
    // Asks for a LISTED notice for each member, which the tests count and compare.
    o.verbose = 1;
    o.notice = on_pack_notice;
    o.notice_ctx = &told;
    return o;
}

// Each member's name and data, by the API's data walk.
std::vector<std::pair<std::string, Bytes>> members_of(const std::string& path) {
    Handle h;
    std::vector<std::pair<std::string, Bytes>> out;
    EXPECT_EQ(mdtprs_open_path(h.h, path.c_str(), MDTPRS_FORMAT_UNKNOWN, 0), MDTPRS_OK)
        << path << ": " << mdtprs_error_text(h.h);
    mdtprs_member m{};
    // Ends at an error as at the end of the archive, so callers check the number of members they
    // get back.
    while (mdtprs_next_member(h.h, &m) == MDTPRS_OK) {
        Bytes data;
        EXPECT_EQ(mdtprs_read_data(h.h, append_bytes, &data, nullptr), MDTPRS_OK);
        out.emplace_back(std::string(reinterpret_cast<const char*>(m.name), m.name_len), data);
    }
    return out;
}

// Only `keep` in `dir`: no temporary file left.
void expect_only(const std::string& dir, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // A directory is listed in no fixed order, so both sides are sorted before comparing.
    // Subfolders count as names too.
    std::sort(names.begin(), names.end());
    std::vector<std::string> sorted = keep;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted) << dir;
}

// Its 150000 bytes are above the 100000-byte limit of the write-failure test, so a rebuild that
// takes it in fails there as surely as a create with BIG.
const Bytes SECOND = mixed_content(150000, 3);
// Several pieces of a file read and of the archive written (1 MiB each).
const Bytes HUGE = mixed_content(size_t{3} << 20, 5);
// The same 3 MiB size as HUGE with other contents, so a rebuild has a member to replace and again
// needs several pieces.
const Bytes HUGE_EDITED = mixed_content(size_t{3} << 20, 6);

struct FormatCase {
    mdtprs_format format;
    const char* archive;
};
const FormatCase FORMATS[] = {{MDTPRS_FORMAT_MDT, "NEW.MDT"}, {MDTPRS_FORMAT_PRS, "NEW.PRS"}};

}  // namespace

// A new archive of two files reads back as those files; rebuilt with
// nothing edited it is the original byte for byte; rebuilt with one file
// edited, that member alone is the file's. Each member is told as its -v
// line (new, kept, replaced).
TEST(LibraryPack, CreateAndRebuild) {
    for (const FormatCase& fc : FORMATS) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("A.TXT"), TEXT));
        ASSERT_TRUE(write_file(dir.file("B.BIN"), BIG));
        const std::string archive = dir.file(fc.archive);
        const std::string a = dir.file("A.TXT");
        const std::string b = dir.file("B.BIN");
        // Holds pointers into a and b, which must outlive each run that uses the options.
        const char* files[] = {a.c_str(), b.c_str()};
        std::vector<Told> told;
        mdtprs_pack_options o = pack_options(fc.format, archive, told);
        o.files = files;
        o.file_count = 2;
        Handle h;
        ASSERT_EQ(mdtprs_create(h.h, &o), MDTPRS_OK) << mdtprs_error_text(h.h);
        const std::vector<std::pair<std::string, Bytes>> made = members_of(archive);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0], std::make_pair(std::string("A.TXT"), TEXT));
        EXPECT_EQ(made[1], std::make_pair(std::string("B.BIN"), BIG));
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1].kind, MDTPRS_PACK_LISTED);
        EXPECT_EQ(told[1].member, "B.BIN");
        // For a listed member, number is the size of its data as unpacked, not as stored in the
        // archive.
        EXPECT_EQ(told[1].number, static_cast<int64_t>(BIG.size()));
        EXPECT_EQ(told[1].how, MDTPRS_HOW_NEW);

        // Nothing edited: the folder holds the members' files as they are.
        fs::create_directory(dir.file("edit"));
        // Only B.BIN is in the folder, with the member's own bytes. A.TXT has no file there and is
        // kept from the original, so both ways of being unedited are covered.
        ASSERT_TRUE(write_file(dir.file("edit/B.BIN"), BIG));
        const std::string copy = dir.file("COPY");
        const std::string folder = dir.file("edit");
        told.clear();
        // The format is left unknown, so the rebuild takes it from the original.
        mdtprs_pack_options r = pack_options(MDTPRS_FORMAT_UNKNOWN, copy, told);
        r.original = archive.c_str();
        r.folder = folder.c_str();
        ASSERT_EQ(mdtprs_rebuild(h.h, &r), MDTPRS_OK) << mdtprs_error_text(h.h);
        EXPECT_EQ(read_file(copy), read_file(archive));
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].how, MDTPRS_HOW_KEPT);

        // One edited.
        ASSERT_TRUE(write_file(dir.file("edit/B.BIN"), SECOND));
        // The callback only adds to told, so the notices of the run before must go before they are
        // counted again.
        told.clear();
        // COPY already exists from the run before and is replaced without force, since it is an
        // archive itself. A target that is no archive is refused, as RefusalsAsNotices shows.
        ASSERT_EQ(mdtprs_rebuild(h.h, &r), MDTPRS_OK) << mdtprs_error_text(h.h);
        const std::vector<std::pair<std::string, Bytes>> rebuilt = members_of(copy);
        ASSERT_EQ(rebuilt.size(), 2u);
        EXPECT_EQ(rebuilt[0].second, TEXT);
        EXPECT_EQ(rebuilt[1].second, SECOND);
        ASSERT_EQ(told.size(), 2u);
        // cppcheck-suppress containerOutOfBounds ; filled by the notice callback
        EXPECT_EQ(told[1].how, MDTPRS_HOW_REPLACED);
        // cppcheck-suppress containerOutOfBounds ; filled by the notice callback
        EXPECT_EQ(told[1].number, static_cast<int64_t>(SECOND.size()));
        // The folder holds the inputs, the two archives and nothing else, so none of the three
        // runs left a temporary file.
        expect_only(dir.path(), {"A.TXT", "B.BIN", fc.archive, "COPY", "edit"});
    }
}

// Each refusal comes back as REFUSED with its notice (kind, what, the
// system's error) and as the handle's error; the earlier archive stays.
TEST(LibraryPack, RefusalsAsNotices) {
    struct Case {
        const char* what;
        bool rebuild;
        mdtprs_format format;
        const char* file;       // create: its one file; rebuild: the original
        const char* archive;
        mdtprs_pack_kind kind;  // the notice, if `told`
        // False where the original cannot even be identified: the run then ends before any notice,
        // and only the handle carries the error, with the original as its path.
        bool told;
        int system;
        mdtprs_error error;
    };
    const Case cases[] = {
        {"a file that is missing", false, MDTPRS_FORMAT_MDT, "GONE.TXT", "NEW.MDT",
         MDTPRS_PACK_CANNOT_READ, true, ENOENT, MDTPRS_E_CANNOT_READ},
        {"a name with a space in PRS", false, MDTPRS_FORMAT_PRS, "A B.TXT", "NEW.PRS",
         MDTPRS_PACK_NOT_MEMBER_NAME_NO_SPACE, true, 0, MDTPRS_E_PACK_REFUSED},
        {"an archive that is no archive", false, MDTPRS_FORMAT_MDT, "A.TXT", "JUNK",
         MDTPRS_PACK_EXISTS_NOT_MDT, true, 0, MDTPRS_E_PACK_REFUSED},
        {"a missing original of a given format", true, MDTPRS_FORMAT_PRS, "GONE.PRS", "NEW.PRS",
         MDTPRS_PACK_CANNOT_READ, true, ENOENT, MDTPRS_E_CANNOT_READ},
        {"a PRS original that is none", true, MDTPRS_FORMAT_PRS, "JUNK", "NEW.PRS",
         MDTPRS_PACK_PRS_NOT_AN_ARCHIVE, true, 0, MDTPRS_E_PACK_REFUSED},
        {"a missing original to identify", true, MDTPRS_FORMAT_UNKNOWN, "GONE", "NEW.PRS",
         MDTPRS_PACK_LISTED, false, 0, MDTPRS_E_CANNOT_OPEN},
        {"an original that is no archive", true, MDTPRS_FORMAT_UNKNOWN, "JUNK", "NEW.PRS",
         MDTPRS_PACK_LISTED, false, 0, MDTPRS_E_NOT_ARCHIVE},
    };
    const Bytes junk = to_bytes("not an archive at all, and long enough to look at\n");
    for (const Case& c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("A.TXT"), TEXT));
        // The file exists and can be read, so in the PRS case the space in its name is the only
        // reason to refuse it.
        ASSERT_TRUE(write_file(dir.file("A B.TXT"), TEXT));
        ASSERT_TRUE(write_file(dir.file("JUNK"), junk));
        const std::string file = dir.file(c.file);
        const std::string archive = dir.file(c.archive);
        std::vector<Told> told;
        mdtprs_pack_options o = pack_options(c.format, archive, told);
        const char* files[] = {file.c_str()};
        Handle h;
        mdtprs_status s = MDTPRS_OK;
        if (c.rebuild) {
            o.original = file.c_str();
            o.folder = dir.path().c_str();
            s = mdtprs_rebuild(h.h, &o);
        } else {
            o.files = files;
            o.file_count = 1;
            s = mdtprs_create(h.h, &o);
        }
        EXPECT_EQ(s, MDTPRS_REFUSED) << c.what;
        EXPECT_EQ(mdtprs_error_code(h.h), c.error) << c.what << ": " << mdtprs_error_text(h.h);
        EXPECT_EQ(mdtprs_error_system(h.h), c.system) << c.what;
        const char* path = mdtprs_error_path(h.h);
        ASSERT_NE(path, nullptr) << c.what;
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << c.what;
            EXPECT_EQ(std::string(path), file) << c.what;
            continue;
        }
        // Exactly one notice: a refusal is told once, and no member is listed before it.
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(told[0].kind, c.kind) << c.what;
        EXPECT_EQ(told[0].system, c.system) << c.what;
        // The notice and the handle must name the same path and carry the same text, so a caller
        // may use either.
        EXPECT_EQ(told[0].what, std::string(path)) << c.what;
        EXPECT_EQ(told[0].text, std::string(mdtprs_error_text(h.h))) << c.what;
        if (c.system != 0) {
            EXPECT_NE(told[0].text.find(": "), std::string::npos) << "the system's text follows";
        }
        // Checked in each case, but it matters most where JUNK is the target: a refused create
        // must leave the file there as it was.
        EXPECT_EQ(read_file(dir.file("JUNK")), junk) << c.what;
    }
}

#if !defined(_WIN32)
// A write that fails midway (the file-size limit in a child) comes back as
// WRITE_FAILED with the system's error; the earlier archive stays as it
// was and nothing else is left.
TEST(LibraryPack, WriteFailureMidwayKeepsTheEarlierArchive) {
    for (const FormatCase& fc : FORMATS) {
        for (const bool rebuild : {false, true}) {
            ScratchDir dir;
            ASSERT_TRUE(write_file(dir.file("A.TXT"), TEXT));
            ASSERT_TRUE(write_file(dir.file("B.BIN"), BIG));
            // Not an archive, so both runs need force to be allowed to replace it.
            const Bytes earlier = to_bytes("the earlier archive");
            const std::string archive = dir.file(fc.archive);
            const std::string original = dir.file("ORIGINAL");
            const std::string a = dir.file("A.TXT");
            const std::string b = dir.file("B.BIN");
            const char* files[] = {a.c_str(), b.c_str()};
            // The original is made before the fork, while no limit holds. B.BIN is changed
            // afterwards, so the rebuild in the child has a member to replace and not just bytes
            // to copy.
            if (rebuild) {
                std::vector<Told> none;
                mdtprs_pack_options o = pack_options(fc.format, original, none);
                o.files = files;
                o.file_count = 2;
                Handle h;
                ASSERT_EQ(mdtprs_create(h.h, &o), MDTPRS_OK);
                ASSERT_TRUE(write_file(dir.file("B.BIN"), SECOND));  // replaces its member
            }
            ASSERT_TRUE(write_file(archive, earlier));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                (void)std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{100000, 100000};
                (void)setrlimit(RLIMIT_FSIZE, &limit);
                alarm(60);
                std::vector<Told> told;
                mdtprs_pack_options o = pack_options(fc.format, archive, told);
                o.force = 1;
                // The fields for a create and for a rebuild are both filled in, and the call
                // chosen below decides which matter. Without rebuild, ORIGINAL does not exist and
                // is not looked at.
                o.files = files;
                o.file_count = 2;
                o.original = original.c_str();
                o.folder = dir.path().c_str();
                mdtprs_archive* h = mdtprs_new();
                const mdtprs_status s = rebuild ? mdtprs_rebuild(h, &o) : mdtprs_create(h, &o);
                // The last notice is the one checked, since lines for members already packed may
                // come before it.
                const bool right = s == MDTPRS_WRITE_FAILED &&
                                   mdtprs_error_code(h) == MDTPRS_E_WRITE &&
                                   mdtprs_error_system(h) == EFBIG && !told.empty() &&
                                   told.back().kind == MDTPRS_PACK_CANNOT_WRITE &&
                                   told.back().system == EFBIG;
                _exit(right ? 0 : 10 + static_cast<int>(s));
            }
            int wstatus = 0;
            ASSERT_EQ(waitpid(child, &wstatus, 0), child);
            ASSERT_TRUE(WIFEXITED(wstatus));
            EXPECT_EQ(WEXITSTATUS(wstatus), 0) << fc.archive << (rebuild ? " rebuild" : " create");
            // The earlier bytes must still be there in full: a new archive may take the name only
            // once it is completely written.
            EXPECT_EQ(read_file(archive), earlier);
            std::vector<std::string> left = {"A.TXT", "B.BIN", fc.archive};
            if (rebuild) {
                left.emplace_back("ORIGINAL");
            }
            expect_only(dir.path(), left);
        }
    }
}
#else
TEST(LibraryPack, WriteFailureMidwayKeepsTheEarlierArchive) {
    GTEST_SKIP() << "needs RLIMIT_FSIZE in a forked child (POSIX)";
}
#endif

// Progress is told as the run goes: 0 of the total first, then the bytes
// done, up to the total (a create by its files read, a rebuild by the
// archive written, of the original's size). A cancel from the progress
// callback stops the run at the next piece: CANCELLED, no failure told,
// the earlier archive kept and no temporary file.
TEST(LibraryPack, ProgressAndCancelBetweenPieces) {
    // Two finished runs come first and give the progress checks; they also leave the archive and
    // COPY that the cancelled runs must not change.
    for (const FormatCase& fc : FORMATS) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("A.TXT"), TEXT));
        ASSERT_TRUE(write_file(dir.file("B.BIN"), HUGE));
        const std::string archive = dir.file(fc.archive);
        const std::string a = dir.file("A.TXT");
        const std::string b = dir.file("B.BIN");
        const char* files[] = {a.c_str(), b.c_str()};
        std::vector<Told> told;
        mdtprs_pack_options o = pack_options(fc.format, archive, told);
        o.files = files;
        o.file_count = 2;
        Handle h;
        Progress p{h.h, {}, -1, 0};
        ASSERT_EQ(mdtprs_set_progress(h.h, on_progress, &p), MDTPRS_OK);
        ASSERT_EQ(mdtprs_create(h.h, &o), MDTPRS_OK);
        // 16 + 3145728 = 3145744 bytes. A create counts the bytes of its files, not those of the
        // archive it writes.
        const auto total = static_cast<int64_t>(TEXT.size() + HUGE.size());
        ASSERT_GE(p.done.size(), 3u);
        EXPECT_EQ(p.done.front(), 0);
        EXPECT_EQ(p.total, total);
        EXPECT_TRUE(std::is_sorted(p.done.begin(), p.done.end()));
        EXPECT_EQ(p.done.back(), total);

        // A rebuild into a copy, by the archive written.
        ASSERT_TRUE(write_file(dir.file("B.BIN"), HUGE_EDITED));
        const std::string copy = dir.file("COPY");
        mdtprs_pack_options r = pack_options(fc.format, copy, told);
        r.original = archive.c_str();
        r.folder = dir.path().c_str();
        p.done.clear();
        ASSERT_EQ(mdtprs_rebuild(h.h, &r), MDTPRS_OK) << mdtprs_error_text(h.h);
        ASSERT_GE(p.done.size(), 2u);
        EXPECT_EQ(p.done.front(), 0);
        // The total is the original's size, while the archive being written may come out larger or
        // smaller. The last value is therefore not compared with the total, as it is for the
        // create.
        EXPECT_EQ(p.total, static_cast<int64_t>(read_file(archive).size()));
        EXPECT_TRUE(std::is_sorted(p.done.begin(), p.done.end()));

        // Cancelled at the first piece read and at a later one, both ways.
        const Bytes earlier = read_file(copy);
        const Bytes original = read_file(archive);
        // Call 1 is the opening 0, so 2 cancels at the first piece and 3 at the next.
        for (const size_t after : {size_t{2}, size_t{3}}) {
            for (const bool rebuild : {false, true}) {
                // The handle keeps a pointer to c, which lives for one round only. Each round
                // installs its own, and progress is switched off after the loops, before the
                // handle is used again.
                Progress c{h.h, {}, -1, after};
                ASSERT_EQ(mdtprs_set_progress(h.h, on_progress, &c), MDTPRS_OK);
                told.clear();
                const mdtprs_status s = rebuild ? mdtprs_rebuild(h.h, &r) : mdtprs_create(h.h, &o);
                EXPECT_EQ(s, MDTPRS_CANCELLED) << after << (rebuild ? " rebuild" : " create");
                EXPECT_EQ(mdtprs_error_code(h.h), MDTPRS_E_CANCELLED);
                // No piece read after the cancel (a piece written may flush twice).
                EXPECT_GE(c.done.size(), after);
                // A create stops at the very call that cancelled. A rebuild counts what it writes
                // and may tell one call more.
                EXPECT_LE(c.done.size(), rebuild ? after + 1 : after);
                // cppcheck-suppress knownEmptyContainer ; filled by the notice callback
                for (const Told& t : told) {
                    EXPECT_EQ(t.kind, MDTPRS_PACK_LISTED) << "nothing but -v lines told";
                }
                EXPECT_EQ(read_file(copy), earlier);
                EXPECT_EQ(read_file(archive), original);
                expect_only(dir.path(), {"A.TXT", "B.BIN", fc.archive, "COPY"});
            }
        }
        // The next run goes on: the cancel is cleared.
        ASSERT_EQ(mdtprs_set_progress(h.h, nullptr, nullptr), MDTPRS_OK);
        // A full run on the same handle over the existing archive: neither the last cancel nor its
        // error may carry over.
        EXPECT_EQ(mdtprs_create(h.h, &o), MDTPRS_OK);
    }
}
