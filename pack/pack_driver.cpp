#include "pack/pack_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/archive_limit.h"
#include "mdt/mdt_pack.h"
#include "pack/pack_run.h"
#include "system/platform.h"

PackRun::PackRun(const PackOptions& o, const PackFormat& f)
    : options(o), format(f), memory(new PackMemory) {
    buffers = PackBuffers{memory->in,  sizeof memory->in,      memory->out,
                          sizeof memory->out, memory->scratch, sizeof memory->scratch};
}

Status output_failed(const PackRun& run) {
    pack_say(run.options, PackEventKind::CANNOT_WRITE, run.out.shown_path, run.out.sink.error);
    return STATUS_WRITE_FAILED;
}

namespace {

// Members the plan's first walk hands over a call (56 bytes each, on the
// stack): the call's cost is then spread over a block of headers.
constexpr size_t PLAN_BATCH = 64;

// Each member is coded in pieces straight into the archive's buffer.
static_assert(mdt_code_bound(MDT_CODING_PIECE) <= IO_OUTPUT_SIZE);

// The progress line of the run, where its caller shows one: a new
// archive's by the bytes of its files read, a rebuild's by the bytes of
// the archive written.
void piece_read(void* context, size_t n) {
    auto& run = *static_cast<PackRun*>(context);
    run.done += static_cast<int64_t>(n);
    run.options.progress->update(run.options.progress->context, run.done);
}

// After each write to the archive; the last flush may come after the
// line has ended.
void archive_written(const ByteSink& s) {
    const auto& run = *static_cast<const PackRun*>(s.watched);
    if (run.progress_shown) {
        run.options.progress->update(run.options.progress->context, s.taken);
    }
}

void progress_begin(PackRun& run, int64_t total) {
    run.done = 0;
    const PackProgress* p = run.options.progress;
    if (p != nullptr) {
        run.progress_shown = true;
        p->begin(p->context, total);
    }
}

// A progress line that was lost fails a run that had succeeded, so that
// the earlier archive is kept, as for a lost -v listing.
Status progress_end(PackRun& run, Status s) {
    const PackProgress* p = run.options.progress;
    run.progress_shown = false;
    const bool reached = p == nullptr || p->end(p->context);
    if (!reached && s == STATUS_OK) {
        pack_say(run.options, PackEventKind::LOST_PROGRESS, nullptr);
        return STATUS_WRITE_FAILED;
    }
    return s;
}

bool listing_reached(const PackRun& run) {
    const PackOptions& o = run.options;
    return o.listing_reached == nullptr || o.listing_reached(o.notify_context);
}

void list_member(const PackRun& run, const char* name, int64_t length, PackHow how) {
    if (run.options.verbose) {
        PackEvent e;
        e.kind = PackEventKind::LISTED;
        e.member = name;
        e.number = length;
        e.how = how;
        pack_notify(run.options, e);
    }
}

Status past_limit(const PackRun& run, const char* path) {
    pack_say(run.options, PackEventKind::PAST_LIMIT, path);
    return STATUS_REFUSED;
}

TargetRule target_rule(const PackRun& run, const InputLook* original) {
    TargetRule rule{};
    rule.not_archive = run.format.not_archive;
    rule.format = run.format.format;
    rule.identifies = run.options.identifies;
    rule.force = run.options.force;
    rule.original = original;
    return rule;
}

// The target, checked; an existing file is read through the scratch
// buffer, free before a run's walk of its original.
bool resolve_target(PackRun& run, const InputLook* original) {
    return resolve_archive_target(run.options, run.options.archive, target_rule(run, original),
                                  run.buffers.scratch, run.buffers.scratch_cap, run.target);
}

// Creates the file that becomes the archive; told.
bool begin_output(PackRun& run) {
    const ArchiveTarget& t = run.target;
    if (output_begin(run.out, t.path.c_str(), t.shown, t.exists ? &t.look : nullptr,
                     run.options.program, run.buffers.out, run.buffers.out_cap)) {
        return true;
    }
    pack_say(run.options, PackEventKind::CANNOT_CREATE, run.options.archive, run.out.sink.error);
    return false;
}

// The end of every run that writes: when `s` is STATUS_OK, checks that the
// -v listing reached its reader, then commits the archive (a failure of
// either makes it STATUS_WRITE_FAILED, told, with the earlier archive
// kept); discards it otherwise.
Status finish_output(PackRun& run, Status s) {
    if (s != STATUS_OK) {
        output_discard(run.out);
        return s;
    }
    if (!listing_reached(run)) {
        output_discard(run.out);
        pack_say(run.options, PackEventKind::LOST_OUTPUT, nullptr);
        return STATUS_WRITE_FAILED;
    }
    if (!output_commit(run.out)) {
        return output_failed(run);
    }
    return STATUS_OK;
}

// One member's bytes from its file: opens the input, writes `opening` (`n`
// bytes) to the archive, then reads the whole input into `sink` in pieces
// of `piece` bytes at most. Refusals are told; SINK_FAILED is the sink's
// or the opening's write to tell.
InputRead pack_input(PackRun& run, const PackInput& input, const uint8_t* opening, size_t n,
                     ByteSink& sink, size_t piece) {
    const int fd = open_input(run.options, input);
    if (fd < 0) {
        return InputRead::REFUSED;
    }
    PieceWatch watch;
    if (run.options.progress != nullptr && run.original.fd < 0) {
        watch.on_piece = piece_read;
        watch.context = &run;
    }
    const InputRead r =
        output_write(run.out, opening, n)
            ? read_input(run.options, input, fd, run.buffers.in, piece, sink, watch)
            : InputRead::SINK_FAILED;
    (void)platform_close(fd);
    return r;
}

// An MDT member being coded into the archive.
struct Coding {
    ArchiveOutput* out;
    MdtMemberCoding coder;
    int64_t start;  // where the member's header begins
    bool too_long;
};

bool past_limit_at(const Coding& c, int64_t more) {
    return !archive_fits(c.start + MDT_HEADER_SIZE + c.coder.packed + more);
}

// The sink the input's pieces go to: each coded into the archive.
bool code_piece(ByteSink& s, const uint8_t* data, size_t n) {
    auto& c = *static_cast<Coding*>(s.context);
    uint8_t* room = sink_reserve(c.out->sink, mdt_code_bound(n));
    if (room == nullptr) {
        return false;
    }
    sink_advance(c.out->sink, mdt_code_piece(c.coder, data, n, room));
    if (past_limit_at(c, 0)) {
        c.too_long = true;
        return false;
    }
    return true;
}

// A run-length coded member: `opening` (its header) as it is but for its
// lengths, then the shortest coding of the input's bytes; the lengths are
// filled in once the bytes are written. A member that would end past
// 2^31 - 1 is refused.
Status write_coded_member(PackRun& run, const PackInput& input, const uint8_t* opening) {
    if (!archive_fits(input.look.size)) {
        pack_say(run.options, PackEventKind::MEMBER_TOO_LARGE, input.path.c_str());
        return STATUS_REFUSED;
    }
    uint8_t header[MDT_HEADER_SIZE];
    std::memcpy(header, opening, sizeof header);
    Coding c{&run.out, MdtMemberCoding{}, output_offset(run.out), false};
    mdt_member_begin(c.coder, header);
    ByteSink coder;
    coder.take = code_piece;
    coder.context = &c;
    switch (pack_input(run, input, header, sizeof header, coder, MDT_CODING_PIECE)) {
    case InputRead::DONE:
        break;
    case InputRead::REFUSED:
        return STATUS_REFUSED;
    case InputRead::SINK_FAILED:
        return c.too_long ? past_limit(run, input.path.c_str()) : output_failed(run);
    }
    uint8_t tail[2];
    const size_t t = mdt_code_finish(c.coder, tail);
    if (past_limit_at(c, static_cast<int64_t>(t))) {
        return past_limit(run, input.path.c_str());
    }
    c.coder.packed += static_cast<int64_t>(t);
    mdt_member_end(c.coder, header, input.look.size);
    if (!output_write(run.out, tail, t) || !output_patch(run.out, c.start, header, sizeof header)) {
        return output_failed(run);
    }
    return STATUS_OK;
}

// One member from its file, opened by `opening` (`n` bytes), in the
// format's coding. Every failure is told.
Status write_member(PackRun& run, const PackInput& input, const uint8_t* opening, size_t n) {
    if (run.format.coding == MemberCoding::RUN_LENGTH) {
        return write_coded_member(run, input, opening);
    }
    switch (pack_input(run, input, opening, n, run.out.sink, PACK_INPUT_SIZE)) {
    case InputRead::DONE:
        return STATUS_OK;
    case InputRead::REFUSED:
        return STATUS_REFUSED;
    case InputRead::SINK_FAILED:
        break;
    }
    return output_failed(run);
}

// Copies bytes [from, to) of the original into the archive; told.
Status copy_from_original(PackRun& run, int64_t from, int64_t to) {
    switch (output_copy_range(run.out, run.original.fd, from, to)) {
    case CopyEnd::DONE:
        return STATUS_OK;
    case CopyEnd::READ_FAILED:
        pack_say(run.options, PackEventKind::CANNOT_READ, run.options.original, errno);
        return STATUS_REFUSED;
    case CopyEnd::CUT_SHORT:
        pack_say(run.options, PackEventKind::CHANGED, run.options.original);
        return STATUS_REFUSED;
    case CopyEnd::WRITE_FAILED:
        break;
    }
    return output_failed(run);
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

// Whether the plan stopped at a fault; told where it did.
bool plan_faulted(const PackRun& run) {
    PackEvent e;
    if (!run.format.plan_fault(run, e)) {
        return false;
    }
    pack_notify(run.options, e);
    return true;
}

// Tells the plan's fault, where it stopped at one: STATUS_REFUSED.
Status plan_refused(const PackRun& run) {
    (void)plan_faulted(run);
    return STATUS_REFUSED;
}

// The original read again from its start, for a writing walk; told where
// it cannot be.
bool rewind_original(const PackRun& run) {
    if (platform_seek(run.original.fd, 0)) {
        return true;
    }
    pack_say(run.options, PackEventKind::CANNOT_READ, run.options.original, errno);
    return false;
}

// The last member of a name met in the first walk.
struct LastMember {
    uint64_t seen = 0;  // the how-manieth member
    // cppcheck-suppress unusedStructMember ; read through the order below
    RebuildMember member;
};

// Whether two files hold the same bytes: the first read through a
// comparing sink fed by the second. A file that cannot be read is told and
// counts as differing.
bool same_bytes(PackRun& run, const PackInput& a, const PackInput& b) {
    if (a.look.size != b.look.size) {
        return false;
    }
    const PackBuffers& m = run.buffers;
    FileCompare fc;
    ByteSink sink;
    if (!compare_begin(run.options, fc, a, m.out, m.out_cap, m.scratch, m.scratch_cap, sink)) {
        return false;
    }
    const int fd = open_input(run.options, b);
    if (fd < 0) {
        return false;
    }
    const InputRead r = read_input(run.options, b, fd, m.in, m.in_cap, sink);
    (void)platform_close(fd);
    return r != InputRead::REFUSED && compare_end(fc, sink) == MatchResult::MATCHES;
}

// Both forms of a member's name stand in the folder and differ: neither
// can be chosen for the user.
void refuse_two_files(const PackRun& run, const FolderFile& f) {
    PackEvent e;
    e.kind = PackEventKind::TWO_FILES_FOR_MEMBER;
    e.path = f.second.path.c_str();
    e.other = f.input.path.c_str();
    pack_notify(run.options, e);
}

// The first pass: the format walks the original, checking it; for each
// name that has a file in the folder the last member of that name (the one
// whose bytes the unpacker leaves in the file) is compared with it. Nothing
// is kept for the other members, so an archive of millions of members needs
// no more memory than its folder. False, told, if it cannot be rebuilt.
bool plan_rebuild(PackRun& run) {
    const PackFormat& format = run.format;
    RebuildFolder& folder = run.folder;
    if (!format.plan_begin(run)) {
        (void)plan_refused(run);
        return false;
    }
    std::map<std::string, LastMember> last;
    bool fits = true;  // no member ends past what an archive may hold
    uint64_t seen = 0;
    RebuildMember batch[PLAN_BATCH];
    size_t got = 0;
    while ((got = format.plan_next(run, batch, PLAN_BATCH)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            const RebuildMember& m = batch[i];
            fits = fits && archive_fits(m.end);
            ++seen;
            if (folder.listed.empty()) {
                continue;  // no file at all: no member has one
            }
            const FolderFile* f = rebuild_folder_file(folder, m.name, std::strlen(m.name));
            if (f != nullptr) {
                last[f->input.name] = LastMember{seen, m};
            }
        }
    }
    if (plan_faulted(run) || !rebuild_folder_settle(folder)) {
        return false;
    }
    std::vector<std::pair<const std::string*, const LastMember*>> order;
    order.reserve(last.size());
    for (const auto& [name, l] : last) {
        order.emplace_back(&name, &l);
    }
    if (format.compare_order == CompareOrder::LAST_FIRST) {
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return a.second->seen > b.second->seen; });
    }
    // With nothing replaced, the writing would give the original's bytes
    // as they stand. Every member of a name is replaced alike.
    run.as_it_stands = fits;
    bool two_differ = false;
    for (const auto& named : order) {
        const std::string* name = named.first;
        const RebuildMember& member = named.second->member;
        FolderFile& f = folder.names[*name];
        if (f.state != FileState::UNDECIDED) {
            continue;  // no file stands for it after all
        }
        const MatchResult match = format.compare(run, member, f.input);
        if (f.two && match != MatchResult::UNREADABLE) {
            const MatchResult second = format.compare(run, member, f.second);
            if (second == MatchResult::UNREADABLE) {
                return false;
            }
            if (match != second ||
                (match == MatchResult::DIFFERS && !same_bytes(run, f.input, f.second))) {
                refuse_two_files(run, f);
                two_differ = true;
                continue;
            }
        }
        if (!rebuild_folder_decide(f, match)) {
            return false;
        }
        run.as_it_stands = run.as_it_stands && f.state == FileState::KEEPS;
        if (f.state == FileState::REPLACES) {
            run.choices.replaced[*name] = f.input.look.size;
        }
    }
    return !two_differ;
}

