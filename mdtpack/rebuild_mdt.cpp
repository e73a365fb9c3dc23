#include "rebuild_mdt.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "archive_limit.h"
#include "archive_reader.h"
#include "file_compare.h"
#include "mdt_walk.h"
#include "pack_report.h"
#include "rebuild_folder.h"
#include "run_decoder.h"

namespace {

// The first pass: every header checked, and for each name that has a file
// in the folder the last member of that name (the one whose bytes the
// unpacker leaves in the file). Nothing is kept for the other members, so
// an archive of millions of members needs no more memory than its folder.
struct Survey {
    RebuildFolder* folder;
    std::map<std::string, MdtMember>* last;
    int64_t size;
    const char* original;
    bool refused;
    bool past_limit;  // a member ends past what an archive may hold
};

bool survey_member(void* context, ArchiveReader& /*archive*/, const MdtMember& m) {
    auto& c = *static_cast<Survey*>(context);
    switch (mdt_member_fault(m, c.size)) {
    case MdtFault::NEGATIVE_LENGTH:
        pack_report(c.original, "cannot be rebuilt: a member has a negative length");
        c.refused = true;
        return false;
    case MdtFault::PAST_END:
        pack_report(c.original, "cannot be rebuilt: a member's packed bytes run past its end");
        c.refused = true;
        return false;
    case MdtFault::NONE:
        break;
    }
    c.past_limit = c.past_limit || !archive_fits(m.offset + MDT_HEADER_SIZE + m.header.packed);
    if (c.folder->listed.empty()) {
        return true;  // no file at all: no member has one
    }
    const FolderFile* f = rebuild_folder_file(*c.folder, m.header.name, std::strlen(m.header.name));
    if (f != nullptr && f->state == FileState::UNDECIDED) {
        (*c.last)[f->input.name] = m;
    }
    return true;
}

// Decodes the member afresh from the original (into `decoded`) and compares
// it with the file (read into `file_buf`).
MatchResult member_matches(ArchiveReader& r, const MdtMember& m, const PackInput& input,
                           uint8_t* decoded, uint8_t* file_buf, size_t cap) {
    FileCompare fc;
    if (!compare_begin(fc, input)) {
        return MatchResult::UNREADABLE;
    }
    if (reader_seek(r, m.offset + MDT_HEADER_SIZE)) {
        RunDecoder d = run_decoder_start(m.header.packed, m.header.unpacked);
        while (!run_decoder_done(d)) {
            if (d.run_left == 0 && reader_fill(r) == 0) {
                break;
            }
            const RunStep s =
                run_decoder_step(d, reader_data(r), reader_available(r), decoded, cap);
            reader_consume(r, s.consumed);
            if (!compare_next(fc, decoded, s.produced, file_buf, cap)) {
                break;
            }
        }
    }
    return compare_end(fc, file_buf, cap);
}

// Walks the original and decides, for each member name with a file,
// whether that file replaces it. False (reported) if the original cannot
// be rebuilt. `as_it_stands` tells that the new archive is the original
// byte for byte: nothing replaced, nothing past the limit.
bool plan_rebuild(const PackOptions& o, const RebuildSource& src, const MdtPackBuffers& b,
                  RebuildFolder& folder, bool& as_it_stands) {
    // The walk reads the original already opened (and checked) for the
    // copies, so both see one file. A step back of one byte, as for the
    // unpacker: a marker that is a member's last packed byte took its count
    // from the next header.
    ArchiveReader r;
    reader_attach(r, src.fd, src.look.identity, b.scratch, b.scratch_cap, 1);
    std::map<std::string, MdtMember> last;
    Survey c{&folder, &last, src.look.size, o.original, false, false};
    (void)mdt_walk(r, survey_member, &c);
    if (c.refused || folder.refused) {
        return false;
    }
    as_it_stands = !c.past_limit;
    // Every member of a name is then replaced alike.
    for (const auto& [name, m] : last) {
        FolderFile& f = folder.names[name];
        // The archive's own buffer is free until the writing begins.
        const MatchResult match = member_matches(r, m, f.input, b.in, b.out, b.in_cap);
        if (match == MatchResult::UNREADABLE) {
            return false;
        }
        f.state = match == MatchResult::DIFFERS ? FileState::REPLACES : FileState::KEEPS;
        as_it_stands = as_it_stands && f.state == FileState::KEEPS;
    }
    rebuild_folder_find_strays(folder);
    return true;
}

// The second pass: members written in order. Kept members lie next to one
// another in the original, so a run of them is copied as one span.
struct Writing {
    ArchiveOutput* out;
    const PackOptions* o;
    const RebuildSource* src;
    const RebuildFolder* folder;
    const MdtPackBuffers* b;
    int64_t span_start;  // kept bytes of the original not yet copied
    int64_t span_end;
    int64_t end;         // where the archive ends, the span included
    PackStatus status;
};

PackStatus copy_span(Writing& w) {
    const PackStatus s = output_copy_range(*w.out, w.src->fd, w.o->original, w.span_start,
                                           w.span_end);
    w.span_start = w.span_end;
    return s;
}

bool write_member(void* context, ArchiveReader& /*archive*/, const MdtMember& m) {
    auto& w = *static_cast<Writing*>(context);
    const FolderFile* f = nullptr;
    if (!w.folder->names.empty()) {
        const auto named = w.folder->names.find(m.header.name);
        f = named == w.folder->names.end() ? nullptr : &named->second;
    }
    const bool replaced = f != nullptr && f->state == FileState::REPLACES;
    const int64_t member_end = m.offset + MDT_HEADER_SIZE + m.header.packed;
    if (replaced) {
        w.status = copy_span(w);
        if (w.status != PACK_OK) {
            return false;
        }
        // The header's bytes no program reads stay; the lengths are new.
        uint8_t header[MDT_HEADER_SIZE];
        std::memcpy(header, m.raw, sizeof header);
        w.status = write_mdt_member(*w.out, header, f->input, *w.b);
        if (w.status != PACK_OK) {
            return false;
        }
        w.end = output_offset(*w.out);
        w.span_start = w.span_end = member_end;
    } else {
        if (!archive_fits(w.end + (member_end - m.offset))) {
            pack_report(m.header.name, "the archive would pass 2 GiB");
            w.status = PACK_REFUSED;
            return false;
        }
        w.end += member_end - m.offset;
        w.span_end = member_end;
    }
    if (w.o->verbose) {
        const long long length =
            replaced ? static_cast<long long>(f->input.look.size) : m.header.unpacked;
        pack_list(m.header.name, length, replaced ? "replaced" : "kept");
    }
    return true;
}

PackStatus write_members(ArchiveOutput& out, const PackOptions& o, const RebuildSource& src,
                         const RebuildFolder& folder, const MdtPackBuffers& b) {
    if (!platform_seek(src.fd, 0)) {
        pack_report_error(o.original, "cannot be read", errno);
        return PACK_REFUSED;
    }
    ArchiveReader r;
    reader_attach(r, src.fd, src.look.identity, b.scratch, b.scratch_cap, 1);
    Writing w{&out, &o, &src, &folder, &b, 0, 0, 0, PACK_OK};
    const MdtWalkEnd walk = mdt_walk(r, write_member, &w);
    if (w.status != PACK_OK) {
        return w.status;
    }
    // What follows the last member (a tail shorter than a header) stays.
    if (walk.end < src.look.size) {
        w.span_end = src.look.size;
    }
    return copy_span(w);
}

}  // namespace

