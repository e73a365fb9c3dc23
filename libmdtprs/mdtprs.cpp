// The C API over the core: a handle per archive, failures kept on it as
// values, nothing printed. The standard library's exceptions (memory) end
// at each call.
#include "include/mdtprs/mdtprs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "io/io_buffers.h"
#include "io/member_file.h"
#include "io/member_name.h"
#include "libmdtprs/archive_note.h"
#include "libmdtprs/handle.h"
#include "text/cp932.h"

static_assert(MDTPRS_MEMBER_REFUSED == MEMBER_REFUSED &&
                  MDTPRS_MEMBER_DUPLICATE == MEMBER_DUPLICATE &&
                  MDTPRS_MEMBER_SHORT == MEMBER_SHORT && MDTPRS_MEMBER_NEGATIVE == MEMBER_NEGATIVE,
              "the survey's flags are handed on as they stand");

namespace {

// A survey reads a run of headers at a time; member data is passed by
// seeking.
constexpr size_t SURVEY_BUFFER = size_t{16} * 1024 + 1;

// A buffer of `cap` bytes whose byte `lead` is aligned: the archive reader
// keeps one byte at the front and reads into the rest, and reads into an
// aligned block are the system's fast ones (unaligned 128 KiB reads took
// four times as long). Left untouched until used.
constexpr size_t ALIGNMENT = 64;

uint8_t* buffer(HandleBuffer& b, size_t cap, size_t lead = 0) {
    if (b.bytes == nullptr) {
        b.bytes.reset(new uint8_t[cap + ALIGNMENT]);
        const auto at = reinterpret_cast<uintptr_t>(b.bytes.get()) + lead;
        b.start = b.bytes.get() + (ALIGNMENT - at % ALIGNMENT) % ALIGNMENT;
        b.cap = cap;
    }
    return b.start;
}

// The member's name as text: its reading, else its bytes.
std::string name_as_text(const WalkMember& w) {
    return w.c.utf8 != nullptr ? std::string(w.c.utf8, w.c.utf8_len)
                               : std::string(w.m.name, w.c.name_len);
}

mdtprs_status fail(mdtprs_archive& h, mdtprs_status s, mdtprs_error code, std::string text,
                   int system = 0) {
    h.error = LastError{};
    h.error.code = code;
    h.error.text = std::move(text);
    h.error.path = h.name;
    h.error.has_path = !h.name.empty();
    h.error.system = system;
    return s;
}

mdtprs_status fail_member(mdtprs_archive& h, mdtprs_status s, mdtprs_error code,
                          std::string text, const WalkMember& w, int system = 0) {
    fail(h, s, code, std::move(text), system);
    h.error.member = w.m.index;
    h.error.member_name = name_as_text(w);
    return s;
}

mdtprs_status refuse_argument(mdtprs_archive& h, const char* why) {
    return fail(h, MDTPRS_REFUSED, MDTPRS_E_ARGUMENT, why);
}

mdtprs_status no_memory(mdtprs_archive& h) {
    return fail(h, MDTPRS_NO_MEMORY, MDTPRS_E_NO_MEMORY, "not enough memory");
}

mdtprs_status cancelled(mdtprs_archive& h) {
    return fail(h, MDTPRS_CANCELLED, MDTPRS_E_CANCELLED, "cancelled");
}

// Printable ASCII but the backslash: its reading is its bytes (most names).
bool plain_name(const char* name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            return false;
        }
    }
    return true;
}

constexpr bool NAMES_AS_UTF8 = PLATFORM_NAMES_BY_READING;

