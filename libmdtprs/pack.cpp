// create and rebuild through the C API: the packers' driver with its
// events handed on as notices in the packers' English, its progress and
// cancel the handle's, and its first refusal or failure kept on the handle.
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "archive/identify.h"
#include "console/pack_texts.h"
#include "include/mdtprs/mdtprs.h"
#include "libmdtprs/handle.h"
#include "pack/pack_driver.h"
#include "pack/pack_formats.h"
#include "pack/name_standing.h"
#include "system/platform.h"
#include "text/cp932.h"

// on_event casts the kind straight to the C enum, so both lists must number alike; a mismatch at
// one of these kinds stops the build.
static_assert(static_cast<int>(PackEventKind::LISTED) == MDTPRS_PACK_LISTED &&
                  static_cast<int>(PackEventKind::LOST_PROGRESS) == MDTPRS_PACK_LOST_PROGRESS &&
                  static_cast<int>(PackEventKind::CANNOT_WRITE) == MDTPRS_PACK_CANNOT_WRITE &&
                  static_cast<int>(PackEventKind::NO_MEMORY) == MDTPRS_PACK_NO_MEMORY &&
                  static_cast<int>(PackEventKind::LEFT_OUT_RESEMBLES) ==
                      MDTPRS_PACK_LEFT_OUT_RESEMBLES,
              "the driver's event kinds are handed on as they stand");
static_assert(static_cast<int>(PackHow::NEW) == MDTPRS_HOW_NEW &&
                  static_cast<int>(PackHow::UNCHANGED) == MDTPRS_HOW_UNCHANGED &&
                  static_cast<int>(PackHow::ADDED) == MDTPRS_HOW_ADDED,
              "and so are the -v lines' words");

