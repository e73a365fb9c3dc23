#include "rebuild_prs.h"

#include <cstring>
#include <vector>

#include "archive_limit.h"
#include "archive_reader.h"
#include "byte_order.h"
#include "file_compare.h"
#include "pack_report.h"
#include "prs_walk.h"
#include "rebuild_folder.h"

namespace {

struct Member {
    PrsMember m;
    FolderFile* file;
};

struct Plan {
    PrsDirectory directory;
    std::vector<Member> members;
    int64_t directory_end = 0;
    int64_t records_end = 0;  // where the last data record ends in the original
};

// The start of a header that the file's end cuts off: the tag as far as
// it goes.
bool cut_short_header(const PrsDirectory& d, int64_t size) {
    const size_t n = size < static_cast<int64_t>(sizeof PRS_ARCHIVE_TAG) ? static_cast<size_t>(size)
                                                                         : sizeof PRS_ARCHIVE_TAG;
    return size > 0 && size < PRS_HEADER_SIZE && std::memcmp(d.header, PRS_ARCHIVE_TAG, n) == 0;
}

// Reads the header and the directory and lists the tagged members. Returns
// why the original cannot be rebuilt cleanly, or nullptr.
const char* read_original(ArchiveReader& r, int64_t size, Plan& p) {
    const bool header = prs_read_header(r, p.directory);
    if (cut_short_header(p.directory, size)) {
        return "cannot be rebuilt: cut short inside its header";
    }
    if (size < PRS_HEADER_SIZE || !header) {
        return "cannot be rebuilt: not a PRS archive";
    }
    p.directory_end = PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(p.directory.count);
    if (p.directory_end > size) {
        return "cannot be rebuilt: its directory runs past its end";
    }
    if (p.directory.data_offset < p.directory_end) {
        return "cannot be rebuilt: its data offset lies inside its directory";
    }
    if (!prs_read_entries(r, p.directory)) {
        return "cannot be rebuilt: no memory for its directory";
    }
    PrsCursor c = prs_first_member(p.directory);
    PrsMember m{};
    while (prs_next_member(p.directory, c, m)) {
        if (m.length < 0) {
            return "cannot be rebuilt: a member has a negative length";
        }
        if (m.record + PRS_RECORD_SKIP + m.length > size) {
            return "cannot be rebuilt: a member's data runs past its end";
        }
        p.members.push_back(Member{m, nullptr});
    }
    p.records_end = c.record;
    return nullptr;
}

MatchResult member_matches(ArchiveReader& r, const PrsMember& m, const PackInput& input,
                           const PrsPackBuffers& b) {
    FileCompare fc;
    if (!compare_begin(fc, input)) {
        return MatchResult::UNREADABLE;
    }
    if (reader_seek(r, m.record + PRS_RECORD_SKIP)) {
        int64_t left = m.length;
        while (left > 0) {
            const size_t want =
                left < static_cast<int64_t>(b.in_cap) ? static_cast<size_t>(left) : b.in_cap;
            const size_t got = reader_read(r, b.in, want);
            if (got == 0 || !compare_next(fc, b.in, got, b.scratch, b.scratch_cap)) {
                break;
            }
            left -= static_cast<int64_t>(got);
        }
    }
    return compare_end(fc, b.scratch, b.scratch_cap);
}

bool plan_rebuild(const PackOptions& o, const RebuildSource& src, const PrsPackBuffers& b,
                  RebuildFolder& folder, Plan& p) {
    // The walk reads the original already opened (and checked) for the
    // copies, so both see one file. The reader's buffer is the archive's,
    // free until the writing begins.
    ArchiveReader r;
    reader_attach(r, src.fd, src.look.identity, b.out, b.out_cap, 0);
    const char* fault = read_original(r, src.look.size, p);
    if (fault != nullptr) {
        pack_report(o.original, fault);
        return false;
    }
    for (Member& k : p.members) {
        k.file = rebuild_folder_file(folder, k.m.name, std::strlen(k.m.name));
    }
    if (folder.refused) {
        return false;
    }
    // The unpacker leaves the last member of a name in its file: that one is
    // compared, and every member of the name is then replaced alike.
    for (size_t i = p.members.size(); i-- > 0;) {
        Member& k = p.members[i];
        FolderFile* f = k.file;
        if (f != nullptr && f->state == FileState::UNDECIDED) {
            const MatchResult match = member_matches(r, k.m, f->input, b);
            if (match == MatchResult::UNREADABLE) {
                return false;
            }
            f->state = match == MatchResult::DIFFERS ? FileState::REPLACES : FileState::KEEPS;
        }
    }
    rebuild_folder_find_strays(folder);
    return true;
}

bool replaced(const Member& k) {
    return k.file != nullptr && k.file->state == FileState::REPLACES;
}

PackStatus write_archive(ArchiveOutput& out, const PackOptions& o, const RebuildSource& src,
                         Plan& p, const PrsPackBuffers& b) {
    // A replaced member's entry keeps all but its length.
    int64_t end = p.directory.data_offset;
    for (const Member& k : p.members) {
        const int64_t length = replaced(k) ? k.file->input.look.size : k.m.length;
        end += PRS_RECORD_SKIP + length;
        if (!archive_fits(end)) {
            pack_report(k.m.name, "the archive would pass 2 GiB");
            return PACK_REFUSED;
        }
        if (replaced(k)) {
            uint8_t* entry = p.directory.entries + static_cast<size_t>(k.m.index) * PRS_ENTRY_SIZE;
            store_le32(entry + PRS_LENGTH_OFFSET, static_cast<int32_t>(length));
        }
    }
    if (!output_write(out, p.directory.header, sizeof p.directory.header) ||
        !output_write(out, p.directory.entries,
                      static_cast<size_t>(p.directory.count) * PRS_ENTRY_SIZE)) {
        report_output_failure(out);
        return PACK_WRITE_FAILED;
    }
    // The bytes between the directory and the first record stay.
    const int64_t gap_end =
        p.directory.data_offset < src.look.size ? p.directory.data_offset : src.look.size;
    PackStatus s =
        output_copy_range(out, src.fd, o.original, p.directory_end, gap_end);
    for (size_t i = 0; s == PACK_OK && i < p.members.size(); ++i) {
        const Member& k = p.members[i];
        if (replaced(k)) {
            // The bytes that open the record stay, as the entry's other bytes do.
            uint8_t opening[PRS_RECORD_SKIP];
            if (platform_read_at(src.fd, k.m.record, opening, sizeof opening) !=
                static_cast<long>(sizeof opening)) {
                pack_report(o.original, "changed while it was read");
                return PACK_REFUSED;
            }
            s = write_prs_record(out, opening, k.file->input, b);
        } else {
            s = output_copy_range(out, src.fd, o.original, k.m.record,
                                  k.m.record + PRS_RECORD_SKIP + k.m.length);
        }
        if (s == PACK_OK && o.verbose) {
            const long long length =
                replaced(k) ? static_cast<long long>(k.file->input.look.size) : k.m.length;
            pack_list(k.m.name, length, replaced(k) ? "replaced" : "kept");
        }
    }
    // Whatever follows the last record stays.
    if (s == PACK_OK && p.records_end < src.look.size) {
        s = output_copy_range(out, src.fd, o.original, p.records_end, src.look.size);
    }
    return s;
}

}  // namespace