// The member's forms, its one reading made here: the flags the survey or
// the walk gave, plus whether it has a reading and whether its bytes are
// another name's reading (name_meets_reading, from the reading made).
void describe(const SurveyMember& m, WalkMember& w) {
    w.m = m;
    const size_t len = strnlen(m.name, sizeof m.name);
    const auto* raw = reinterpret_cast<const uint8_t*>(w.m.name);
    unsigned flags = m.flags;
    bool ascii = true;
    const bool plain = plain_name(m.name, len);
    if (plain) {
        w.read = true;  // its own bytes, handed out as they stand
    } else {
        ascii = std::all_of(raw, raw + len, [](uint8_t b) { return b < 0x80; });
        w.read = cp932_to_utf8(raw, len, w.reading);
    }
    if (!w.read) {
        flags |= MDTPRS_MEMBER_RAW_NAME;
        std::string back;
        if (NAMES_AS_UTF8 && !ascii && (m.flags & MEMBER_REFUSED) == 0 &&
            utf8_to_cp932(std::string(m.name, len), back)) {
            flags |= MDTPRS_MEMBER_MEETS_READING;
        }
    }
    w.c.index = m.index;
    w.c.name = raw;
    w.c.name_len = len;
    w.c.utf8 = !w.read ? nullptr : plain ? w.m.name : w.reading.c_str();
    w.c.utf8_len = !w.read ? 0 : plain ? len : w.reading.size();
    w.c.offset = m.offset;
    w.c.packed = m.packed;
    w.c.unpacked = m.unpacked;
    w.c.flags = flags;
    w.c.earlier = -1;
}

// The caller's bytes read as a regular file's: whole up to the end, however
// few a call gives. A failed read ends the input as the end would, and is
// kept: the call that met it says so.
long read_through(void* context, int64_t offset, uint8_t* buf, size_t len) {
    mdtprs_archive& h = *static_cast<mdtprs_archive*>(context);
    const int64_t size = h.reader.source.size;
    constexpr uint64_t MOST = uint64_t{1} << 30;  // what a long holds everywhere
    const uint64_t left = offset < size ? static_cast<uint64_t>(size - offset) : 0;
    const auto want = static_cast<size_t>(std::min({uint64_t{len}, left, MOST}));
    size_t done = 0;
    while (done < want) {
        const int64_t n =
            h.read(h.read_ctx, offset + static_cast<int64_t>(done), buf + done, want - done);
        if (n < 0) {
            h.read_failed = true;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) {
            break;
        }
        done += std::min(static_cast<size_t>(n), want - done);
    }
    return static_cast<long>(done);
}

// The archive closed and the walk forgotten; the buffers, the folder held
// and the callbacks stay. The reader, which cannot be copied, is made anew
// in place.
void reset(mdtprs_archive& h) {
    h.reader.~ArchiveReader();
    new (&h.reader) ArchiveReader();
    h.open = false;
    h.surveyed = false;
    h.survey = ArchiveSurvey{};
    h.names = NameLedger{};
    h.format = ArchiveFormat::UNKNOWN;
    h.walking = false;
    h.walk_begun = false;
    h.into_files = false;
    h.walk_ended = false;
    h.member_ready = false;
    h.latest = LatestOfName{};
    h.pull = MemberPull{};
    h.error = LastError{};
    h.cancelled = false;
    h.read_failed = false;
}

mdtprs_status unreadable(mdtprs_archive& h) {
    return fail(h, MDTPRS_REFUSED, MDTPRS_E_CANNOT_READ, "cannot be read");
}

// After the reader is open: the survey where the archive is a file (or a
// listing asks for a pipe's), the format proved or given.
mdtprs_status take_archive(mdtprs_archive& h) {
    const bool listing = (h.how & MDTPRS_OPEN_LISTING) != 0;
    NameLedger* names = (h.how & MDTPRS_OPEN_NO_DUPLICATES) != 0 ? nullptr : &h.names;
    if (!h.reader.seekable && !listing) {
        h.format = h.hint != ArchiveFormat::UNKNOWN ? h.hint : format_by_tag(h.reader);
        if (h.hint == ArchiveFormat::UNKNOWN && h.format == ArchiveFormat::MDT) {
            h.format = ArchiveFormat::UNKNOWN;
            return fail(h, MDTPRS_REFUSED, MDTPRS_E_MDT_FROM_PIPE,
                        "not a file: an MDT archive cannot be told from a pipe (give its format "
                        "to take it as one)");
        }
        h.open = true;
        return MDTPRS_OK;
    }
    if (!survey_open_archive(h.reader, h.hint, h.survey, SurveyKeep::COUNTS, names)) {
        return no_memory(h);
    }
    if (h.read_failed) {
        return unreadable(h);
    }
    h.surveyed = true;
    h.format = h.survey.format;
    if (h.hint == ArchiveFormat::UNKNOWN && told_format(h.survey) == ArchiveFormat::UNKNOWN) {
        h.format = ArchiveFormat::UNKNOWN;
        return fail(h, MDTPRS_REFUSED, MDTPRS_E_NOT_ARCHIVE,
                    "not an MDT or PRS archive: " + survey_note(h.survey, true));
    }
    if (listing && h.names.phase == LedgerPhase::COUNT) {
        if (!survey_settle_names(h.reader, h.names)) {
            return fail(h, MDTPRS_REFUSED, MDTPRS_E_CHANGED, "changed while it was read");
        }
        h.survey.duplicate_count = h.names.duplicate_count;
    }
    if (!listing && !reader_seek(h.reader, 0)) {
        return unreadable(h);
    }
    h.open = true;
    return MDTPRS_OK;
}

