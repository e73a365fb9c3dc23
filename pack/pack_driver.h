// The packers' one driver: a new archive from files and a rebuild of an
// original, each written once for both formats. A format gives its member
// writer and its plan (PackFormat); the driver takes the inputs, the
// target and the folder, refuses what must be refused (each refusal and its
// message in one place), and ends every run alike: the archive committed
// or discarded, the -v listing checked, the notices said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/archive_output.h"
#include "io/io_buffers.h"
#include "io/status.h"
#include "pack/archive_target.h"
#include "pack/input_files.h"
#include "pack/original.h"
#include "pack/pack_options.h"
#include "pack/rebuild_folder.h"

struct PackFormat;

// One run of a packer, new archive or rebuild.
struct PackRun {
    const PackOptions& options;
    const PackFormat& format;
    PackBuffers buffers;
    ArchiveTarget target;
    ArchiveOutput out;
    // A rebuild's: the original, the folder (each name's file and whether
    // it replaces its members, decided by the plan), and whether the new
    // archive is the original byte for byte (then copied whole).
    Original original;
    RebuildFolder folder;
    bool as_it_stands = false;
};

struct PackFormat {
    const char* archive_kind;  // "an MDT archive", for an ARCHIVE that is none
    NameRule rule;
    ArchiveFormat format;      // what an existing ARCHIVE must identify as
    // A new archive: what can be refused before anything is written (the
    // format's limits); reported. nullptr: nothing.
    bool (*inputs_fit)(const PackOptions& o, const std::vector<PackInput>& inputs);
    // A new archive: what stands before the first member (a directory);
    // false on a write failure. nullptr: nothing.
    bool (*write_opening)(PackRun& run, const std::vector<PackInput>& inputs);
    // A new archive: one member, reported on failure.
    Status (*write_member)(PackRun& run, const PackInput& input);
    // A rebuild: reads the original, checks it and decides for each member
    // name with a file in the folder whether that file replaces it; false,
    // reported, if the original cannot be rebuilt.
    bool (*plan_rebuild)(PackRun& run);
    // A rebuild: the new archive, from the original and the replacing files.
    Status (*write_rebuild)(PackRun& run);
    // A rebuild that replaces nothing: the -v line of every member, `how`
    // ("kept", or "unchanged" where the archive is the original itself);
    // false, reported, if the original changed meanwhile.
    bool (*list_original)(const PackRun& run, const char* how);
};

// mdtpack/prspack ARCHIVE FILE...
[[nodiscard]] Status create_archive(const PackOptions& o, const PackFormat& format);

// mdtpack/prspack --from ORIGINAL ARCHIVE [DIR]
[[nodiscard]] Status rebuild_archive(const PackOptions& o, const PackFormat& format);

// For the formats' writers.

// One member's bytes from its file: opens the input, writes `opening`
// (`n` bytes: the header or the bytes that open a record) to the archive,
// then reads the whole input into `sink` in pieces of `piece` bytes at most
// (of the input buffer). Refusals are reported; SINK_FAILED is the sink's
// or the opening's write to report.
[[nodiscard]] InputRead pack_input(PackRun& run, const PackInput& input, const uint8_t* opening,
                                   size_t n, ByteSink& sink, size_t piece);

// Copies bytes [from, to) of the original into the archive; reported.
[[nodiscard]] Status copy_from_original(PackRun& run, int64_t from, int64_t to);

// Reports a write failure of the archive: STATUS_WRITE_FAILED.
[[nodiscard]] Status output_failed(const PackRun& run);

// Reports that the archive would pass 2 GiB at `what`: STATUS_REFUSED.
[[nodiscard]] Status past_limit(const char* what);

// The -v line of a member.
void list_member(const PackRun& run, const char* name, long long length, const char* how);