bool prs_archive_is_clean(int fd, const FileIdentity& id, int64_t size) {
    // Its own buffer: the check comes before a run's buffers are in use.
    static uint8_t buf[64 * 1024];
    ArchiveReader r;
    reader_attach(r, fd, id, buf, sizeof buf, 0);
    Plan p;
    const bool clean = read_original(r, size, p) == nullptr;
    prs_free_directory(p.directory);
    return clean;
}

PackStatus rebuild_prs_archive(const PackOptions& o, const PrsPackBuffers& b) {
    RebuildSource src;
    if (!open_original(src, o.original)) {
        return PACK_REFUSED;
    }
    Plan p;
    ArchiveTarget target;
    RebuildFolder folder;
    if (!resolve_archive_target(o.archive, prs_target_rule(o, &src.look), target) ||
        !rebuild_folder_begin(folder, o.folder, NameRule{true}, src.look.identity,
                              target.look.identity) ||
        !plan_rebuild(o, src, b, folder, p)) {
        prs_free_directory(p.directory);
        close_original(src);
        return PACK_REFUSED;
    }
    ArchiveOutput out;
    if (!output_begin(out, target, b.out, b.out_cap)) {
        pack_report_error(o.archive, "cannot be created", out.error);
        prs_free_directory(p.directory);
        close_original(src);
        return PACK_WRITE_FAILED;
    }
    PackStatus s = write_archive(out, o, src, p, b);
    prs_free_directory(p.directory);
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