// The buffer an archive is opened with: a run of headers for a listing;
// for data, the one its walk reads through (see begin_walk).
HandleBuffer& reader_buffer(mdtprs_archive& h, unsigned how, size_t& cap) {
    if ((how & MDTPRS_OPEN_LISTING) != 0) {
        cap = SURVEY_BUFFER;
        return h.survey_buffer;
    }
    if ((how & MDTPRS_OPEN_FILES) != 0) {
        cap = IO_INPUT_SIZE + 1;
        return h.in;
    }
    cap = IO_OUTPUT_SIZE + 1;
    return h.big_in;
}

// Where open_with reads: the path `name`, the caller's callback, or
// standard input.
mdtprs_status open_with(mdtprs_archive& h, const char* name, mdtprs_format hint, unsigned how,
                        mdtprs_read_fn read, void* ctx, int64_t size, bool standard_input = false) {
    reset(h);
    h.name = name != nullptr ? name : "";
    h.how = how;
    h.hint = core_format(hint);
    size_t cap = 0;
    HandleBuffer& b = reader_buffer(h, how, cap);
    // The large one aligned at its start: so measured no slower (test of
    // the big PRS set), where its later reads land one byte past.
    uint8_t* buf = buffer(b, cap, &b == &h.big_in ? 0 : 1);
    if (read != nullptr) {
        h.read = read;
        h.read_ctx = ctx;
        reader_attach_source(h.reader, ReaderSource{read_through, &h, size}, buf, cap,
                             StepBack::ONE_BYTE);
    } else if (standard_input) {
        const OpenedArchive in = platform_standard_input();
        if (in.fd < 0) {
            h.survey.fault = SurveyFault::UNREADABLE;
            return fail(h, MDTPRS_REFUSED, MDTPRS_E_CANNOT_OPEN, "cannot be opened", EISDIR);
        }
        reader_attach_opened(h.reader, in, buf, cap, StepBack::ONE_BYTE);
    } else if (!reader_open(h.reader, name, buf, cap, StepBack::ONE_BYTE)) {
        const int error = errno;
        h.survey.fault = SurveyFault::UNREADABLE;
        return fail(h, MDTPRS_REFUSED, MDTPRS_E_CANNOT_OPEN,
                    std::string("cannot be opened: ") + platform_error_text(error), error);
    }
    return take_archive(h);
}

// --- the data walk ---

// The reader of a file moved to `b`: nothing buffered is kept, and the
// next seek (to 0) reads anew (the descriptor stands at base + tail).
void read_through_buffer(ArchiveReader& r, HandleBuffer& b, size_t cap, size_t lead) {
    uint8_t* buf = buffer(b, cap, lead);
    if (r.buf == buf) {
        return;
    }
    r.base += static_cast<int64_t>(r.tail);
    r.head = 0;
    r.tail = 0;
    r.buf = buf;
    r.cap = cap;
}