// The -v lines of a rebuild that replaces nothing, by the plan's walk of
// the original from its start with nothing chosen; false, told, if it
// cannot be read again.
bool list_as_it_stands(PackRun& run, PackHow how) {
    if (!run.options.verbose) {
        return true;
    }
    if (!rewind_original(run)) {
        return false;
    }
    // Nothing is replaced here: the run's choices are empty.
    if (!run.format.rebuild_begin(run, run.choices)) {
        (void)plan_refused(run);
        return false;
    }
    RebuildStep step;
    while (run.format.rebuild_next(run, step)) {
        if (step.kind == RebuildStepKind::LIST) {
            list_member(run, step.name, step.length, how);
        }
    }
    return !plan_faulted(run);
}

// The second pass: the plan's steps carried out in order, from the
// original's start.
Status write_rebuild(PackRun& run) {
    if (!rewind_original(run)) {
        return STATUS_REFUSED;
    }
    if (!run.format.rebuild_begin(run, run.choices)) {
        return plan_refused(run);
    }
    RebuildStep step;
    while (run.format.rebuild_next(run, step)) {
        if (pack_cancelled(run.options)) {
            return STATUS_REFUSED;
        }
        Status s = STATUS_OK;
        switch (step.kind) {
        case RebuildStepKind::COPY:
            s = copy_from_original(run, step.from, step.to);
            break;
        case RebuildStepKind::BYTES:
            s = output_write(run.out, step.bytes, step.len) ? STATUS_OK : output_failed(run);
            break;
        case RebuildStepKind::PATCH:
            s = output_patch(run.out, step.from, step.bytes, step.len) ? STATUS_OK
                                                                        : output_failed(run);
            break;
        case RebuildStepKind::WRITE: {
            const FolderFile* f = rebuild_folder_replacing(run.folder, step.name);
            s = write_member(run, f->input, step.bytes, step.len);
            if (s == STATUS_OK) {
                list_member(run, step.name, f->input.look.size, PackHow::REPLACED);
            }
            break;
        }
        case RebuildStepKind::LIST:
            list_member(run, step.name, step.length, PackHow::KEPT);
            break;
        case RebuildStepKind::ADD: {
            const PackInput& in = run.folder.added[static_cast<size_t>(step.from)];
            uint8_t opening[MEMBER_OPENING_MAX];
            const size_t n = run.format.member_opening(in, opening);
            s = write_member(run, in, opening, n);
            if (s == STATUS_OK) {
                list_member(run, in.name.c_str(), in.look.size, PackHow::ADDED);
            }
            break;
        }
        }
        if (s != STATUS_OK) {
            return s;
        }
    }
    return plan_faulted(run) ? STATUS_REFUSED : STATUS_OK;
}

