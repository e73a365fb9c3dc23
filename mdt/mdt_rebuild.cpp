// The MDT rebuild: ORIGINAL rebuilt with each member whose file in DIR
// differs from what mdtunpack writes for it replaced by that file; every
// other byte written as it stands.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "console/pack_report.h"
#include "io/archive_reader.h"
#include "mdt/mdt_pack.h"
#include "mdt/mdt_reader.h"
#include "pack/archive_limit.h"
#include "pack/file_compare.h"

namespace {

// The walks read the original already opened (and checked) for the copies,
// so all see one file. A step back of one byte, as for the unpacker: a
// marker that is a member's last packed byte took its count from the next
// header.
void attach_original(ArchiveReader& r, const PackRun& run) {
    reader_attach(r, run.original.fd, run.original.look.identity, run.buffers.scratch,
                  run.buffers.scratch_cap, StepBack::ONE_BYTE);
}

// Decodes the member afresh from the original and compares it with the
// file. The archive's buffer is free until the writing begins.
MatchResult member_matches(ArchiveReader& r, const MdtMember& m, const PackInput& input,
                           const PackBuffers& b) {
    FileCompare fc;
    ByteSink sink;
    if (!compare_begin(fc, input, b.in, PACK_SCRATCH_SIZE, b.out, PACK_SCRATCH_SIZE, sink)) {
        return MatchResult::UNREADABLE;
    }
    if (reader_seek(r, m.offset + MDT_HEADER_SIZE)) {
        (void)mdt_read_member(r, m.header, sink);  // a "differs" is in `fc`
    }
    return compare_end(fc, sink);
}

}  // namespace

// The first pass: every header checked, and for each name that has a file
// in the folder the last member of that name (the one whose bytes the
// unpacker leaves in the file) compared with it. Nothing is kept for the
// other members, so an archive of millions of members needs no more memory
// than its folder.
bool plan_mdt_rebuild(PackRun& run) {
    ArchiveReader r;
    attach_original(r, run);
    const int64_t size = run.original.look.size;
    RebuildFolder& folder = run.folder;
    std::map<std::string, MdtMember> last;
    bool fits = true;  // no member ends past what an archive may hold
    MdtCursor c = mdt_cursor(r);
    MdtMember m;
    while (mdt_next_member(c, m)) {
        switch (mdt_member_fault(m, size)) {
        case MdtFault::NEGATIVE_LENGTH:
            pack_report(run.options.original, "cannot be rebuilt: a member has a negative length");
            return false;
        case MdtFault::PAST_END:
            pack_report(run.options.original,
                        "cannot be rebuilt: a member's packed bytes run past its end");
            return false;
        case MdtFault::NONE:
            break;
        }
        fits = fits && archive_fits(m.offset + MDT_HEADER_SIZE + m.header.packed);
        if (folder.listed.empty()) {
            continue;  // no file at all: no member has one
        }
        const FolderFile* f =
            rebuild_folder_file(folder, m.header.name, std::strlen(m.header.name));
        if (f != nullptr && f->state == FileState::UNDECIDED) {
            last[f->input.name] = m;
        }
    }
    if (folder.refused) {
        return false;
    }
    run.as_it_stands = fits;
    // Every member of a name is then replaced alike.
    for (const auto& [name, member] : last) {
        FolderFile& f = folder.names[name];
        if (!rebuild_folder_decide(f, member_matches(r, member, f.input, run.buffers))) {
            return false;
        }
        run.as_it_stands = run.as_it_stands && f.state == FileState::KEEPS;
    }
    return true;
}

// The second pass: members written in order. Kept members lie next to one
// another in the original, so a run of them is copied as one span.
Status write_mdt_rebuild(PackRun& run) {
    ArchiveReader r;
    attach_original(r, run);
    int64_t span_start = 0;  // kept bytes of the original not yet copied
    int64_t span_end = 0;
    int64_t end = 0;         // where the new archive ends, the span included
    MdtCursor c = mdt_cursor(r);
    MdtMember m;
    while (mdt_next_member(c, m)) {
        const FolderFile* f = rebuild_folder_replacing(run.folder, m.header.name);
        const int64_t member_end = m.offset + MDT_HEADER_SIZE + m.header.packed;
        if (f != nullptr) {
            Status s = copy_from_original(run, span_start, span_end);
            if (s != STATUS_OK) {
                return s;
            }
            // The header's bytes no program reads stay; the lengths are new.
            uint8_t header[MDT_HEADER_SIZE];
            std::memcpy(header, m.raw, sizeof header);
            s = write_mdt_member(run, header, f->input);
            if (s != STATUS_OK) {
                return s;
            }
            end = output_offset(run.out);
            span_start = span_end = member_end;
        } else {
            if (!archive_fits(end + (member_end - m.offset))) {
                return past_limit(m.header.name);
            }
            end += member_end - m.offset;
            span_end = member_end;
        }
        list_member(run, m.header.name,
                    f != nullptr ? static_cast<long long>(f->input.look.size) : m.header.unpacked,
                    f != nullptr ? "replaced" : "kept");
    }
    // What follows the last member (a tail shorter than a header) stays.
    if (c.end < run.original.look.size) {
        span_end = run.original.look.size;
    }
    return copy_from_original(run, span_start, span_end);
}

// The members as they stand, listed by a walk of their headers alone.
bool list_mdt_original(const PackRun& run, const char* how) {
    ArchiveReader r;
    attach_original(r, run);
    MdtCursor c = mdt_cursor(r);
    MdtMember m;
    while (mdt_next_member(c, m)) {
        list_member(run, m.header.name, m.header.unpacked, how);
    }
    return true;
}