// The walk from the first member: a file is read again from its start, a
// pipe only once. The names an MDT file's survey counted are settled first.
// A walk whose data is only counted or handed on reads a file in larger
// blocks (fewer reads); one into member files keeps the smaller reads and
// writes through the larger buffer.
mdtprs_status begin_walk(mdtprs_archive& h) {
    if (!h.reader.seekable && (h.surveyed || h.walk_begun)) {
        return refuse_argument(h, "a pipe's members are read once");
    }
    if (h.names.phase == LedgerPhase::COUNT &&
        (!survey_settle_names(h.reader, h.names) || !reader_seek(h.reader, 0))) {
        return fail(h, MDTPRS_REFUSED, MDTPRS_E_CHANGED, "changed while it was read");
    }
    if (h.reader.seekable && h.into_files) {
        read_through_buffer(h.reader, h.in, IO_INPUT_SIZE + 1, 1);
    } else if (h.reader.seekable) {
        read_through_buffer(h.reader, h.big_in, IO_OUTPUT_SIZE + 1, 0);
    }
    if (h.reader.seekable && !reader_seek(h.reader, 0)) {
        return unreadable(h);
    }
    h.latest = LatestOfName{};
    switch (pull_start(h.pull, h.format, h.reader)) {
    case PullStart::OK:
        break;
    case PullStart::NOT_PRS:
        return fail(h, MDTPRS_REFUSED, MDTPRS_E_NOT_PRS, "not a PRS archive");
    case PullStart::NO_MEMORY:
        return no_memory(h);
    }
    h.walking = true;
    h.walk_begun = true;
    h.walk_ended = false;
    h.member_ready = false;
    return MDTPRS_OK;
}

mdtprs_status next_member(mdtprs_archive& h) {
    if (!h.open || h.format == ArchiveFormat::UNKNOWN) {
        return refuse_argument(h, "no archive open");
    }
    if (!h.walking) {
        const mdtprs_status s = begin_walk(h);
        if (s != MDTPRS_OK) {
            return s;
        }
    }
    if (h.walk_ended) {
        return MDTPRS_END;
    }
    SurveyMember m;
    if (!pull_next(h.pull, m)) {
        h.walk_ended = true;
        h.member_ready = false;
        return h.read_failed ? unreadable(h) : MDTPRS_END;
    }
    // One rule check: the earlier member of its name is asked only of a
    // name the unpacker creates.
    if (!member_field_allowed(m.name)) {
        m.flags |= MEMBER_REFUSED;
    }
    if (m.packed < 0 || m.unpacked < 0) {
        m.flags |= MEMBER_NEGATIVE;
    }
    describe(m, h.at);
    if ((m.flags & MEMBER_REFUSED) == 0) {
        if (h.names.phase == LedgerPhase::TAKE) {
            const NameAnswer seen = ledger_take(h.names, m.index);
            if (seen.earlier) {
                h.at.c.earlier = seen.earlier_index;
            }
        } else if ((h.how & MDTPRS_OPEN_NO_DUPLICATES) == 0) {
            uint32_t earlier = 0;
            if (replaces_earlier(h.latest, m.name, m.index, earlier)) {
                h.at.c.earlier = earlier;
            }
        }
        if (h.at.c.earlier >= 0) {
            h.at.c.flags |= MDTPRS_MEMBER_DUPLICATE;
        }
    }
    h.member_ready = true;
    return MDTPRS_OK;
}

// What a piece of the data meets on its way: the progress told, a cancel
// seen (which stops the producer as a failed write would).
struct Watch {
    mdtprs_archive* h;
    bool (*take)(ByteSink& s, const uint8_t* data, size_t n);
    mdtprs_write_fn write = nullptr;
    void* write_ctx = nullptr;
    bool write_failed = false;
};

void after_piece(const ByteSink& s) {
    const Watch& w = *static_cast<const Watch*>(s.watched);
    if (w.h->progress != nullptr && !w.h->cancelled.load(std::memory_order_relaxed)) {
        w.h->progress(w.h->progress_ctx, reader_position(w.h->reader),
                      w.h->surveyed ? w.h->survey.size : 0);
    }
}

bool watched_take(ByteSink& s, const uint8_t* data, size_t n) {
    auto& w = *const_cast<Watch*>(static_cast<const Watch*>(s.watched));
    if (w.h->cancelled.load(std::memory_order_relaxed)) {
        return false;
    }
    if (w.write != nullptr && w.write(w.write_ctx, data, n) == 0) {
        w.write_failed = true;
        return false;
    }
    return w.take == nullptr || w.take(s, data, n);
}

void watch(ByteSink& s, Watch& w) {
    w.take = s.take;
    s.take = watched_take;
    s.after_take = after_piece;
    s.watched = &w;
}

// Whether the archive ends before the member's data does.
bool cut_short(const mdtprs_archive& h, const SurveyMember& m) {
    const int64_t end = pull_data_end(h.pull, m);
    return h.surveyed ? end > h.survey.size
                      : h.reader.at_end && reader_position(h.reader) < end;
}

