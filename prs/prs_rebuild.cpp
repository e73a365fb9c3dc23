// The PRS rebuild: ORIGINAL rebuilt with each member whose file in DIR
// differs from what prsunpack writes for it replaced by that file; every
// other byte written as it stands.
#include <cerrno>
#include <cstring>
#include <vector>

#include "console/pack_report.h"
#include "io/archive_reader.h"
#include "pack/archive_limit.h"
#include "pack/file_compare.h"
#include "prs/prs_pack.h"
#include "prs/prs_reader.h"

namespace {

// The start of a header that the file's end cuts off: the tag as far as
// it goes.
bool cut_short_header(const PrsDirectory& d, int64_t size) {
    const size_t n = size < static_cast<int64_t>(sizeof PRS_ARCHIVE_TAG) ? static_cast<size_t>(size)
                                                                         : sizeof PRS_ARCHIVE_TAG;
    return size > 0 && size < PRS_HEADER_SIZE && std::memcmp(d.header, PRS_ARCHIVE_TAG, n) == 0;
}

int64_t directory_end(const PrsDirectory& d) {
    return PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(d.count);
}

// Reads the header and the directory of a file of `size` bytes, the reader
// at its start, and checks every tagged member's record. Returns why it
// cannot be rebuilt cleanly, or nullptr; `records_end` is then where the
// last data record ends.
const char* read_original(ArchiveReader& r, int64_t size, PrsDirectory& d, int64_t& records_end) {
    const bool header = prs_read_header(r, d);
    if (cut_short_header(d, size)) {
        return "cannot be rebuilt: cut short inside its header";
    }
    if (size < PRS_HEADER_SIZE || !header) {
        return "cannot be rebuilt: not a PRS archive";
    }
    if (directory_end(d) > size) {
        return "cannot be rebuilt: its directory runs past its end";
    }
    if (d.data_offset < directory_end(d)) {
        return "cannot be rebuilt: its data offset lies inside its directory";
    }
    if (!prs_read_entries(r, d)) {
        return "cannot be rebuilt: no memory for its directory";
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        if (m.length < 0) {
            return "cannot be rebuilt: a member has a negative length";
        }
        if (prs_record_end(m.record, m.length) > size) {
            return "cannot be rebuilt: a member's data runs past its end";
        }
    }
    records_end = c.record;
    return nullptr;
}

// Reads the original's directory (again for the writing: it is small) into
// `d` through `r`, attached at its start; false, reported, if it cannot be
// rebuilt (`refusal`: what to say instead of why).
bool read_directory(const PackRun& run, ArchiveReader& r, uint8_t* buf, size_t cap,
                    PrsDirectory& d, int64_t& records_end, const char* refusal) {
    const Original& o = run.original;
    reader_attach(r, o.fd, o.look.identity, buf, cap, StepBack::NONE);
    const char* fault = read_original(r, o.look.size, d, records_end);
    if (fault != nullptr) {
        pack_report(run.options.original, refusal != nullptr ? refusal : fault);
        return false;
    }
    return true;
}

// The directory read again after the plan, into the scratch buffer: a
// directory that no longer reads as it did is an original that changed.
bool read_directory_again(const PackRun& run, ArchiveReader& r, PrsDirectory& d,
                          int64_t& records_end) {
    return read_directory(run, r, run.buffers.scratch, run.buffers.scratch_cap, d, records_end,
                          "changed while it was read");
}

MatchResult member_matches(ArchiveReader& r, const PrsMember& m, const PackInput& input,
                           const PackBuffers& b) {
    FileCompare fc;
    ByteSink sink;
    if (!compare_begin(fc, input, b.in, b.in_cap, b.scratch, b.scratch_cap, sink)) {
        return MatchResult::UNREADABLE;
    }
    (void)prs_read_member(r, m, sink);  // a "differs" is in `fc`
    return compare_end(fc, sink);
}

}  // namespace

