#include "pack/pack_driver.h"

#include <cerrno>

#include "console/pack_report.h"
#include "console/standard_output.h"
#include "system/platform.h"

namespace {

// The progress line of the run, where its caller shows one: a new
// archive's by the bytes of its files read, a rebuild's by the bytes of
// the archive written. One run per process.
const PackProgress* g_progress = nullptr;
int64_t g_done = 0;

void piece_read(size_t n) {
    g_done += static_cast<int64_t>(n);
    g_progress->update(g_done);
}

// After each write to the archive; the last flush may come after the
// line has ended.
void archive_written(const ByteSink& s) {
    if (g_progress != nullptr) {
        g_progress->update(s.taken);
    }
}

void progress_begin(const PackOptions& o, int64_t total) {
    g_progress = o.progress;
    g_done = 0;
    if (g_progress != nullptr) {
        g_progress->begin(total);
    }
}

// A progress line that was lost fails a run that had succeeded, so that
// the earlier archive is kept, as for a lost -v listing.
Status progress_end(Status s) {
    const bool reached = g_progress == nullptr || g_progress->end();
    g_progress = nullptr;
    if (!reached && s == STATUS_OK) {
        pack_report_lost_progress();
        return STATUS_WRITE_FAILED;
    }
    return s;
}

TargetRule target_rule(const PackRun& run, const InputLook* original) {
    return TargetRule{run.format.archive_kind, run.format.format, run.options.identifies,
                      run.options.force, original};
}

// Creates the file that becomes the archive; reported.
bool begin_output(PackRun& run) {
    const ArchiveTarget& t = run.target;
    if (output_begin(run.out, t.path.c_str(), t.shown, t.exists ? &t.look : nullptr,
                     pack_program_name(), run.buffers.out, run.buffers.out_cap)) {
        return true;
    }
    pack_report_error(run.options.archive, "cannot be created", run.out.sink.error);
    return false;
}

// The end of every run: when `s` is STATUS_OK, checks that the -v listing
// reached standard output, then commits the archive (a failure of either
// makes it STATUS_WRITE_FAILED, reported, with the earlier archive kept);
// discards it otherwise.
Status finish_output(PackRun& run, Status s) {
    if (s != STATUS_OK) {
        output_discard(run.out);
        return s;
    }
    if (!standard_output_reached()) {
        output_discard(run.out);
        pack_report_lost_output();
        return STATUS_WRITE_FAILED;
    }
    if (!output_commit(run.out)) {
        return output_failed(run);
    }
    return STATUS_OK;
}

// The original as it stands into the (empty) archive: by the kernel where
// it can (a whole-file copy in one call, which shares blocks where the file
// system can), the rest through the archive's buffer, which tells a file
// that ended early from a write that failed.
Status copy_whole_original(PackRun& run) {
    const int64_t size = run.original.look.size;
    int64_t from = 0;
    while (from < size) {
        const long n = platform_copy_file_range(run.original.fd, from, run.out.file.fd,
                                                static_cast<size_t>(size - from));
        if (n <= 0) {
            break;
        }
        sink_bypassed(run.out.sink, n);
        from += n;
    }
    return copy_from_original(run, from, size);
}

// The -v lines of a rebuild that replaces nothing, by a walk of the
// original from its start; false, reported, if it cannot be read again.
bool list_as_it_stands(PackRun& run, const char* how) {
    if (!run.options.verbose) {
        return true;
    }
    if (!platform_seek(run.original.fd, 0)) {
        pack_report_error(run.options.original, "cannot be read", errno);
        return false;
    }
    return run.format.list_original(run, how);
}

}  // namespace

Status create_archive(const PackOptions& o, const PackFormat& format) {
    PackRun run{o, format, pack_buffers(), {}, {}, {}, {}, false};
    std::vector<PackInput> inputs;
    if (!collect_inputs(o.files, o.file_count, format.rule, o.names, inputs)) {
        return STATUS_REFUSED;
    }
    if (format.inputs_fit != nullptr && !format.inputs_fit(o, inputs)) {
        return STATUS_REFUSED;
    }
    if (!resolve_archive_target(o.archive, target_rule(run, nullptr), run.target) ||
        !inputs_apart_from(inputs, run.target.look.identity)) {
        return STATUS_REFUSED;
    }
    if (!begin_output(run)) {
        return STATUS_WRITE_FAILED;
    }
    int64_t total = 0;
    for (const PackInput& in : inputs) {
        total += in.look.size;
    }
    progress_begin(o, total);
    Status s = STATUS_OK;
    if (format.write_opening != nullptr && !format.write_opening(run, inputs)) {
        s = output_failed(run);
    }
    for (size_t i = 0; s == STATUS_OK && i < inputs.size(); ++i) {
        s = format.write_member(run, inputs[i]);
        if (s == STATUS_OK) {
            list_member(run, inputs[i].name.c_str(), inputs[i].look.size, nullptr);
        }
    }
    return finish_output(run, progress_end(s));
}