namespace {

// One create or rebuild: the caller's options and the handle it runs on.
struct PackCall {
    // Both are references, so the handle and the options must outlive the run. create and rebuild
    // hold the PackCall as a local until the driver returns.
    mdtprs_archive& h;
    const mdtprs_pack_options& o;
    // Set by on_event at the first failure and read by ended, which writes a general refusal only
    // while this is still false.
    bool failed = false;  // the handle holds the run's first refusal or failure
    // Kept from progress_begin, because progress_update is handed only the amount done.
    int64_t total = 0;
};

// Kinds that only inform. on_event takes a kind not named here for a failure and keeps it on the
// handle, so a new harmless kind must be added.
bool is_notice(PackEventKind k) {
    return k == PackEventKind::LISTED || k == PackEventKind::FILE_IS_ARCHIVE_KEPT ||
           k == PackEventKind::LEFT_OUT || k == PackEventKind::LEFT_OUT_RESEMBLES ||
           k == PackEventKind::CREATE_TAKES_NAME;
}

// Kinds without a case of their own come out as MDTPRS_E_PACK_REFUSED, as a new kind would.
mdtprs_error error_of(PackEventKind k) {
    switch (k) {
    case PackEventKind::NO_MEMORY:
        return MDTPRS_E_NO_MEMORY;
    case PackEventKind::CANNOT_READ:
    case PackEventKind::CANNOT_LIST:
        return MDTPRS_E_CANNOT_READ;
    case PackEventKind::CHANGED:
        return MDTPRS_E_CHANGED;
    case PackEventKind::CANNOT_CREATE:
        return MDTPRS_E_CREATE;
    case PackEventKind::CANNOT_WRITE:
    case PackEventKind::LOST_OUTPUT:
    case PackEventKind::LOST_PROGRESS:
        return MDTPRS_E_WRITE;
    default:
        break;
    }
    return MDTPRS_E_PACK_REFUSED;
}

// Replaces the whole record, so nothing of an earlier error stays behind. has_path tells a missing
// path from an empty one, since both leave path as "".
void keep_error(mdtprs_archive& h, mdtprs_error code, std::string text, const char* path,
                int system) {
    h.error = LastError{};
    h.error.code = code;
    h.error.text = std::move(text);
    h.error.has_path = path != nullptr;
    h.error.path = path != nullptr ? path : "";
    h.error.system = system;
}

// The driver's callback for each event. The notice points into the event and into strings local to
// this function, so the receiver must copy whatever it wants to keep after returning.
void on_event(void* context, const PackEvent& e) {
    auto& call = *static_cast<PackCall*>(context);
    mdtprs_pack_notice n{};
    n.kind = static_cast<mdtprs_pack_kind>(e.kind);
    n.path = e.path;
    n.system = e.error;
    n.number = e.number;
    n.how = static_cast<mdtprs_pack_how>(e.how);
    n.other = e.other;
    // Without a member the zeroed notice keeps a null pointer and length 0.
    if (e.member != nullptr) {
        n.member = reinterpret_cast<const uint8_t*>(e.member);
        n.member_len = std::strlen(e.member);
    }
    if (e.kind == PackEventKind::LISTED) {
        if (call.o.notice == nullptr) {
            return;
        }
        // utf8 stays null and utf8_len 0 when name_for_file reports no reading; the member's raw
        // bytes are handed on either way.
        bool read = false;
        const std::string reading = name_for_file(n.member, n.member_len, NameCoding::UTF8, &read);
        if (read) {
            n.utf8 = reading.c_str();
            n.utf8_len = reading.size();
        }
        const char* how = pack_how_text(e.how);
        n.what = e.member;
        n.text = how != nullptr ? how : "";
        call.o.notice(call.o.notice_ctx, &n);
        return;
    }
    const char* what = pack_event_what(e);
    const std::string text = pack_event_reason(e);
    // Only the first failure reaches the handle, as later ones may merely follow from it; they
    // still go out as notices below. The error is stored before the notice, so it is in place when
    // the callback runs.
    if (!is_notice(e.kind) && !call.failed) {
        call.failed = true;
        keep_error(call.h, error_of(e.kind), text, what, e.error);
    }
    if (call.o.notice != nullptr) {
        n.what = what;
        n.text = text.c_str();
        call.o.notice(call.o.notice_ctx, &n);
    }
}

// Without a callback the answer is true. With one, a return of zero becomes false for the driver.
bool listing_reached(void* context) {
    const auto& call = *static_cast<const PackCall*>(context);
    return call.o.listing_reached == nullptr || call.o.listing_reached(call.o.notice_ctx) != 0;
}

// Stores the total even when the handle has no progress callback, then reports 0 of it as the
// starting point.
void progress_begin(void* context, int64_t total) {
    auto& call = *static_cast<PackCall*>(context);
    call.total = total;
    if (call.h.progress != nullptr) {
        call.h.progress(call.h.progress_ctx, 0, total);
    }
}

void progress_update(void* context, int64_t done) {
    const auto& call = *static_cast<const PackCall*>(context);
    if (call.h.progress != nullptr) {
        call.h.progress(call.h.progress_ctx, done, call.total);
    }
}

// Like listing_reached, a missing callback counts as true. It is called with the notice context,
// whereas the progress figures go out with the handle's own progress context.
bool progress_end(void* context) {
    const auto& call = *static_cast<const PackCall*>(context);
    return call.o.progress_reached == nullptr || call.o.progress_reached(call.o.notice_ctx) != 0;
}

// The driver's options for `call`; `progress` is the run's.
PackOptions driver_options(PackCall& call, PackProgress& progress) {
    // The result holds the addresses of `call`, its handle's cancel flag and `progress`, so all of
    // them must stay in place until the driver returns.
    const mdtprs_pack_options& o = call.o;
    PackOptions p;
    p.verbose = o.verbose != 0;
    p.force = o.force != 0;
    p.archive = o.archive;
    p.names = o.utf8_names != 0 ? NameCoding::UTF8 : NameCoding::RAW;
    p.add = o.add != 0;
    p.identifies = file_identifies_as;
    p.notify = on_event;
    p.notify_context = &call;
    p.listing_reached = listing_reached;
    p.program = o.stem != nullptr ? o.stem : "mdtprs";
    // Handed over by address, so a cancel set on the handle during the run is visible to the
    // driver.
    p.cancelled = &call.h.cancelled;
    progress = PackProgress{progress_begin, progress_update, progress_end, &call};
    p.progress = &progress;
    return p;
}

// Turns the driver's status into the C API's. Success comes first, so a cancel that arrives too
// late to stop the run still gives MDTPRS_OK.
mdtprs_status ended(PackCall& call, Status s) {
    mdtprs_archive& h = call.h;
    if (s == STATUS_OK) {
        return MDTPRS_OK;
    }
    // A cancel replaces any failure on_event kept during the run, so the caller sees the cancel
    // and not its after-effects.
    if (h.cancelled.load()) {
        keep_error(h, MDTPRS_E_CANCELLED, "cancelled", nullptr, 0);
        return MDTPRS_CANCELLED;
    }
    // The driver failed without an event that counts as a failure; without this the handle would
    // hold no error for the run.
    if (!call.failed) {
        keep_error(h, MDTPRS_E_PACK_REFUSED, "refused", call.o.archive, 0);
    }
    // The status separates only failed writes from everything else; the finer cause is the error
    // code on the handle.
    return s == STATUS_WRITE_FAILED ? MDTPRS_WRITE_FAILED : MDTPRS_REFUSED;
}

mdtprs_status refuse(mdtprs_archive& h, const char* why) {
    keep_error(h, MDTPRS_E_ARGUMENT, why, nullptr, 0);
    return MDTPRS_REFUSED;
}

mdtprs_status create(mdtprs_archive& h, const mdtprs_pack_options& o) {
    const ArchiveFormat f = core_format(o.format);
    // A null file list is accepted when file_count is 0, and the driver then gets an empty list.
    if (o.archive == nullptr || f == ArchiveFormat::UNKNOWN ||
        (o.files == nullptr && o.file_count > 0)) {
        return refuse(h, "no archive, no format, or no files");
    }
    // Clears a cancel left from an earlier run, which would otherwise count against this one. A
    // refused argument returns before this and leaves the flag alone.
    h.cancelled = false;
    PackCall call{h, o};
    PackProgress progress{};
    PackOptions p = driver_options(call, progress);
    std::vector<char*> files;
    // An impossible count throws here: std::length_error or std::bad_alloc, both turned into a
    // status by guarded_pack.
    files.reserve(o.file_count);
    for (size_t i = 0; i < o.file_count; ++i) {
        // Only the pointers are gathered; the strings stay the caller's. The cast is there because
        // the driver's list is of char*.
        files.push_back(const_cast<char*>(o.files[i]));
    }
    // Points into the local vector, which must neither grow nor go away before create_archive
    // returns.
    p.files = files.data();
    p.file_count = static_cast<int>(files.size());
    return ended(call, create_archive(p, pack_format_of(f)));
}

mdtprs_status rebuild(mdtprs_archive& h, const mdtprs_pack_options& o) {
    if (o.archive == nullptr || o.original == nullptr) {
        return refuse(h, "no archive or no original");
    }
    h.cancelled = false;
    ArchiveFormat f = core_format(o.format);
    // The original is examined only when the caller names no known format; a format given is taken
    // at its word.
    if (f == ArchiveFormat::UNKNOWN) {
        // The call's own buffer: no state outlives the run.
        std::vector<uint8_t> buf(size_t{16} * 1024 + 1);
        ArchiveReader reader;
        ArchiveSurvey s;
        // On false, an unreadable original is reported as one that cannot be opened, and any other
        // fault as lack of memory.
        if (!identify_archive(o.original, reader, buf.data(), buf.size(), s, f)) {
            if (s.fault == SurveyFault::UNREADABLE) {
                keep_error(h, MDTPRS_E_CANNOT_OPEN, "cannot be opened", o.original, 0);
                return MDTPRS_REFUSED;
            }
            keep_error(h, MDTPRS_E_NO_MEMORY, "not enough memory", o.original, 0);
            return MDTPRS_NO_MEMORY;
        }
        // A file cut short is MDT, as identify tells it: its rebuild is
        // refused by the packers' own words, not as no archive.
        f = told_format(s);
        if (f == ArchiveFormat::UNKNOWN) {
            keep_error(h, MDTPRS_E_NOT_ARCHIVE, "not an MDT or PRS archive", o.original, 0);
            return MDTPRS_REFUSED;
        }
    }
    PackCall call{h, o};
    PackProgress progress{};
    PackOptions p = driver_options(call, progress);
    p.original = o.original;
    // With no folder given, the field keeps the value PackOptions starts with.
    if (o.folder != nullptr) {
        p.folder = o.folder;
    }
    return ended(call, rebuild_archive(p, pack_format_of(f)));
}

// Runs create or rebuild with checked pointers and turns standard exceptions into a status, since
// C callers cannot catch them. A null handle gives only a status, having nowhere to keep an error.
// std::bad_alloc must be caught first, because it is itself a std::exception.
template <typename Call>
mdtprs_status guarded_pack(mdtprs_archive* h, const mdtprs_pack_options* o, Call call) {
    if (h == nullptr) {
        return MDTPRS_REFUSED;
    }
    if (o == nullptr) {
        return refuse(*h, "no options");
    }
    try {
        return call(*h, *o);
    } catch (const std::bad_alloc&) {
        keep_error(*h, MDTPRS_E_NO_MEMORY, "not enough memory", nullptr, 0);
        return MDTPRS_NO_MEMORY;
    } catch (const std::exception& e) {
        keep_error(*h, MDTPRS_E_ARGUMENT, e.what(), nullptr, 0);
        return MDTPRS_REFUSED;
    }
}

// What one file's name stands for, gathered over the archive's listing.
struct Standing {
    std::string key;  // the file's, as the folder's listing keys it
    // Filled once by stands_for; stand_one compares each member's resemblance key with them until
    // one matches.
    std::vector<std::string> resembling;
    NameRule rule{};
    bool by_bytes = false;
    bool by_reading = false;
    bool resembles = false;
    std::string bytes_member;  // the member names whose forms it is
    std::string reading_member;
    uint32_t bytes_index = 0;
    uint32_t reading_index = 0;
    uint32_t resembled = 0;
};

// Called by mdtprs_list for a member at a time. A later exact match overwrites an earlier one, so
// the last such member counts, while for resemblance the first is kept.
void stand_one(void* context, const mdtprs_member* m) {
    auto& st = *static_cast<Standing*>(context);
    MemberForms forms;
    const std::string name(reinterpret_cast<const char*>(m->name), m->name_len);
    // A name the format's rule refuses, or one without forms, cannot match exactly; it is still
    // tried for resemblance below.
    if (pack_name_allowed(m->name, m->name_len, st.rule) && member_forms(name, forms)) {
        if (platform_name_key(forms.bytes) == st.key) {
            st.by_bytes = true;
            st.bytes_member = name;
            st.bytes_index = m->index;
        }
        if (!forms.reading.empty() && platform_name_key(forms.reading) == st.key) {
            st.by_reading = true;
            st.reading_member = name;
            st.reading_index = m->index;
        }
    }
    if (!st.resembles) {
        std::string key;
        member_resemblance_key(m->name, m->name_len, key);
        for (const std::string& k : st.resembling) {
            if (k == key) {
                st.resembles = true;
                st.resembled = m->index;
                break;
            }
        }
    }
}

// Gathers matches over the whole listing, then picks one. When the info or the listing fails, its
// status is returned and both results stay untouched.
mdtprs_status stands_for(mdtprs_archive& h, const char* name, size_t len, int utf8_names,
                         mdtprs_standing& standing, uint32_t& index) {
    mdtprs_info info{};
    mdtprs_status s = mdtprs_get_info(&h, &info);
    if (s != MDTPRS_OK) {
        return s;
    }
    Standing st;
    const std::string file(name, len);
    st.key = platform_name_key(file);
    st.resembling = file_resemblance_keys(file);
    // The format decides which member names stand_one lets through to the exact comparison.
    st.rule = info.format == MDTPRS_FORMAT_PRS ? PRS_NAME_RULE : MDT_NAME_RULE;
    s = mdtprs_list(&h, stand_one, &st);
    if (s != MDTPRS_OK) {
        return s;
    }
    // One file that is one member's bytes and another's reading: the names
    // of the run choose, as in a rebuild.
    const bool reading = st.by_reading && (!st.by_bytes || utf8_names != 0 ||
                                           st.bytes_member == st.reading_member);
    standing = MDTPRS_STANDS_NONE;
    // An exact match outranks any resemblance. If member 2 matches by bytes and member 5, of
    // another name, by reading, index becomes 2 with utf8_names 0 and 5 otherwise. With no match
    // at all, index is left as it was.
    if (reading || st.by_bytes) {
        standing = MDTPRS_STANDS_FOR;
        index = reading ? st.reading_index : st.bytes_index;
    } else if (st.resembles) {
        standing = MDTPRS_STANDS_RESEMBLES;
        index = st.resembled;
    }
    return MDTPRS_OK;
}

}  // namespace

extern "C" {

// `name` is taken by its length and needs no closing zero. Both results must be given, even if the
// caller wants only one.
mdtprs_status mdtprs_stands_for(mdtprs_archive* h, const char* name, size_t len, int utf8_names,
                                mdtprs_standing* standing, uint32_t* index) {
    if (h == nullptr) {
        return MDTPRS_REFUSED;
    }
    if (name == nullptr || standing == nullptr || index == nullptr) {
        return refuse(*h, "no name or no result");
    }
    try {
        return stands_for(*h, name, len, utf8_names, *standing, *index);
    } catch (const std::bad_alloc&) {
        keep_error(*h, MDTPRS_E_NO_MEMORY, "not enough memory", nullptr, 0);
        return MDTPRS_NO_MEMORY;
    }
}

mdtprs_status mdtprs_create(mdtprs_archive* h, const mdtprs_pack_options* o) {
    return guarded_pack(h, o, create);
}

mdtprs_status mdtprs_rebuild(mdtprs_archive* h, const mdtprs_pack_options* o) {
    return guarded_pack(h, o, rebuild);
}

}  // extern "C"