// The one ending of a rebuild, written or not: the original checked once
// more and closed (before the rename: Windows cannot replace a file still
// open, and a rebuild in place replaces the original), the archive
// committed where one was written, and the folder's notices told once the
// run has succeeded.
Status end_rebuild(PackRun& run, Status s, bool written) {
    if (s == STATUS_OK && !original_unchanged(run.options, run.original)) {
        s = STATUS_REFUSED;
    }
    close_original(run.original);
    if (written) {
        s = finish_output(run, progress_end(run, s));
    } else if (s == STATUS_OK && !listing_reached(run)) {
        pack_say(run.options, PackEventKind::LOST_OUTPUT, nullptr);
        s = STATUS_WRITE_FAILED;
    }
    if (s == STATUS_OK) {
        rebuild_folder_report(run.folder);
    }
    return s;
}

}  // namespace

Status create_archive(const PackOptions& o, const PackFormat& format) {
    PackRun run(o, format);
    std::vector<PackInput> inputs;
    if (!collect_inputs(o, format.rule, inputs)) {
        return STATUS_REFUSED;
    }
    if (format.inputs_fit != nullptr && !format.inputs_fit(o, inputs)) {
        return STATUS_REFUSED;
    }
    if (!resolve_target(run, nullptr) ||
        !inputs_apart_from(o, inputs, run.target.look.identity)) {
        return STATUS_REFUSED;
    }
    if (!begin_output(run)) {
        return STATUS_WRITE_FAILED;
    }
    int64_t total = 0;
    for (const PackInput& in : inputs) {
        total += in.look.size;
    }
    progress_begin(run, total);
    Status s = STATUS_OK;
    if (format.write_opening != nullptr && !format.write_opening(run, inputs)) {
        s = output_failed(run);
    }
    for (size_t i = 0; s == STATUS_OK && i < inputs.size(); ++i) {
        if (pack_cancelled(o)) {
            s = STATUS_REFUSED;
            break;
        }
        uint8_t opening[MEMBER_OPENING_MAX];
        const size_t n = format.member_opening(inputs[i], opening);
        s = write_member(run, inputs[i], opening, n);
        if (s == STATUS_OK) {
            list_member(run, inputs[i].name.c_str(), inputs[i].look.size, PackHow::NEW);
        }
    }
    return finish_output(run, progress_end(run, s));
}

