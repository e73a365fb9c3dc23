// The packers' driver run in this process: every refusal, failure, notice
// and -v line comes back as an event to the caller's callback, with the
// path, member and error it concerns, and the core itself prints nothing;
// two runs at once share no buffer and no progress.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pack/pack_driver.h"
#include "pack/pack_formats.h"
#include "system/platform.h"
#include "tests/pack_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

struct Seen {
    PackEventKind kind;
    std::string what;  // the path, else the member
    int error;
    int64_t number;
    PackHow how;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.kind == b.kind && a.what == b.what && a.error == b.error && a.number == b.number &&
           a.how == b.how;
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{kind " << static_cast<int>(s.kind) << ", \"" << s.what << "\", error "
              << s.error << ", " << s.number << ", how " << static_cast<int>(s.how) << "}";
}

// A refusal or notice about `what` (no error number unless given).
Seen said(PackEventKind kind, const std::string& what, int error = 0) {
    return Seen{kind, what, error, 0, PackHow::NEW};
}

Seen listed(const std::string& member, int64_t length, PackHow how) {
    return Seen{PackEventKind::LISTED, member, 0, length, how};
}

void record(void* context, const PackEvent& e) {
    const char* what = e.path != nullptr ? e.path : e.member != nullptr ? e.member : "";
    static_cast<std::vector<Seen>*>(context)->push_back(
        Seen{e.kind, what, e.error, e.number, e.how});
}

struct Case {
    const char* name;
    ArchiveFormat format;
    Files files;                         // written into the folder first
    std::vector<std::string> inputs;     // a new archive's FILEs
    const char* original;                // a rebuild's, else nullptr
    Bytes original_bytes;
    const char* folder;                  // a rebuild's folder
    Bytes earlier;                       // an ARCHIVE that stands already
    bool verbose;
    Status status;
    std::vector<Seen> events;
};

// An MDT member whose packed length is negative.
Bytes negative_member() {
    return mdt_header("A", -5, 3);
}

const Bytes TEXT = to_bytes("some notes, not an archive\n");

std::vector<Case> cases() {
    const Bytes original = expected_mdt({{"KEEP", to_bytes("kept")}, {"EDIT", to_bytes("old")}});
    return {
        {"missing input", ArchiveFormat::MDT, {}, {"missing"}, nullptr, {}, nullptr, {}, false,
         STATUS_REFUSED, {said(PackEventKind::CANNOT_READ, "missing", ENOENT)}},
        {"space in a PRS name", ArchiveFormat::PRS, {{"A B", to_bytes("x")}}, {"A B"}, nullptr,
         {}, nullptr, {}, false, STATUS_REFUSED,
         {said(PackEventKind::NOT_MEMBER_NAME_NO_SPACE, "A B")}},
        {"name too long", ArchiveFormat::MDT, {{"THIRTEEN.CHR", to_bytes("x")},
                                               {"THIRTEEN.CHRS", to_bytes("x")}},
         {"THIRTEEN.CHR", "THIRTEEN.CHRS"}, nullptr, {}, nullptr, {}, false, STATUS_REFUSED,
         {said(PackEventKind::NOT_MEMBER_NAME, "THIRTEEN.CHRS")}},
        {"two members of a name", ArchiveFormat::MDT, {{"X", to_bytes("1")}, {"d/X", to_bytes("2")}},
         {"X", "d/X"}, nullptr, {}, nullptr, {}, false, STATUS_REFUSED,
         {said(PackEventKind::SECOND_OF_NAME, "d/X")}},
        {"a text file as ARCHIVE", ArchiveFormat::PRS, {{"A", to_bytes("x")}}, {"A"}, nullptr, {},
         nullptr, TEXT, false, STATUS_REFUSED, {said(PackEventKind::EXISTS_NOT_PRS, "OUT")}},
        {"a folder as input", ArchiveFormat::MDT, {{"d/A", to_bytes("x")}}, {"d"}, nullptr, {},
         nullptr, {}, false, STATUS_REFUSED, {said(PackEventKind::NOT_REGULAR, "d")}},
        {"ARCHIVE among the inputs", ArchiveFormat::MDT, {{"A", to_bytes("x")}}, {"A", "OUT"},
         nullptr, {}, nullptr, Bytes{}, false, STATUS_REFUSED,
         {said(PackEventKind::INPUT_IS_ARCHIVE, "OUT")}},
        {"a negative length", ArchiveFormat::MDT, {}, {}, "ORIG", negative_member(), ".", {},
         false, STATUS_REFUSED, {said(PackEventKind::NEGATIVE_LENGTH, "ORIG")}},
        {"no PRS original", ArchiveFormat::PRS, {}, {}, "ORIG", TEXT, ".", {}, false,
         STATUS_REFUSED, {said(PackEventKind::PRS_NOT_AN_ARCHIVE, "ORIG")}},
        {"no folder", ArchiveFormat::MDT, {}, {}, "ORIG", original, "none", {}, false,
         STATUS_REFUSED, {said(PackEventKind::CANNOT_LIST, "none", ENOENT)}},
        {"a new archive listed", ArchiveFormat::PRS, {{"A.TXT", to_bytes("abc")}}, {"A.TXT"},
         nullptr, {}, nullptr, {}, true, STATUS_OK, {listed("A.TXT", 3, PackHow::NEW)}},
        // The notice of a file left out comes once the archive is made.
        {"a rebuild listed", ArchiveFormat::MDT,
         {{"d/KEEP", to_bytes("kept")}, {"d/EDIT", to_bytes("new!")}, {"d/STRAY", to_bytes("?")}},
         {}, "ORIG", original, "d", {}, true, STATUS_OK,
         {listed("KEEP", 4, PackHow::KEPT), listed("EDIT", 4, PackHow::REPLACED),
          said(PackEventKind::LEFT_OUT, "d/STRAY")}},
        {"a rebuild in place listed", ArchiveFormat::MDT, {{"d/KEEP", to_bytes("kept")}}, {},
         "OUT", original, "d", original, true, STATUS_OK,
         {listed("KEEP", 4, PackHow::UNCHANGED), listed("EDIT", 3, PackHow::UNCHANGED)}},
    };
}

struct Ran {
    Status status;
    std::vector<Seen> events;
    RunResult printed;  // what reached standard output and standard error
};

Ran run_case(const Case& c, const ScratchDir& dir) {
    for (const auto& [name, content] : c.files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    }
    write_files(dir.path(), c.files);
    if (c.original != nullptr) {
        EXPECT_TRUE(write_file(dir.file(c.original), c.original_bytes));
    }
    if (!c.earlier.empty() || c.name == std::string("ARCHIVE among the inputs")) {
        EXPECT_TRUE(write_file(dir.file("OUT"), c.earlier));
    }
    Ran r{};
    std::vector<char*> files;
    for (const std::string& in : c.inputs) {
        files.push_back(const_cast<char*>(in.c_str()));
    }
    PackOptions o;
    o.notify = record;
    o.notify_context = &r.events;
    o.verbose = c.verbose;
    o.archive = "OUT";
    o.files = files.data();
    o.file_count = static_cast<int>(files.size());
    o.original = c.original;
    if (c.folder != nullptr) {
        o.folder = c.folder;
    }
    const PackFormat& format = pack_format_of(c.format);
    r.printed = capture_in_process(dir.path(), [&] {
        r.status = c.original != nullptr ? rebuild_archive(o, format) : create_archive(o, format);
        return 0;
    });
    return r;
}

}  // namespace