Status rebuild_archive(const PackOptions& o, const PackFormat& format) {
    PackRun run{o, format, pack_buffers(), {}, {}, {}, {}, false};
    if (!open_original(run.original, o.original)) {
        return STATUS_REFUSED;
    }
    if (!resolve_archive_target(o.archive, target_rule(run, &run.original.look), run.target) ||
        !rebuild_folder_begin(run.folder, o.folder, format.rule, o.names,
                              run.original.look.identity, run.target.look.identity) ||
        !format.plan_rebuild(run)) {
        return STATUS_REFUSED;
    }
    rebuild_folder_find_strays(run.folder);
    // Rebuilt in place with nothing replaced: the archive already is what
    // the rebuild would make, so nothing is written, with every check of a
    // rebuild made all the same.
    if (run.as_it_stands && run.target.exists &&
        same_file(run.target.look.identity, run.original.look.identity)) {
        Status s = list_as_it_stands(run, "unchanged") && original_unchanged(run.original)
                       ? STATUS_OK
                       : STATUS_REFUSED;
        close_original(run.original);
        if (s == STATUS_OK && !standard_output_reached()) {
            pack_report_lost_output();
            s = STATUS_WRITE_FAILED;
        }
        if (s == STATUS_OK) {
            rebuild_folder_report(run.folder);
        }
        return s;
    }
    if (!begin_output(run)) {
        return STATUS_WRITE_FAILED;
    }
    progress_begin(o, run.original.look.size);
    if (g_progress != nullptr) {
        run.out.sink.after_take = archive_written;
    }
    // Nothing replaced: the original is copied whole (its headers walked
    // for a -v listing alone). Otherwise the format's writing walks it
    // again from its start.
    Status s = STATUS_OK;
    if (run.as_it_stands) {
        s = list_as_it_stands(run, "kept") ? copy_whole_original(run) : STATUS_REFUSED;
    } else if (!platform_seek(run.original.fd, 0)) {
        pack_report_error(o.original, "cannot be read", errno);
        s = STATUS_REFUSED;
    } else {
        s = format.write_rebuild(run);
    }
    if (s == STATUS_OK && !original_unchanged(run.original)) {
        s = STATUS_REFUSED;
    }
    // Closed before the rename: Windows cannot replace a file still open,
    // and a rebuild in place replaces the original.
    close_original(run.original);
    s = finish_output(run, progress_end(s));
    if (s == STATUS_OK) {
        rebuild_folder_report(run.folder);
    }
    return s;
}

InputRead pack_input(PackRun& run, const PackInput& input, const uint8_t* opening, size_t n,
                     ByteSink& sink, size_t piece) {
    const int fd = open_input(input);
    if (fd < 0) {
        return InputRead::REFUSED;
    }
    const InputRead r = output_write(run.out, opening, n)
                            ? read_input(input, fd, run.buffers.in, piece, sink,
                                         g_progress != nullptr && run.original.fd < 0
                                             ? piece_read
                                             : nullptr)
                            : InputRead::SINK_FAILED;
    (void)platform_close(fd);
    return r;
}

Status copy_from_original(PackRun& run, int64_t from, int64_t to) {
    switch (output_copy_range(run.out, run.original.fd, from, to)) {
    case CopyEnd::DONE:
        return STATUS_OK;
    case CopyEnd::READ_FAILED:
        pack_report_error(run.options.original, "cannot be read", errno);
        return STATUS_REFUSED;
    case CopyEnd::CUT_SHORT:
        pack_report(run.options.original, "changed while it was read");
        return STATUS_REFUSED;
    case CopyEnd::WRITE_FAILED:
        break;
    }
    return output_failed(run);
}

Status output_failed(const PackRun& run) {
    pack_report_error(run.out.shown_path, "cannot be written", run.out.sink.error);
    return STATUS_WRITE_FAILED;
}

Status past_limit(const char* what) {
    pack_report(what, "the archive would pass 2 GiB");
    return STATUS_REFUSED;
}

void list_member(const PackRun& run, const char* name, long long length, const char* how) {
    if (run.options.verbose) {
        pack_list(name, length, how);
    }
}
