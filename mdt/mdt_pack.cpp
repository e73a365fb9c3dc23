#include "mdt/mdt_pack.h"

#include "console/pack_report.h"
#include "mdt/run_encoder.h"
#include "pack/archive_limit.h"

namespace {

// Files are coded in pieces of this size, each straight into the archive's
// buffer (which has room for run_encode_bound of a piece).
constexpr size_t CODING_PIECE = size_t{256} * 1024;
static_assert(run_encode_bound(CODING_PIECE) <= IO_OUTPUT_SIZE);

struct Coding {
    ArchiveOutput* out;
    RunEncoder encoder;
    int64_t packed;
    int64_t start;  // where the member's header begins
    bool too_long;
};

bool past_limit_at(const Coding& c, int64_t more) {
    return !archive_fits(c.start + MDT_HEADER_SIZE + c.packed + more);
}

// The sink the input's pieces go to: each coded into the archive.
bool code_piece(ByteSink& s, const uint8_t* data, size_t n) {
    auto& c = *static_cast<Coding*>(s.context);
    uint8_t* room = sink_reserve(c.out->sink, run_encode_bound(n));
    if (room == nullptr) {
        return false;
    }
    const size_t coded = run_encode(c.encoder, data, n, room);
    sink_advance(c.out->sink, coded);
    c.packed += static_cast<int64_t>(coded);
    if (past_limit_at(c, 0)) {
        c.too_long = true;
        return false;
    }
    return true;
}

Status write_new_member(PackRun& run, const PackInput& input) {
    uint8_t header[MDT_HEADER_SIZE];
    mdt_format_header(header, reinterpret_cast<const uint8_t*>(input.name.data()),
                      input.name.size(), 0, 0);
    return write_mdt_member(run, header, input);
}

}  // namespace

const PackFormat MDT_PACK_FORMAT = {
    "an MDT archive", MDT_NAME_RULE,    ArchiveFormat::MDT, nullptr,
    nullptr,          write_new_member, plan_mdt_rebuild,   write_mdt_rebuild,
    list_mdt_original,
};

Status write_mdt_member(PackRun& run, uint8_t (&header)[MDT_HEADER_SIZE],
                        const PackInput& input) {
    if (!archive_fits(input.look.size)) {
        pack_report(input.path.c_str(), "too large for a member (2 GiB at most)");
        return STATUS_REFUSED;
    }
    ArchiveOutput& out = run.out;
    Coding c{&out, RunEncoder{}, 0, output_offset(out), false};
    mdt_store_lengths(header, 0, 0);
    ByteSink coder;
    coder.take = code_piece;
    coder.context = &c;
    switch (pack_input(run, input, header, sizeof header, coder, CODING_PIECE)) {
    case InputRead::DONE:
        break;
    case InputRead::REFUSED:
        return STATUS_REFUSED;
    case InputRead::SINK_FAILED:
        return c.too_long ? past_limit(input.path.c_str()) : output_failed(run);
    }
    uint8_t tail[2];
    const size_t t = run_encode_finish(c.encoder, tail);
    if (past_limit_at(c, static_cast<int64_t>(t))) {
        return past_limit(input.path.c_str());
    }
    c.packed += static_cast<int64_t>(t);
    mdt_store_lengths(header, static_cast<int32_t>(c.packed),
                      static_cast<int32_t>(input.look.size));
    if (!output_write(out, tail, t) || !output_patch(out, c.start, header, sizeof header)) {
        return output_failed(run);
    }
    return STATUS_OK;
}