Status rebuild_archive(const PackOptions& o, const PackFormat& format) {
    PackRun run(o, format);
    if (!open_original(o, run.original, o.original)) {
        return STATUS_REFUSED;
    }
    if (!resolve_target(run, &run.original.look) ||
        !rebuild_folder_begin(o, run.folder, o.folder, format.rule, o.names,
                              run.original.look.identity, run.target.look.identity) ||
        !plan_rebuild(run) || !rebuild_folder_find_strays(run.folder)) {
        return STATUS_REFUSED;
    }
    for (const PackInput& in : run.folder.added) {
        run.choices.added.push_back(RebuildAdded{in.name, in.look.size});
        run.as_it_stands = false;
    }
    // Rebuilt in place with nothing replaced: the archive already is what
    // the rebuild would make, so nothing is written, with every check of a
    // rebuild made all the same.
    if (run.as_it_stands && run.target.exists &&
        same_file(run.target.look.identity, run.original.look.identity)) {
        const bool listed = list_as_it_stands(run, PackHow::UNCHANGED);
        return end_rebuild(run, listed ? STATUS_OK : STATUS_REFUSED, false);
    }
    if (!begin_output(run)) {
        return STATUS_WRITE_FAILED;
    }
    progress_begin(run, run.original.look.size);
    if (o.progress != nullptr) {
        run.out.sink.after_take = archive_written;
        run.out.sink.watched = &run;
    }
    // Nothing replaced: the original is copied whole (its headers walked
    // for a -v listing alone). Otherwise the plan walks it again from its
    // start.
    Status s = STATUS_OK;
    if (run.as_it_stands) {
        s = list_as_it_stands(run, PackHow::KEPT) ? copy_whole_original(run) : STATUS_REFUSED;
    } else {
        s = write_rebuild(run);
    }
    return end_rebuild(run, s, true);
}
