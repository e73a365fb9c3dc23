#include "prs/prs_pack.h"

#include "console/pack_report.h"
#include "pack/archive_limit.h"
#include "prs/entry_name.h"

namespace {

// Offsets and lengths are signed 32-bit: every record must end below 2 GiB.
bool inputs_fit(const PackOptions& o, const std::vector<PackInput>& inputs) {
    if (inputs.size() > static_cast<size_t>(PRS_MAX_MEMBERS)) {
        pack_report(o.archive, "too many members (2047 at most)");
        return false;
    }
    int64_t end = PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(inputs.size());
    for (const PackInput& in : inputs) {
        end = prs_record_end(end, in.look.size);
        if (!archive_fits(end)) {
            (void)past_limit(in.path.c_str());
            return false;
        }
    }
    return true;
}

// The header and the directory, every length known from the looks.
bool write_directory(PackRun& run, const std::vector<PackInput>& inputs) {
    uint8_t header[PRS_HEADER_SIZE];
    prs_format_header(header, inputs.size());
    bool ok = output_write(run.out, header, sizeof header);
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        uint8_t stem[PRS_STEM_SIZE];
        uint8_t extension[PRS_EXTENSION_SIZE];
        split_member_name(reinterpret_cast<const uint8_t*>(inputs[i].name.data()),
                          inputs[i].name.size(), stem, extension);
        uint8_t entry[PRS_ENTRY_SIZE];
        prs_format_entry(entry, stem, extension, static_cast<int32_t>(inputs[i].look.size));
        ok = output_write(run.out, entry, sizeof entry);
    }
    return ok;
}

Status write_new_record(PackRun& run, const PackInput& input) {
    constexpr uint8_t opening[PRS_RECORD_OPENING] = {};
    return write_prs_record(run, opening, input);
}

}  // namespace

const PackFormat PRS_PACK_FORMAT = {
    "a PRS archive", PRS_NAME_RULE,    ArchiveFormat::PRS, inputs_fit,
    write_directory, write_new_record, plan_prs_rebuild,   write_prs_rebuild,
    list_prs_original,
};

Status write_prs_record(PackRun& run, const uint8_t (&opening)[PRS_RECORD_OPENING],
                        const PackInput& input) {
    switch (pack_input(run, input, opening, sizeof opening, run.out.sink, PACK_INPUT_SIZE)) {
    case InputRead::DONE:
        return STATUS_OK;
    case InputRead::REFUSED:
        return STATUS_REFUSED;
    case InputRead::SINK_FAILED:
        break;
    }
    return output_failed(run);
}
