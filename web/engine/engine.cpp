// The page's engine: libmdtprs in the worker, over the archive's File read
// block by block (FileReaderSync), what it finds handed to the worker's
// JavaScript (engine_library.js) as records and JSON texts. One archive at
// a time; the worker is single-threaded, so plain globals serve.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "text/shown_name.h"

extern "C" {
// engine_library.js: the worker's side.
double web_read_block(double offset, void* buf, size_t len);
void web_member_batch(const void* records, size_t count, const void* names, size_t names_len);
int web_data(const void* data, size_t len);
void web_progress(double done, double total);
void web_oddity(const char* json, size_t len);
void web_pack_notice(const char* json, size_t len);
}

namespace {

// One member as the page keeps it: the numbers, then where its name's
// bytes are in the batch's names (its raw bytes, then the listed name
// where that differs from them).
struct MemberRecord {
    double offset;
    int32_t packed;
    int32_t unpacked;
    uint32_t index;
    uint32_t flags;
    uint32_t name_len;
    uint32_t listed_len;  // 0: the listed name is the raw bytes
};
static_assert(sizeof(MemberRecord) == 32, "the worker reads records of 32 bytes");

constexpr size_t BATCH = 4096;

// The duplicates among names are found at some 16 to 26 bytes of heap a
// member: past this many members they would pass the 64 MiB the page's heap
// is held to, and the archive is opened without them (said to the page).
constexpr uint32_t DUPLICATES_COUNTED_UP_TO = uint32_t{1} << 20;

struct Engine {
    mdtprs_archive* listing = nullptr;  // opened for its directory
    mdtprs_archive* data = nullptr;     // opened for members' data, when asked
    double size = 0;
    std::string name;
    mdtprs_format format = MDTPRS_FORMAT_UNKNOWN;
    bool data_open = false;
    bool listing_open = false;  // a new worker's reopen leaves it to be opened when asked
    unsigned no_duplicates = 0;  // MDTPRS_OPEN_NO_DUPLICATES where too many members
    std::string out;  // the last JSON text handed out
    std::vector<MemberRecord> records;
    std::string names;
};

Engine g_engine;

int64_t read_block(void* /*ctx*/, int64_t offset, void* buf, size_t len) {
    const double got = web_read_block(static_cast<double>(offset), buf, len);
    return got < 0 ? -1 : static_cast<int64_t>(got);
}

mdtprs_archive* handle(mdtprs_archive*& h) {
    if (h == nullptr) {
        h = mdtprs_new();
    }
    return h;
}

nlohmann::ordered_json error_of(const mdtprs_archive* h) {
    nlohmann::ordered_json e;
    e["code"] = static_cast<int>(mdtprs_error_code(h));
    e["text"] = mdtprs_error_text(h);
    const char* member = mdtprs_error_member_name(h);
    e["member"] = member != nullptr ? nlohmann::ordered_json(member) : nlohmann::ordered_json();
    return e;
}

const char* hand_out(const nlohmann::ordered_json& j) {
    g_engine.out = json_dump(j);
    return g_engine.out.c_str();
}

// The archive opened on one of the two handles, where it is not open on
// it already.
mdtprs_status open_on(mdtprs_archive*& h, bool& open, unsigned mode) {
    Engine& e = g_engine;
    if (open) {
        return MDTPRS_OK;
    }
    if (handle(h) == nullptr) {
        return MDTPRS_NO_MEMORY;
    }
    const mdtprs_status s = mdtprs_open_read(h, read_block, nullptr, static_cast<int64_t>(e.size),
                                             e.name.c_str(), e.format, mode | e.no_duplicates);
    open = s == MDTPRS_OK;
    return s;
}

mdtprs_status open_data() {
    return open_on(g_engine.data, g_engine.data_open, MDTPRS_OPEN_DATA);
}

void batch_out() {
    Engine& e = g_engine;
    if (!e.records.empty()) {
        web_member_batch(e.records.data(), e.records.size(), e.names.data(), e.names.size());
    }
    e.records.clear();
    e.names.clear();
}

void take_member(void* /*ctx*/, const mdtprs_member* m) {
    Engine& e = g_engine;
    MemberRecord r{};
    r.offset = static_cast<double>(m->offset);
    r.packed = m->packed;
    r.unpacked = m->unpacked;
    r.index = m->index;
    r.flags = m->flags;
    r.name_len = static_cast<uint32_t>(m->name_len);
    e.names.append(reinterpret_cast<const char*>(m->name), m->name_len);
    // The listed name: its reading, else its bytes escaped (as list --json).
    const bool reading = m->utf8 != nullptr;
    const bool same = reading && m->utf8_len == m->name_len &&
                      std::memcmp(m->utf8, m->name, m->name_len) == 0;
    if (!same) {
        const std::string listed =
            reading ? std::string(m->utf8, m->utf8_len) : escaped_name(member_bytes(*m));
        if (listed.size() != m->name_len ||
            std::memcmp(listed.data(), m->name, m->name_len) != 0) {
            r.listed_len = static_cast<uint32_t>(listed.size());
            e.names += listed;
        }
    }
    e.records.push_back(r);
    if (e.records.size() >= BATCH) {
        batch_out();
    }
}

// What the write callback of a read has been asked for.
struct ReadLimit {
    double left;
    bool reached = false;
};

int give_data(void* ctx, const void* data, size_t len) {
    auto& l = *static_cast<ReadLimit*>(ctx);
    size_t n = len;
    if (static_cast<double>(n) > l.left) {
        n = static_cast<size_t>(l.left);
    }
    if (n > 0 && web_data(data, n) == 0) {
        return 0;
    }
    l.left -= static_cast<double>(n);
    if (l.left <= 0) {
        l.reached = true;
        return 0;
    }
    return 1;
}

void show_progress(void* /*ctx*/, int64_t done, int64_t total) {
    web_progress(static_cast<double>(done), static_cast<double>(total));
}

// An oddity as mdtprs test --json gives it.
void tell(const mdtprs_member* m, int64_t index, const std::string& what) {
    const std::string s = json_dump(json_oddity(m, index, what));
    web_oddity(s.data(), s.size());
}

// What a create or rebuild has told: its -v lines are kept up to a bound
// and counted past it (a rebuild of 8 M members tells 8 M of them).
struct Told {
    double keep = 0;
    double listed = 0;
};

// A notice of a create or rebuild as the worker hands it on: the
// library's fields, and the line mdtprs says for it (its -v line for a
// LISTED one).
void told(void* ctx, const mdtprs_pack_notice* n) {
    Told& t = *static_cast<Told*>(ctx);
    if (n->kind == MDTPRS_PACK_LISTED && t.listed++ >= t.keep) {
        return;
    }
    nlohmann::ordered_json j;
    j["kind"] = static_cast<int>(n->kind);
    j["what"] = n->what != nullptr ? n->what : "";
    j["text"] = n->text != nullptr ? n->text : "";
    j["path"] = n->path != nullptr ? nlohmann::ordered_json(n->path) : nlohmann::ordered_json();
    const std::string member = n->member != nullptr
                                   ? std::string(reinterpret_cast<const char*>(n->member),
                                                 n->member_len)
                                   : std::string();
    j["member_hex"] = n->member != nullptr ? nlohmann::ordered_json(hex_of(member))
                                           : nlohmann::ordered_json();
    j["name"] = n->utf8 != nullptr ? nlohmann::ordered_json(std::string(n->utf8, n->utf8_len))
                                   : nlohmann::ordered_json();
    j["system"] = n->system;
    if (n->kind == MDTPRS_PACK_LISTED) {
        j["number"] = n->number;
        j["how"] = static_cast<int>(n->how);
        std::string line = n->utf8 != nullptr ? std::string(n->utf8, n->utf8_len) : member;
        line += ' ';
        line += std::to_string(n->number);
        if (n->text != nullptr && *n->text != '\0') {
            line += ' ';
            line += n->text;
        }
        j["line"] = line;
    } else {
        const std::string what = n->what != nullptr ? n->what : "";
        j["line"] = "mdtprs: " + (what.empty() ? std::string() : what + ": ") +
                    (n->text != nullptr ? n->text : "");
    }
    const std::string s = json_dump(j);
    web_pack_notice(s.data(), s.size());
}

mdtprs_status open_listing() {
    return open_on(g_engine.listing, g_engine.listing_open, MDTPRS_OPEN_LISTING);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* web_version() {
    return mdtprs_version();
}

// Opens the archive the worker reads (`size` bytes, `name` for errors):
// identified as `mdtprs identify` does, then opened for its listing as
// `format` (0: told from it). The JSON: identify's fields, the listing's
// survey and the error, if any.
EMSCRIPTEN_KEEPALIVE const char* web_open(double size, const char* name, int format) {
    Engine& e = g_engine;
    e.size = size;
    e.name = name;
    e.data_open = false;
    if (e.data != nullptr) {
        (void)mdtprs_close(e.data);
    }
    nlohmann::ordered_json j;
    mdtprs_archive* h = handle(e.listing);
    if (h == nullptr) {
        j["error"] = {{"code", MDTPRS_E_NO_MEMORY}, {"text", "out of memory"}};
        return hand_out(j);
    }
    mdtprs_status s =
        mdtprs_open_read(h, read_block, nullptr, static_cast<int64_t>(size), name,
                         MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_LISTING | MDTPRS_OPEN_NO_DUPLICATES);
    mdtprs_info info{};
    (void)mdtprs_get_info(h, &info);
    const mdtprs_format f = info.identified;
    j["format"] = format_name(f);
    j["members"] = f == MDTPRS_FORMAT_UNKNOWN ? 0 : info.member_count;
    j["note"] = info.note;
    if (s == MDTPRS_NO_MEMORY || mdtprs_error_code(h) == MDTPRS_E_CANNOT_READ) {
        j["error"] = error_of(h);
        j["open"] = false;
        return hand_out(j);
    }
    e.no_duplicates = info.member_count > DUPLICATES_COUNTED_UP_TO ? MDTPRS_OPEN_NO_DUPLICATES : 0;
    s = mdtprs_open_read(h, read_block, nullptr, static_cast<int64_t>(size), name,
                         static_cast<mdtprs_format>(format), MDTPRS_OPEN_LISTING | e.no_duplicates);
    info = mdtprs_info{};
    (void)mdtprs_get_info(h, &info);
    const bool taken = s == MDTPRS_OK;
    e.listing_open = taken;
    e.format = taken ? info.format : MDTPRS_FORMAT_UNKNOWN;
    nlohmann::ordered_json l;
    l["format"] = format_name(e.format);
    l["size"] = info.size;
    l["note"] = info.note;
    l["members"] = taken ? info.member_count : 0;
    // As list --json: null where the format has none.
    l["tail"] = e.format == MDTPRS_FORMAT_MDT ? nlohmann::ordered_json(info.tail) : nlohmann::ordered_json();
    l["entries"] = e.format == MDTPRS_FORMAT_PRS ? nlohmann::ordered_json(info.entries) : nlohmann::ordered_json();
    l["refused"] = info.refused_count;
    l["duplicates"] = info.duplicate_count;
    l["duplicates_counted"] = e.no_duplicates == 0;
    j["listing"] = l;
    j["open"] = taken;
    j["error"] = taken ? nlohmann::ordered_json() : error_of(h);
    return hand_out(j);
}

// The archive the worker reads taken again as `format` (the one it was
// opened as) after a new worker is started: nothing is read until a
// member's data is asked for, as the page keeps the listing.
EMSCRIPTEN_KEEPALIVE void web_reopen(double size, const char* name, int format, int no_duplicates) {
    Engine& e = g_engine;
    e.size = size;
    e.name = name;
    e.format = static_cast<mdtprs_format>(format);
    e.no_duplicates = no_duplicates != 0 ? MDTPRS_OPEN_NO_DUPLICATES : 0;
    e.data_open = false;
    e.listing_open = false;
}

// Which member the file called `name` stands for, by the rebuild's rule:
// the JSON: status, standing (0 none, 1 stands for, 2 resembles), index.
EMSCRIPTEN_KEEPALIVE const char* web_stands_for(const char* name, int utf8_names) {
    nlohmann::ordered_json j;
    mdtprs_standing standing = MDTPRS_STANDS_NONE;
    uint32_t index = 0;
    mdtprs_status s = open_listing();
    if (s == MDTPRS_OK) {
        s = mdtprs_stands_for(g_engine.listing, name, std::strlen(name), utf8_names, &standing,
                              &index);
    }
    j["status"] = s;
    j["standing"] = static_cast<int>(standing);
    j["index"] = index;
    j["error"] = s == MDTPRS_OK ? nlohmann::ordered_json() : error_of(g_engine.listing);
    return hand_out(j);
}

// The page's members matched by `count` zero-ended patterns one after the
// other in `patterns`: member k's raw name is names[at[4k]], at[4k+1]
// bytes, its reading at[4k+2] (UINT32_MAX: none), at[4k+3] bytes; out[k]
// 1 where some pattern matches it. The page holds the names, so nothing is
// read again.
EMSCRIPTEN_KEEPALIVE void web_match(const char* patterns, uint32_t pattern_count, unsigned flags,
                                    const uint8_t* names, const uint32_t* at, uint32_t count,
                                    uint8_t* out) {
    std::vector<const char*> ps;
    ps.reserve(pattern_count);
    for (const char* p = patterns; ps.size() < pattern_count; p += std::strlen(p) + 1) {
        ps.push_back(p);
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t* r = at + static_cast<size_t>(k) * 4;
        mdtprs_member m{};
        m.name = names + r[0];
        m.name_len = r[1];
        m.utf8 = r[2] == UINT32_MAX ? nullptr : reinterpret_cast<const char*>(names + r[2]);
        m.utf8_len = r[3];
        out[k] = 0;
        for (const char* p : ps) {
            if (mdtprs_match_member(p, &m, flags) != 0) {
                out[k] = 1;
                break;
            }
        }
    }
}

// Every member of the archive open, in batches to web_member_batch; a
// status.
EMSCRIPTEN_KEEPALIVE int web_list() {
    Engine& e = g_engine;
    e.records.clear();
    e.names.clear();
    e.records.reserve(BATCH);
    const mdtprs_status s = mdtprs_list(e.listing, take_member, nullptr);
    batch_out();
    e.records.shrink_to_fit();
    e.names.shrink_to_fit();
    return s;
}

// The last error of the listing's handle (0) or the data's (1), as JSON.
EMSCRIPTEN_KEEPALIVE const char* web_error(int data) {
    return hand_out(error_of(data != 0 ? g_engine.data : g_engine.listing));
}

// Member `index`'s data to web_data, at most `limit` bytes (a negative
// limit: all of it). The JSON: status, got, expected, cut, error.
EMSCRIPTEN_KEEPALIVE const char* web_read(uint32_t index, double limit) {
    nlohmann::ordered_json j;
    mdtprs_status s = open_data();
    mdtprs_data got{};
    ReadLimit l{limit < 0 ? 1e300 : limit};
    if (s == MDTPRS_OK && limit == 0) {
        j["status"] = MDTPRS_OK;
        return hand_out(j);
    }
    if (s == MDTPRS_OK) {
        s = mdtprs_read_member(g_engine.data, index, give_data, &l, &got);
        if (l.reached) {
            s = MDTPRS_OK;
        }
    }
    j["status"] = s;
    j["got"] = got.got;
    j["expected"] = got.expected;
    j["cut"] = got.cut != 0;
    j["error"] = s == MDTPRS_OK || g_engine.data == nullptr ? nlohmann::ordered_json()
                                                             : error_of(g_engine.data);
    return hand_out(j);
}

// Every member read into a count, each of the first `keep` oddities told
// to web_oddity as mdtprs test --json tells it, the rest counted (64 M
// refused names of 2 GiB of zeros would be 64 M objects in the page). The
// JSON: status, ok, oddities (their count), error.
EMSCRIPTEN_KEEPALIVE const char* web_test(double keep) {
    Engine& e = g_engine;
    nlohmann::ordered_json j;
    e.data_open = false;
    mdtprs_status s = open_data();
    mdtprs_archive* h = e.data;
    if (s != MDTPRS_OK) {
        j["status"] = s;
        j["tested"] = false;
        j["error"] = h != nullptr ? error_of(h) : nlohmann::ordered_json();
        return hand_out(j);
    }
    mdtprs_info info{};
    (void)mdtprs_get_info(h, &info);
    (void)mdtprs_set_progress(h, show_progress, nullptr);
    uint32_t count = 0;
    // Texts made only for the oddities kept: 64 M refused names would
    // otherwise make 64 M strings.
    const auto said = [&count, keep](const mdtprs_member* m, int64_t index, const char* what) {
        if (static_cast<double>(count) < keep) {
            tell(m, index, what);
        }
        ++count;
    };
    const auto said_made = [&count, keep](const mdtprs_member* m, int64_t index,
                                          const auto& make) {
        if (static_cast<double>(count) < keep) {
            tell(m, index, make());
        }
        ++count;
    };
    mdtprs_member m{};
    uint32_t walked = 0;
    while ((s = mdtprs_next_member(h, &m)) == MDTPRS_OK) {
        // Members of no data tell no progress of their own.
        if ((++walked & 4095U) == 0) {
            show_progress(nullptr, m.offset, static_cast<int64_t>(e.size));
        }
        if ((m.flags & MDTPRS_MEMBER_REFUSED) != 0) {
            said(&m, m.index, "refused");
        } else if (m.earlier >= 0) {
            said(&m, m.earlier, "duplicate");
        }
        if ((m.flags & MDTPRS_MEMBER_MEETS_READING) != 0) {
            said(&m, m.index, "meets-reading");
        }
        if ((m.flags & MDTPRS_MEMBER_NEGATIVE) != 0) {
            said(&m, m.index, "negative");
        }
        mdtprs_data got{};
        (void)mdtprs_read_data(h, nullptr, nullptr, &got);
        if (got.cut != 0) {
            said(&m, m.index, "short");
        } else if (got.got < got.expected) {
            said_made(&m, m.index, [&] {
                return (info.format == MDTPRS_FORMAT_MDT ? "the coding ends at "
                                                         : "the data ends at ") +
                       std::to_string(got.got) + " of " + std::to_string(got.expected) + " bytes";
            });
        }
    }
    (void)mdtprs_set_progress(h, nullptr, nullptr);
    // The walk is at its end: the next read opens the archive again.
    e.data_open = false;
    const bool tested = s == MDTPRS_END;
    if (tested) {
        if (info.surveyed != 0 && info.format == MDTPRS_FORMAT_MDT && info.tail > 0) {
            said_made(nullptr, -1, [&] {
                return "a tail of " + std::to_string(info.tail) + " bytes after the last member";
            });
        }
        if (info.surveyed != 0 && info.fault != 0) {
            said(nullptr, -1, info.note);
        }
    }
    j["status"] = tested ? MDTPRS_OK : s;
    j["tested"] = tested;
    j["ok"] = tested && count == 0;
    j["oddities"] = count;
    j["duplicates_checked"] = e.no_duplicates == 0;
    j["error"] = tested ? nlohmann::ordered_json() : error_of(h);
    return hand_out(j);
}

// A create (`rebuild` 0) or a rebuild of the JSON's options: format
// ("mdt", "prs" or ""), archive, original, files, folder, names ("utf-8" or
// "raw"), verbose, keep (the -v lines told; the rest counted). Notices to web_pack_notice, progress to web_progress.
// The JSON: status, error.
EMSCRIPTEN_KEEPALIVE const char* web_pack(const char* options, int rebuild) {
    nlohmann::ordered_json j;
    const nlohmann::json o = nlohmann::json::parse(options, nullptr, false);
    mdtprs_archive* h = mdtprs_new();
    if (o.is_discarded() || !o.is_object() || h == nullptr) {
        mdtprs_free(h);
        j["status"] = MDTPRS_REFUSED;
        j["error"] = {{"code", MDTPRS_E_ARGUMENT}, {"text", "no options"}};
        return hand_out(j);
    }
    const auto text = [&o](const char* key) {
        const auto at = o.find(key);
        return at != o.end() && at->is_string() ? at->get<std::string>() : std::string();
    };
    const std::string format = text("format");
    const std::string archive = text("archive");
    const std::string original = text("original");
    const std::string folder = text("folder");
    std::vector<std::string> files;
    if (o.contains("files") && o["files"].is_array()) {
        for (const auto& f : o["files"]) {
            files.push_back(f.is_string() ? f.get<std::string>() : std::string());
        }
    }
    std::vector<const char*> file_names;
    file_names.reserve(files.size());
    for (const std::string& f : files) {
        file_names.push_back(f.c_str());
    }
    mdtprs_pack_options p{};
    p.format = format == "mdt"   ? MDTPRS_FORMAT_MDT
               : format == "prs" ? MDTPRS_FORMAT_PRS
                                 : MDTPRS_FORMAT_UNKNOWN;
    p.archive = archive.c_str();
    p.original = original.empty() ? nullptr : original.c_str();
    p.files = file_names.data();
    p.file_count = file_names.size();
    p.folder = folder.empty() ? nullptr : folder.c_str();
    p.utf8_names = text("names") == "raw" ? 0 : 1;
    p.verbose = o.value("verbose", true) ? 1 : 0;
    p.add = o.value("add", false) ? 1 : 0;
    Told t;
    t.keep = o.value("keep", 100000.0);
    p.notice = told;
    p.notice_ctx = &t;
    p.stem = "mdtprs";
    (void)mdtprs_set_progress(h, show_progress, nullptr);
    const mdtprs_status s = rebuild != 0 ? mdtprs_rebuild(h, &p) : mdtprs_create(h, &p);
    j["status"] = s;
    j["listed"] = t.listed;
    j["error"] = s == MDTPRS_OK ? nlohmann::ordered_json() : error_of(h);
    mdtprs_free(h);
    return hand_out(j);
}

}  // extern "C"