mdtprs_status read_data(mdtprs_archive& h, mdtprs_write_fn write, void* ctx, mdtprs_data* got) {
    if (!h.member_ready) {
        return refuse_argument(h, "no member to read: mdtprs_next_member first");
    }
    h.member_ready = false;
    if (h.cancelled) {
        return cancelled(h);
    }
    uint8_t* in = buffer(h.in, IO_INPUT_SIZE + 1, 1);
    ByteSink sink = counting_sink(h.reader.buf != in ? in : buffer(h.out, IO_OUTPUT_SIZE),
                                  IO_INPUT_SIZE);
    Watch w{&h, nullptr, write, ctx};
    watch(sink, w);
    w.take = nullptr;
    const bool read = pull_read(h.pull, sink) && sink_flush(sink);
    if (got != nullptr) {
        got->got = sink_offset(sink);
        got->expected = pull_expected(h.at.m);
        got->cut = cut_short(h, h.at.m) ? 1 : 0;
    }
    if (h.cancelled) {
        return cancelled(h);
    }
    if (h.read_failed) {
        return unreadable(h);
    }
    if (!read && w.write_failed) {
        return fail_member(h, MDTPRS_WRITE_FAILED, MDTPRS_E_WRITE, "cannot be written", h.at);
    }
    return MDTPRS_OK;
}

// --- extraction ---

