#include "rebuild_mdt.h"

#include <cstring>
#include <vector>

#include "archive_reader.h"
#include "file_compare.h"
#include "mdt_walk.h"
#include "pack_report.h"
#include "rebuild_folder.h"
#include "run_decoder.h"

namespace {

struct Member {
    MdtMember m;
    size_t name_len;
    const FolderFile* file;  // set once decided
};

struct Collect {
    std::vector<Member>* members;
    int64_t size;
    const char* original;
    bool refused;
};

bool collect_member(void* context, ArchiveReader& /*archive*/, const MdtMember& m) {
    auto& c = *static_cast<Collect*>(context);
    if (m.header.packed < 0 || m.header.unpacked < 0) {
        pack_report(c.original, "cannot be rebuilt: a member has a negative length");
        c.refused = true;
        return false;
    }
    if (m.offset + MDT_HEADER_SIZE + m.header.packed > c.size) {
        pack_report(c.original, "cannot be rebuilt: a member's packed bytes run past its end");
        c.refused = true;
        return false;
    }
    c.members->push_back(Member{m, std::strlen(m.header.name), nullptr});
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

// Walks the original and decides, for each member name, whether its file
// replaces it. False (reported) if the original cannot be rebuilt.
bool plan_rebuild(const PackOptions& o, const RebuildSource& src, const MdtPackBuffers& b,
                  std::vector<Member>& members, RebuildFolder& folder, MdtWalkEnd& walk) {
    // The walk reads the original already opened (and checked) for the
    // copies, so both see one file. A step back of one byte, as for the
    // unpacker: a marker that is a member's last packed byte took its count
    // from the next header.
    ArchiveReader r;
    reader_attach(r, src.fd, src.look.identity, b.scratch, b.scratch_cap, 1);
    Collect c{&members, src.look.size, o.original, false};
    walk = mdt_walk(r, collect_member, &c);
    bool ok = !c.refused;
    // The unpacker leaves the last member of a name in its file: that one is
    // compared, and every member of the name is then replaced alike.
    for (size_t i = members.size(); ok && i-- > 0;) {
        Member& k = members[i];
        FolderFile& f = rebuild_folder_file(folder, k.m.header.name, k.name_len);
        k.file = &f;
        if (f.state == FileState::UNDECIDED) {
            // The archive's own buffer is free until the writing begins.
            const MatchResult match =
                member_matches(r, k.m, f.input, b.in, b.out, b.in_cap);
            ok = match != MatchResult::UNREADABLE;
            f.state = match == MatchResult::DIFFERS ? FileState::REPLACES : FileState::KEEPS;
        }
    }
    return ok && rebuild_folder_find_strays(folder, src.look, o.archive);
}

PackStatus write_members(ArchiveOutput& out, const PackOptions& o, const RebuildSource& src,
                         const std::vector<Member>& members, const MdtPackBuffers& b) {
    for (const Member& k : members) {
        const bool replaced = k.file->state == FileState::REPLACES;
        PackStatus s = PACK_OK;
        if (replaced) {
            // The header's bytes no program reads stay; the lengths are new.
            uint8_t header[MDT_HEADER_SIZE];
            std::memcpy(header, k.m.raw, sizeof header);
            s = write_mdt_member(out, header, k.file->input, b);
        } else {
            const int64_t end = k.m.offset + MDT_HEADER_SIZE + k.m.header.packed;
            if (output_offset(out) + (end - k.m.offset) > INT32_MAX) {
                pack_report(k.m.header.name, "the archive would pass 2 GiB");
                return PACK_REFUSED;
            }
            s = output_copy_range(out, src.fd, o.original, k.m.offset, end, b.in, b.in_cap);
        }
        if (s != PACK_OK) {
            return s;
        }
        if (o.verbose) {
            const long long length =
                replaced ? static_cast<long long>(k.file->input.look.size) : k.m.header.unpacked;
            pack_list(k.m.header.name, length, replaced ? "replaced" : "kept");
        }
    }
    return PACK_OK;
}

}  // namespace

PackStatus rebuild_mdt_archive(const PackOptions& o, const MdtPackBuffers& b) {
    RebuildSource src;
    if (!open_original(src, o.original)) {
        return PACK_REFUSED;
    }
    std::vector<Member> members;
    RebuildFolder folder;
    rebuild_folder_begin(folder, o.folder, NameRule{false});
    MdtWalkEnd walk{};
    if (!plan_rebuild(o, src, b, members, folder, walk)) {
        close_original(src);
        return PACK_REFUSED;
    }
    ArchiveOutput out;
    if (!output_begin(out, o.archive, b.out, b.out_cap)) {
        pack_report_error(o.archive, "cannot be created", out.error);
        close_original(src);
        return PACK_WRITE_FAILED;
    }
    PackStatus s = write_members(out, o, src, members, b);
    // What follows the last member (a tail shorter than a header) stays.
    if (s == PACK_OK && !walk.stopped) {
        s = output_copy_range(out, src.fd, o.original, walk.end, src.look.size, b.in, b.in_cap);
    }
    // Closed before the rename: Windows cannot replace a file still open,
    // and a rebuild in place replaces the original.
    close_original(src);
    const PackStatus done = output_finish(out, s);
    if (done == PACK_OK) {
        rebuild_folder_report_strays(folder);
    }
    return done;
}
