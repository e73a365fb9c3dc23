/*
 * Builds a new PRS archive in one forward pass: the header, an entry for each input, then the data
 * records in the same order. Nothing is patched afterwards, so entries take the sizes found when
 * the inputs were collected, and the member count and total size are checked before output begins.
 * The record writer also serves rebuilds, whose callers pass in the opening bytes to keep.
 */
#include "pack_prs.h"

#include <cstring>
#include <vector>

#include "archive_limit.h"
#include "byte_order.h"
#include "entry_name.h"
#include "pack_report.h"
#include "prs_layout.h"

namespace {

constexpr size_t PIECE = size_t{1024} * 1024;
constexpr size_t OUTPUT = size_t{1024} * 1024;
constexpr size_t SCRATCH = size_t{256} * 1024;

// These static buffers are shared by every user of the default set, so two runs must not use them
// at once.
uint8_t g_in[PIECE];
uint8_t g_out[OUTPUT];
uint8_t g_scratch[SCRATCH];

// The sink that read_input hands each piece to; context must point to the ArchiveOutput.
bool store_piece(void* context, const uint8_t* data, size_t n) {
    return output_write(*static_cast<ArchiveOutput*>(context), data, n);
}

void format_header(uint8_t (&h)[PRS_HEADER_SIZE], size_t count) {
    std::memset(h, 0, sizeof h);
    std::memcpy(h, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG);
    store_le16(h + PRS_COUNT_OFFSET, static_cast<uint16_t>(count));
    // The offset has 16 bits: 2047 members give 16 + 32 * 2047 = 65520, which fits, while 2048
    // would give 65552.
    store_le16(h + PRS_DATA_OFFSET_OFFSET,
               static_cast<uint16_t>(PRS_HEADER_SIZE + PRS_ENTRY_SIZE * count));
}

void format_entry(uint8_t (&e)[PRS_ENTRY_SIZE], const PackInput& in) {
    std::memset(e, 0, sizeof e);
    std::memcpy(e, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG);
    uint8_t stem[PRS_STEM_SIZE];
    uint8_t extension[PRS_EXTENSION_SIZE];
    split_member_name(reinterpret_cast<const uint8_t*>(in.name.data()), in.name.size(), stem,
                      extension);
    std::memcpy(e + PRS_STEM_OFFSET, stem, sizeof stem);
    std::memcpy(e + PRS_EXTENSION_OFFSET, extension, sizeof extension);
    // The narrowing loses nothing in pack_prs_archive, which has already checked the whole
    // archive's size against the limit.
    store_le32(e + PRS_LENGTH_OFFSET, static_cast<int32_t>(in.look.size));
}

}  // namespace

PrsPackBuffers default_prs_pack_buffers() {
    return {g_in, sizeof g_in, g_out, sizeof g_out, g_scratch, sizeof g_scratch};
}

TargetRule prs_target_rule(const PackOptions& o, const InputLook* original) {
    return TargetRule{"a PRS archive", prs_archive_is_clean, o.force, original};
}

PackStatus write_prs_record(ArchiveOutput& out, const uint8_t (&opening)[PRS_RECORD_SKIP],
                            const PackInput& input, const PrsPackBuffers& b) {
    const int fd = open_input(input);
    if (fd < 0) {
        return PACK_REFUSED;
    }
    // Separates a failed write, reported below, from a failed read, which ends the record as
    // PACK_REFUSED.
    bool sink_failed = false;
    bool ok = output_write(out, opening, sizeof opening);
    if (ok && !read_input(input, fd, b.in, b.in_cap, store_piece, &out, sink_failed)) {
        (void)platform_close(fd);
        if (!sink_failed) {
            return PACK_REFUSED;  // reported by read_input
        }
        ok = false;
    } else {
        (void)platform_close(fd);
    }
    if (!ok) {
        report_output_failure(out);
        return PACK_WRITE_FAILED;
    }
    return PACK_OK;
}

PackStatus pack_prs_archive(const PackOptions& o, const PrsPackBuffers& b) {
    std::vector<PackInput> inputs;
    if (!collect_inputs(o.files, o.file_count, NameRule{true}, inputs)) {
        return PACK_REFUSED;
    }
    if (inputs.size() > static_cast<size_t>(PRS_MAX_MEMBERS)) {
        pack_report(o.archive, "too many members (2047 at most)");
        return PACK_REFUSED;
    }
    // Offsets and lengths are signed 32-bit: every record must end below 2 GiB.
    int64_t end = PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(inputs.size());
    for (const PackInput& in : inputs) {
        // Summed in 64 bits and tested after each input, so the report names the first file that
        // crosses the limit.
        end += PRS_RECORD_SKIP + in.look.size;
        if (!archive_fits(end)) {
            pack_report(in.path, "the archive would pass 2 GiB");
            return PACK_REFUSED;
        }
    }
    ArchiveTarget target;
    if (!resolve_archive_target(o.archive, prs_target_rule(o, nullptr), target) ||
        !inputs_apart_from(inputs, target)) {
        return PACK_REFUSED;
    }
    ArchiveOutput out;
    if (!output_begin(out, target, b.out, b.out_cap)) {
        pack_report_error(o.archive, "cannot be created", out.error);
        return PACK_WRITE_FAILED;
    }
    uint8_t header[PRS_HEADER_SIZE];
    format_header(header, inputs.size());
    bool ok = output_write(out, header, sizeof header);
    // The directory must follow the order of the records, because readers find each record by
    // adding up the lengths before it.
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        uint8_t entry[PRS_ENTRY_SIZE];
        format_entry(entry, inputs[i]);
        ok = output_write(out, entry, sizeof entry);
    }
    if (!ok) {
        report_output_failure(out);
        return output_finish(out, PACK_WRITE_FAILED);
    }
    constexpr uint8_t opening[PRS_RECORD_SKIP] = {};
    PackStatus s = PACK_OK;
    for (size_t i = 0; s == PACK_OK && i < inputs.size(); ++i) {
        s = write_prs_record(out, opening, inputs[i], b);
        if (s == PACK_OK && o.verbose) {
            pack_list(inputs[i].name.c_str(), inputs[i].look.size, nullptr);
        }
    }
    // Once output_begin has succeeded, each way out passes its status through output_finish,
    // failures included.
    return output_finish(out, s);
}