TEST(PackEvents, EachRefusalNoticeAndListingIsAnEventAndNothingIsPrinted) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const Ran r = run_case(c, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.events, c.events);
        EXPECT_EQ(r.printed.out, "");
        EXPECT_EQ(r.printed.err, "");
    }
}

// A write failure of the archive: the driver's event names the archive
// and the system's error, and the earlier archive stays.
TEST(PackEvents, AWriteFailureIsAnEventWithItsErrorNumber) {
#if defined(_WIN32)
    GTEST_SKIP() << "no file-size limit on Windows";
#else
    for (const ArchiveFormat format : {ArchiveFormat::MDT, ArchiveFormat::PRS}) {
        SCOPED_TRACE(static_cast<int>(format));
        ScratchDir dir;
        const Bytes content = mixed_content(size_t{3} << 20, 7);
        write_files(dir.path(), {{"BIG", content}});
        const Bytes earlier = format == ArchiveFormat::MDT ? expected_mdt({{"OLD", to_bytes("o")}})
                                                           : expected_prs({{"OLD", to_bytes("o")}});
        ASSERT_TRUE(write_file(dir.file("OUT"), earlier));
        std::vector<Seen> events;
        std::string big = "BIG";
        char* files[] = {big.data()};
        PackOptions o;
        o.notify = record;
        o.notify_context = &events;
        o.archive = "OUT";
        o.files = files;
        o.file_count = 1;
        o.force = true;
        Status status = STATUS_OK;
        const RunResult printed = capture_in_process(dir.path(), [&] {
            rlimit saved{};
            (void)getrlimit(RLIMIT_FSIZE, &saved);
            const rlimit small{rlim_t{64} * 1024, saved.rlim_max};
            void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
            (void)setrlimit(RLIMIT_FSIZE, &small);
            status = create_archive(o, pack_format_of(format));
            (void)setrlimit(RLIMIT_FSIZE, &saved);
            (void)std::signal(SIGXFSZ, was);
            return 0;
        });
        EXPECT_EQ(status, STATUS_WRITE_FAILED);
        EXPECT_EQ(events, std::vector<Seen>{said(PackEventKind::CANNOT_WRITE, "OUT", EFBIG)});
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.err, "");
        EXPECT_EQ(read_file(dir.file("OUT")), earlier);
        EXPECT_EQ(list_files(dir.path()).size(), 2U);  // BIG and OUT: no temporary left
    }