// Reads and checks the original, then compares the last member of each name
// that has a file with it. The reader's buffer is the archive's, free until
// the writing begins.
bool plan_prs_rebuild(PackRun& run) {
    ArchiveReader r;
    PrsDirectory d;
    int64_t records_end = 0;
    if (!read_directory(run, r, run.buffers.out, run.buffers.out_cap, d, records_end, nullptr)) {
        return false;
    }
    struct Member {
        PrsMember m;
        FolderFile* file;
    };
    std::vector<Member> members;
    bool fits = true;  // every record ends where an archive may hold it
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        members.push_back(Member{m, rebuild_folder_file(run.folder, m.name, std::strlen(m.name))});
        fits = fits && archive_fits(prs_record_end(m.record, m.length));
    }
    if (run.folder.refused) {
        return false;
    }
    // With nothing replaced, the writing would give the original's bytes
    // as they stand: its records lie one after another from the data
    // offset, each inside the file (read_original checked it).
    run.as_it_stands = fits;
    for (size_t i = members.size(); i-- > 0;) {
        FolderFile* f = members[i].file;
        if (f != nullptr && f->state == FileState::UNDECIDED &&
            !rebuild_folder_decide(*f, member_matches(r, members[i].m, f->input, run.buffers))) {
            return false;
        }
        run.as_it_stands = run.as_it_stands && (f == nullptr || f->state != FileState::REPLACES);
    }
    return true;
}

Status write_prs_rebuild(PackRun& run) {
    ArchiveReader r;
    PrsDirectory d;
    int64_t records_end = 0;
    if (!read_directory_again(run, r, d, records_end)) {
        return STATUS_REFUSED;
    }
    int64_t end = d.data_offset;
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        const FolderFile* f = rebuild_folder_replacing(run.folder, m.name);
        end = prs_record_end(end, f != nullptr ? f->input.look.size : m.length);
        if (!archive_fits(end)) {
            return past_limit(m.name);
        }
    }
    // The directory as it stands, then a replaced member's entry patched in
    // the archive: it keeps all but its length (the original's entries give
    // the records' places). The limits are checked in a walk of their own
    // first: a directory of up to 2 MiB may reach the file as it is written,
    // and a run past the limit must be refused before anything is written.
    bool ok = output_write(run.out, d.header, sizeof d.header) &&
              output_write(run.out, d.entries.get(), static_cast<size_t>(d.count) * PRS_ENTRY_SIZE);
    c = prs_cursor(d);
    while (ok && prs_next_member(c, m)) {
        const FolderFile* f = rebuild_folder_replacing(run.folder, m.name);
        if (f != nullptr) {
            uint8_t entry[PRS_ENTRY_SIZE];
            std::memcpy(entry, prs_entry(d, m.index), sizeof entry);
            prs_store_entry_length(entry, static_cast<int32_t>(f->input.look.size));
            ok = output_patch(run.out, prs_entry_offset(m.index), entry, sizeof entry);
        }
    }
    if (!ok) {
        return output_failed(run);
    }
    // The bytes between the directory and the first record stay.
    const int64_t size = run.original.look.size;
    const int64_t gap_end = d.data_offset < size ? d.data_offset : size;
    Status s = copy_from_original(run, directory_end(d), gap_end);
    c = prs_cursor(d);
    while (s == STATUS_OK && prs_next_member(c, m)) {
        const FolderFile* f = rebuild_folder_replacing(run.folder, m.name);
        if (f != nullptr) {
            // The bytes that open the record stay, as the entry's other bytes do.
            uint8_t opening[PRS_RECORD_OPENING];
            if (platform_read_at(run.original.fd, m.record, opening, sizeof opening) !=
                static_cast<long>(sizeof opening)) {
                pack_report(run.options.original, "changed while it was read");
                return STATUS_REFUSED;
            }
            s = write_prs_record(run, opening, f->input);
        } else {
            s = copy_from_original(run, m.record, prs_record_end(m.record, m.length));
        }
        if (s == STATUS_OK) {
            list_member(run, m.name, f != nullptr ? f->input.look.size : m.length,
                        f != nullptr ? "replaced" : "kept");
        }
    }
    // Whatever follows the last record stays.
    if (s == STATUS_OK && records_end < size) {
        s = copy_from_original(run, records_end, size);
    }
    return s;
}

// The members as they stand, listed from the directory.
bool list_prs_original(const PackRun& run, const char* how) {
    ArchiveReader r;
    PrsDirectory d;
    int64_t records_end = 0;
    if (!read_directory_again(run, r, d, records_end)) {
        return false;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        list_member(run, m.name, m.length, how);
    }
    return true;
}