std::string shown_folder(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

mdtprs_status folder_failure(mdtprs_archive& h, mdtprs_error code, const std::string& folder,
                             std::string text, int system) {
    fail(h, code == MDTPRS_E_FOLDER_LINK ? MDTPRS_REFUSED : MDTPRS_WRITE_FAILED, code,
         std::move(text), system);
    h.error.path = folder;
    h.error.has_path = true;
    return code == MDTPRS_E_FOLDER_LINK ? MDTPRS_REFUSED : MDTPRS_WRITE_FAILED;
}

mdtprs_status worse(mdtprs_status a, mdtprs_status b) {
    return a > b ? a : b;
}

void tell(const mdtprs_extract_options& o, mdtprs_notice_kind kind, const WalkMember& w,
          const char* text, int64_t got = 0, int64_t expected = 0) {
    if (o.notice == nullptr) {
        return;
    }
    const std::string shown = name_as_text(w);
    const mdtprs_notice n{kind, w.m.index, shown.c_str(), text, got, expected};
    o.notice(o.notice_ctx, &n);
}

constexpr const char* KEPT_TEXT = "exists: kept";

// A member's file that could not be made, or named once whole.
mdtprs_status create_failed(mdtprs_archive& h, const WalkMember& w, int error) {
    return fail_member(h, MDTPRS_WRITE_FAILED, MDTPRS_E_CREATE,
                       std::string("cannot be created: ") + platform_error_text(error), w, error);
}

mdtprs_status extract_member(mdtprs_archive& h, const mdtprs_extract_options& o,
                             const FolderHandle& folder) {
    const WalkMember& w = h.at;
    if ((w.c.flags & MDTPRS_MEMBER_REFUSED) != 0) {
        tell(o, MDTPRS_NOTICE_REFUSED_NAME, w, "passed over: a name the unpacker would not create");
        return MDTPRS_REFUSED;
    }
    const bool utf8 = NAMES_AS_UTF8 && o.raw_names == 0;
    if (utf8 && (w.c.flags & MDTPRS_MEMBER_MEETS_READING) != 0) {
        tell(o, MDTPRS_NOTICE_MEETS_READING, w,
             "passed over: its bytes are the UTF-8 of another name's reading");
        return MDTPRS_REFUSED;
    }
    const std::string file_name =
        utf8 ? name_as_text(w) : std::string(w.m.name, w.c.name_len);
    uint8_t* out = buffer(h.out, IO_OUTPUT_SIZE);
    // Named only when whole, so that no stop leaves half a member.
    NewMemberFile file;
    switch (open_new_member_file(folder, w.m.name, MemberTarget{file_name.c_str(), o.keep != 0},
                                 h.reader.identity, out, h.out.cap, file)) {
    case MemberOpen::REFUSED:  // the rule's answer, asked above already
        return MDTPRS_REFUSED;
    case MemberOpen::KEPT:
        tell(o, MDTPRS_NOTICE_KEPT, w, KEPT_TEXT);
        return MDTPRS_OK;  // kept as asked: no fault
    case MemberOpen::FAILED:
        return create_failed(h, w, errno);
    case MemberOpen::OPENED:
        break;
    }
    Watch watcher{&h, nullptr};
    watch(file.sink, watcher);
    h.member_ready = false;
    if (!pull_read(h.pull, file.sink) || !new_member_flush(file)) {
        if (h.cancelled) {
            return cancelled(h);
        }
        if (h.read_failed) {
            return unreadable(h);
        }
        const int error = file.sink.error != 0 ? file.sink.error : EIO;
        return fail_member(h, MDTPRS_WRITE_FAILED, MDTPRS_E_WRITE,
                           std::string("cannot be written: ") + platform_error_text(error), w,
                           error);
    }
    if (h.cancelled) {
        return cancelled(h);
    }
    if (h.read_failed) {
        return unreadable(h);  // the file unnamed: nothing of a member read in part
    }
    const int64_t written = sink_offset(file.sink);
    switch (new_member_publish(file)) {
    case MemberOpen::KEPT:
        tell(o, MDTPRS_NOTICE_KEPT, w, KEPT_TEXT);
        return MDTPRS_OK;  // kept as asked: no fault
    case MemberOpen::OPENED:
    case MemberOpen::REFUSED:
        break;
    case MemberOpen::FAILED:
        return create_failed(h, w, errno);
    }
    if (o.written != nullptr) {
        o.written(o.written_ctx, &w.c);
    }
    // Written as the unpacker writes it, and still a damage to tell.
    if (cut_short(h, w.m)) {
        tell(o, MDTPRS_NOTICE_CUT_SHORT, w, "cut short: the archive ends within its data",
             written, pull_expected(w.m));
        return MDTPRS_REFUSED;
    }
    return MDTPRS_OK;
}

mdtprs_status extract(mdtprs_archive& h, const mdtprs_extract_options& o) {
    if (!h.open || h.format == ArchiveFormat::UNKNOWN) {
        return refuse_argument(h, "no archive open");
    }
    const std::string dir = o.folder != nullptr ? o.folder : "";
    if (!h.folder_open || h.folder_path != dir) {
        h.folder.~FolderHandle();
        new (&h.folder) FolderHandle();
        h.folder_open = false;
        if (!platform_open_folder(dir.c_str(), h.folder)) {
            const int e = errno;
            return folder_failure(h, MDTPRS_E_FOLDER, dir.empty() ? "." : dir,
                                  std::string("cannot be made or entered: ") +
                                      platform_error_text(e),
                                  e);
        }
        h.folder_open = true;
        h.folder_path = dir;
    }
    FolderHandle own;
    if (o.subfolder != nullptr && !platform_open_subfolder(h.folder, o.subfolder, own)) {
        const int e = errno;
        const std::string shown = shown_folder(dir, o.subfolder);
        if (e == ELOOP) {
            return folder_failure(h, MDTPRS_E_FOLDER_LINK, shown,
                                  "a symbolic link: not followed; " + h.name + " not extracted",
                                  e);
        }
        return folder_failure(h, MDTPRS_E_FOLDER, shown,
                              std::string("cannot be made or entered: ") + platform_error_text(e),
                              e);
    }
    const FolderHandle& into = o.subfolder != nullptr ? own : h.folder;
    h.walking = false;
    h.into_files = true;
    mdtprs_status status = MDTPRS_OK;
    for (;;) {
        if (h.cancelled) {
            return cancelled(h);
        }
        const mdtprs_status next = next_member(h);
        if (next == MDTPRS_END) {
            break;
        }
        if (next != MDTPRS_OK) {
            return next;
        }
        if (o.select != nullptr && o.select(o.select_ctx, &h.at.c) == 0) {
            continue;
        }
        const mdtprs_status s = extract_member(h, o, into);
        if (s == MDTPRS_WRITE_FAILED || s == MDTPRS_CANCELLED) {
            return s;
        }
        status = worse(status, s);
    }
    if (status != MDTPRS_OK) {
        fail(h, status, MDTPRS_E_PASSED_OVER, "some members passed over or cut short");
    }
    return status;
}

// --- the listing ---

struct ListWalk {
    mdtprs_member_fn fn;
    void* ctx;
    WalkMember w;
};

void list_one(void* context, const SurveyMember& m) {
    ListWalk& l = *static_cast<ListWalk*>(context);
    describe(m, l.w);
    l.fn(l.ctx, &l.w.c);
}

mdtprs_status list(mdtprs_archive& h, mdtprs_member_fn fn, void* ctx) {
    if (!h.open || !h.surveyed || h.format == ArchiveFormat::UNKNOWN) {
        return refuse_argument(h, "no archive surveyed: a pipe's listing is opened as one");
    }
    ListWalk l{fn, ctx, {}};
    if (h.survey.members.size() == h.survey.member_count) {
        for (const SurveyMember& m : h.survey.members) {
            list_one(&l, m);
        }
        return MDTPRS_OK;
    }
    // An MDT file's members were counted, not kept: walked again, each with
    // the settled names' answer.
    h.walking = false;
    ArchiveSurvey again;
    const SurveyVisit visit{list_one, &l};
    const bool walked = survey_visit(h.reader, h.names, again, visit);
    if (h.read_failed) {
        return unreadable(h);
    }
    if (!walked || again.member_count != h.survey.member_count) {
        return fail(h, MDTPRS_REFUSED, MDTPRS_E_CHANGED, "changed while it was read");
    }
    return MDTPRS_OK;
}

// Each call's own: memory that runs out is a status, never an exception.
template <typename Call>
mdtprs_status guarded(mdtprs_archive* h, Call call) {
    if (h == nullptr) {
        return MDTPRS_REFUSED;
    }
    try {
        return call(*h);
    } catch (const std::bad_alloc&) {
        return no_memory(*h);
    } catch (const std::exception& e) {
        return fail(*h, MDTPRS_REFUSED, MDTPRS_E_ARGUMENT, e.what());
    }
}

}  // namespace