#endif
}

namespace {

// One progress line per run: what its callbacks were told.
struct Line {
    int begun = 0;
    int64_t total = -1;
    int64_t last = -1;
    bool backwards = false;  // a later update that told less than an earlier one
};

void line_begin(void* context, int64_t total) {
    auto& l = *static_cast<Line*>(context);
    ++l.begun;
    l.total = total;
}

void line_update(void* context, int64_t done) {
    auto& l = *static_cast<Line*>(context);
    l.backwards = l.backwards || done < l.last;
    l.last = done;
}

bool line_end(void* /*context*/) {
    return true;
}

}  // namespace

// Two runs at once in one process, as a library's callers may make them:
// each archive is its own files' bytes and each progress line counts its
// own run alone, so the runs share no buffer and no progress.
TEST(PackEvents, TwoRunsAtOnceShareNoBufferAndNoProgress) {
    ScratchDir dir;
    struct Job {
        ArchiveFormat format;
        std::string name;
        Bytes content;
        std::string input;
        std::string archive;
        std::vector<Seen> events;
        Line line;
        PackProgress progress{};
        Status status = STATUS_REFUSED;
    };
    Job jobs[2];
    for (int i = 0; i < 2; ++i) {
        Job& j = jobs[i];
        j.format = i == 0 ? ArchiveFormat::MDT : ArchiveFormat::PRS;
        j.name = i == 0 ? "ONE.BIN" : "TWO.BIN";
        j.content = mixed_content((size_t{5} << 20) + static_cast<size_t>(i) * 12345,
                                  static_cast<uint32_t>(11 + i));
        j.input = dir.file(j.name);
        j.archive = dir.file(i == 0 ? "ONE.MDT" : "TWO.PRS");
        ASSERT_TRUE(write_file(j.input, j.content));
        j.progress = PackProgress{line_begin, line_update, line_end, &j.line};
    }
    std::vector<std::thread> threads;
    for (Job& j : jobs) {
        threads.emplace_back([&j] {
            char* files[] = {j.input.data()};
            PackOptions o;
            o.notify = record;
            o.notify_context = &j.events;
            o.verbose = true;
            o.archive = j.archive.c_str();
            o.files = files;
            o.file_count = 1;
            o.progress = &j.progress;
            j.status = create_archive(o, pack_format_of(j.format));
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.name);
        EXPECT_EQ(j.status, STATUS_OK);
        const auto size = static_cast<int64_t>(j.content.size());
        EXPECT_EQ(j.events, std::vector<Seen>{listed(j.name, size, PackHow::NEW)});
        const Bytes want = j.format == ArchiveFormat::MDT ? expected_mdt({{j.name, j.content}})
                                                          : expected_prs({{j.name, j.content}});
        EXPECT_TRUE(read_file(j.archive) == want);
        EXPECT_EQ(j.line.begun, 1);
        EXPECT_EQ(j.line.total, size);
        EXPECT_EQ(j.line.last, size);
        EXPECT_FALSE(j.line.backwards);
    }
}

// A rebuild's folder and a member's file name joined as the system writes
// paths: one separator between them, none added after one that ends DIR.
TEST(PackEvents, AFolderAndANameAreJoinedByOneSeparator) {
    struct Row {
        const char* dir;
        const char* name;
        const char* joined;
    };
    std::vector<Row> rows = {{"d", "A", "d/A"}, {"d/", "A", "d/A"}, {"/", "A", "/A"},
                             {".", "A", "./A"}};
#if defined(_WIN32)
    rows.push_back({"d\\", "A", "d\\A"});
    rows.push_back({"C:\\", "A", "C:\\A"});
#else
    rows.push_back({"d\\", "A", "d\\/A"});  // a backslash is a name's byte here
#endif
    for (const Row& r : rows) {
        EXPECT_EQ(platform_join_path(r.dir, r.name), r.joined) << r.dir;
    }
}
