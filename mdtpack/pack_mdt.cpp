/*
 * Codes files into members of an archive being written, and checks whether an existing file walks
 * as such an archive. Each input is read in pieces that `code_piece` encodes straight into the
 * output's buffer, while a `Coding` carries the open run and the packed count from piece to piece.
 * The packed length is known only at the end, so a member's header goes out first with zero
 * lengths and is patched afterwards.
 */
#include "pack_mdt.h"

#include "archive_limit.h"
#include "archive_reader.h"
#include "mdt_walk.h"
#include "pack_platform.h"
#include "pack_report.h"
#include "run_encoder.h"

namespace {

constexpr size_t PIECE = size_t{256} * 1024;
// Must hold at least run_encode_bound(PIECE): 262144 + 131072 + 2 = 393218 bytes.
constexpr size_t OUTPUT = size_t{1024} * 1024;

uint8_t g_in[PIECE];
uint8_t g_scratch[PIECE];
uint8_t g_out[OUTPUT];

struct Coding {
    ArchiveOutput* out;
    RunEncoder encoder;
    // Coded bytes so far, without the header; the open run counts only once `run_encode_finish`
    // has written it.
    int64_t packed;
    int64_t start;      // where the member's header begins
    // Tells a refusal at the size limit from a failed write, as `code_piece` returns false for
    // both.
    bool too_long;
};

bool past_limit(const Coding& c, int64_t more) {
    return !archive_fits(c.start + MDT_HEADER_SIZE + c.packed + more);
}

struct CleanWalk {
    int64_t size;
    int64_t members;
    bool faulty;
};

bool check_member(void* context, ArchiveReader& /*archive*/, const MdtMember& m) {
    auto& c = *static_cast<CleanWalk*>(context);
    if (mdt_member_fault(m, c.size) != MdtFault::NONE) {
        c.faulty = true;
        return false;
    }
    ++c.members;
    return true;
}

// The sink `read_input` hands each piece to. Room is reserved for the worst case, then advanced by
// the bytes really coded; a run reaching the piece's end stays in `c.encoder` for the next.
bool code_piece(void* context, const uint8_t* data, size_t n) {
    auto& c = *static_cast<Coding*>(context);
    uint8_t* room = output_reserve(*c.out, run_encode_bound(n));
    if (room == nullptr) {
        return false;
    }
    const size_t coded = run_encode(c.encoder, data, n, room);
    output_advance(*c.out, coded);
    c.packed += static_cast<int64_t>(coded);
    if (past_limit(c, 0)) {
        c.too_long = true;
        return false;
    }
    return true;
}

}  // namespace

MdtPackBuffers default_mdt_pack_buffers() {
    return {g_in, sizeof g_in, g_out, sizeof g_out, g_scratch, sizeof g_scratch};
}

bool mdt_archive_is_clean(int fd, const FileIdentity& id, int64_t size) {
    // Its own buffer: the check comes before a run's buffers are in use,
    // and a rebuild's walk of its original must not see it.
    static uint8_t buf[64 * 1024];
    ArchiveReader r;
    reader_attach(r, fd, id, buf, sizeof buf, 1);
    CleanWalk c{size, 0, false};
    const MdtWalkEnd end = mdt_walk(r, check_member, &c);
    // `faulty` is needed because a stopped walk still returns an end. An archive without members
    // fails, and `end <= size` is tested first so that the difference cannot be negative.
    return !c.faulty && c.members > 0 && end.end <= size && size - end.end < MDT_HEADER_SIZE;
}

TargetRule mdt_target_rule(const PackOptions& o, const InputLook* original) {
    return TargetRule{"an MDT archive", mdt_archive_is_clean, o.force, original};
}

PackStatus write_mdt_member(ArchiveOutput& out, uint8_t (&header)[MDT_HEADER_SIZE],
                            const PackInput& input, const MdtPackBuffers& b) {
    if (!archive_fits(input.look.size)) {
        pack_report(input.path, "too large for a member (2 GiB at most)");
        return PACK_REFUSED;
    }
    const int fd = open_input(input);
    if (fd < 0) {
        return PACK_REFUSED;
    }
    // The offset is taken before the header is written, since the patch below goes back to it.
    Coding c{&out, RunEncoder{}, 0, output_offset(out), false};
    mdt_store_lengths(header, 0, 0);
    bool sink_failed = false;
    bool ok = output_write(out, header, sizeof header);
    if (ok && !read_input(input, fd, b.in, b.in_cap, code_piece, &c, sink_failed)) {
        (void)platform_close(fd);
        // Asked before `sink_failed`: passing the limit is a refusal, not an output error.
        if (c.too_long) {
            pack_report(input.path, "the archive would pass 2 GiB");
            return PACK_REFUSED;
        }
        if (!sink_failed) {
            return PACK_REFUSED;  // reported by read_input
        }
        report_output_failure(out);
        return PACK_WRITE_FAILED;
    }
    (void)platform_close(fd);
    if (ok) {
        uint8_t tail[2];
        // The last run is still open here: 41 41 41 has so far coded as 41, and the tail adds 41
        // 01, making `packed` 3. The limit is checked again with these bytes, before the lengths
        // are narrowed to 32 bits.
        const size_t t = run_encode_finish(c.encoder, tail);
        if (past_limit(c, static_cast<int64_t>(t))) {
            pack_report(input.path, "the archive would pass 2 GiB");
            return PACK_REFUSED;
        }
        c.packed += static_cast<int64_t>(t);
        mdt_store_lengths(header, static_cast<int32_t>(c.packed),
                          static_cast<int32_t>(input.look.size));
        ok = output_write(out, tail, t) &&
             output_patch(out, c.start, header, sizeof header);
    }
    if (!ok) {
        report_output_failure(out);
        return PACK_WRITE_FAILED;
    }
    return PACK_OK;
}

PackStatus pack_mdt_archive(const PackOptions& o, const MdtPackBuffers& b) {
    std::vector<PackInput> inputs;
    if (!collect_inputs(o.files, o.file_count, NameRule{false}, inputs)) {
        return PACK_REFUSED;
    }
    ArchiveTarget target;
    if (!resolve_archive_target(o.archive, mdt_target_rule(o, nullptr), target) ||
        !inputs_apart_from(inputs, target)) {
        return PACK_REFUSED;
    }
    ArchiveOutput out;
    if (!output_begin(out, target, b.out, b.out_cap)) {
        pack_report_error(o.archive, "cannot be created", out.error);
        return PACK_WRITE_FAILED;
    }
    PackStatus s = PACK_OK;
    // Stops at the first member that fails; `output_finish` is given that status either way.
    for (size_t i = 0; s == PACK_OK && i < inputs.size(); ++i) {
        const PackInput& in = inputs[i];
        uint8_t header[MDT_HEADER_SIZE];
        mdt_format_header(header, reinterpret_cast<const uint8_t*>(in.name.data()),
                          in.name.size(), 0, 0);
        s = write_mdt_member(out, header, in, b);
        if (s == PACK_OK && o.verbose) {
            pack_list(in.name.c_str(), in.look.size, nullptr);
        }
    }
    return output_finish(out, s);
}