extern "C" {

mdtprs_archive* mdtprs_new(void) {
    return new (std::nothrow) mdtprs_archive();
}

void mdtprs_free(mdtprs_archive* h) {
    delete h;
}

mdtprs_status mdtprs_open_path(mdtprs_archive* h, const char* path, mdtprs_format hint,
                               unsigned how) {
    return guarded(h, [&](mdtprs_archive& a) {
        if (path == nullptr) {
            reset(a);
            return refuse_argument(a, "no path");
        }
        return open_with(a, path, hint, how, nullptr, nullptr, 0);
    });
}

mdtprs_status mdtprs_open_read(mdtprs_archive* h, mdtprs_read_fn read, void* ctx, int64_t size,
                               const char* name, mdtprs_format hint, unsigned how) {
    return guarded(h, [&](mdtprs_archive& a) {
        if (read == nullptr || size < 0) {
            reset(a);
            return refuse_argument(a, "no read callback, or a negative size");
        }
        return open_with(a, name, hint, how, read, ctx, size);
    });
}

mdtprs_status mdtprs_open_stdin(mdtprs_archive* h, const char* name, mdtprs_format hint,
                                unsigned how) {
    return guarded(h, [&](mdtprs_archive& a) {
        return open_with(a, name, hint, how, nullptr, nullptr, 0, true);
    });
}

mdtprs_status mdtprs_close(mdtprs_archive* h) {
    return guarded(h, [](mdtprs_archive& a) {
        reset(a);
        a.name.clear();
        return MDTPRS_OK;
    });
}

mdtprs_status mdtprs_get_info(mdtprs_archive* h, mdtprs_info* info) {
    return guarded(h, [info](mdtprs_archive& a) {
        if (info == nullptr) {
            return refuse_argument(a, "no info record");
        }
        const ArchiveSurvey& s = a.survey;
        a.note = survey_note(s, a.hint == ArchiveFormat::UNKNOWN);
        if (!a.open && a.error.code == MDTPRS_E_CANNOT_OPEN) {
            a.note = a.error.text;  // identify's note as the other commands say it
        }
        info->format = api_format(a.format);
        info->identified = api_format(told_format(s));
        info->surveyed = a.surveyed ? 1 : 0;
        info->size = s.size;
        info->member_count = s.member_count;
        info->refused_count = s.refused_count;
        info->duplicate_count = s.duplicate_count;
        info->tail = s.tail;
        info->entries = s.entries;
        info->fault = s.cut_short ? 0 : static_cast<int>(s.fault);  // taken, its member short
        info->note = a.note.c_str();
        return MDTPRS_OK;
    });
}

mdtprs_status mdtprs_list(mdtprs_archive* h, mdtprs_member_fn fn, void* ctx) {
    return guarded(h, [&](mdtprs_archive& a) {
        return fn == nullptr ? refuse_argument(a, "no member callback") : list(a, fn, ctx);
    });
}

mdtprs_status mdtprs_next_member(mdtprs_archive* h, mdtprs_member* m) {
    return guarded(h, [m](mdtprs_archive& a) {
        if (m == nullptr) {
            return refuse_argument(a, "no member record");
        }
        a.into_files = false;
        const mdtprs_status s = next_member(a);
        if (s == MDTPRS_OK) {
            *m = a.at.c;
        }
        return s;
    });
}

mdtprs_status mdtprs_read_data(mdtprs_archive* h, mdtprs_write_fn write, void* ctx,
                               mdtprs_data* got) {
    return guarded(h, [&](mdtprs_archive& a) { return read_data(a, write, ctx, got); });
}

mdtprs_status mdtprs_read_member(mdtprs_archive* h, uint32_t index, mdtprs_write_fn write,
                                 void* ctx, mdtprs_data* got) {
    return guarded(h, [&](mdtprs_archive& a) {
        if (!a.reader.seekable) {
            return refuse_argument(a, "a pipe's members are read in their order");
        }
        a.walking = false;
        a.into_files = false;
        for (;;) {
            const mdtprs_status s = next_member(a);
            if (s == MDTPRS_END) {
                fail(a, MDTPRS_REFUSED, MDTPRS_E_NO_SUCH_MEMBER, "no such member");
                a.error.member = index;
                return MDTPRS_REFUSED;
            }
            if (s != MDTPRS_OK) {
                return s;
            }
            if (a.at.m.index == index) {
                return read_data(a, write, ctx, got);
            }
        }
    });
}

mdtprs_status mdtprs_extract(mdtprs_archive* h, const mdtprs_extract_options* o) {
    return guarded(h, [o](mdtprs_archive& a) {
        return o == nullptr ? refuse_argument(a, "no options") : extract(a, *o);
    });
}

const char* mdtprs_last_component(const char* path) {
    return path != nullptr ? platform_last_component(path) : nullptr;
}

int mdtprs_subfolder_allowed(const char* name, size_t len) {
    if (name == nullptr) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    return name_component_allowed(bytes, len) && !platform_device_name(bytes, len) ? 1 : 0;
}

size_t mdtprs_subfolder_key(const char* name, char* key, size_t cap) {
    if (name == nullptr) {
        return 0;
    }
    try {
        const std::string k = platform_name_key(name);
        if (key != nullptr && cap > 0) {
            const size_t n = std::min(k.size(), cap - 1);
            std::memcpy(key, k.data(), n);
            key[n] = '\0';
        }
        return k.size();
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

mdtprs_status mdtprs_set_progress(mdtprs_archive* h, mdtprs_progress_fn fn, void* ctx) {
    return guarded(h, [&](mdtprs_archive& a) {
        a.progress = fn;
        a.progress_ctx = ctx;
        return MDTPRS_OK;
    });
}

void mdtprs_cancel(mdtprs_archive* h) {
    if (h != nullptr) {
        h->cancelled = true;
    }
}

mdtprs_error mdtprs_error_code(const mdtprs_archive* h) {
    return h != nullptr ? h->error.code : MDTPRS_E_ARGUMENT;
}

const char* mdtprs_error_text(const mdtprs_archive* h) {
    return h != nullptr ? h->error.text.c_str() : "no handle";
}

const char* mdtprs_error_path(const mdtprs_archive* h) {
    return h != nullptr && h->error.has_path ? h->error.path.c_str() : nullptr;
}

int64_t mdtprs_error_member(const mdtprs_archive* h) {
    return h != nullptr ? h->error.member : -1;
}

const char* mdtprs_error_member_name(const mdtprs_archive* h) {
    return h != nullptr && h->error.member >= 0 ? h->error.member_name.c_str() : nullptr;
}

int mdtprs_error_system(const mdtprs_archive* h) {
    return h != nullptr ? h->error.system : 0;
}

}  // extern "C"