PackStatus rebuild_mdt_archive(const PackOptions& o, const MdtPackBuffers& b) {
    RebuildSource src;
    if (!open_original(src, o.original)) {
        return PACK_REFUSED;
    }
    ArchiveTarget target;
    RebuildFolder folder;
    bool as_it_stands = false;
    if (!resolve_archive_target(o.archive, mdt_target_rule(o, &src.look), target) ||
        !rebuild_folder_begin(folder, o.folder, NameRule{false}, src.look.identity,
                              target.look.identity) ||
        !plan_rebuild(o, src, b, folder, as_it_stands)) {
        close_original(src);
        return PACK_REFUSED;
    }
    ArchiveOutput out;
    if (!output_begin(out, target, b.out, b.out_cap)) {
        pack_report_error(o.archive, "cannot be created", out.error);
        close_original(src);
        return PACK_WRITE_FAILED;
    }
    // Nothing replaced and no listing wanted: the original is copied whole,
    // without walking it a second time.
    PackStatus s = as_it_stands && !o.verbose
                       ? output_copy_range(out, src.fd, o.original, 0, src.look.size)
                       : write_members(out, o, src, folder, b);
    if (s == PACK_OK && !original_unchanged(src, o.original)) {
        s = PACK_REFUSED;
    }
    // Closed before the rename: Windows cannot replace a file still open,
    // and a rebuild in place replaces the original.
    close_original(src);
    const PackStatus done = output_finish(out, s);
    if (done == PACK_OK) {
        rebuild_folder_report(folder);
    }
    return done;
}
