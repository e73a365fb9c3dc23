// cat: the selected members' data to standard output, in the order the
// unpacker writes them, as tar -xO and unzip -p give theirs.
#include <cstdio>
#include <string>

#include "mdtprs/commands.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/selection.h"
#include "system/platform.h"

namespace {

int write_piece(void* /*context*/, const void* data, size_t len) {
    return std::fwrite(data, 1, len, stdout) == len ? 1 : 0;
}

}  // namespace

Status cat_command(const MdtprsOptions& o) {
    // Bytes on a terminal are noise at best and escape codes at worst.
    if (!o.force && platform_stdout_is_terminal()) {
        say_error("standard output", "",
                  "a terminal: members' bytes are not written to one (-f writes them)");
        return STATUS_REFUSED;
    }
    const ArchiveHandle a;
    const std::string& path = o.operands[0];
    mdtprs_info info{};
    if (!open_operand(a, path, o.format, OperandUse::CAT, info)) {
        return STATUS_REFUSED;
    }
    messages_flush();
    (void)std::fflush(stdout);
    platform_stdout_binary();
    Selection sel = selection_of({o.operands.begin() + 1, o.operands.end()}, o.match_case);
    mdtprs_archive* h = a.get();
    Status status = STATUS_OK;
    mdtprs_member m{};
    mdtprs_status s = MDTPRS_OK;
    while ((s = mdtprs_next_member(h, &m)) == MDTPRS_OK) {
        if (!selection_takes(sel, m)) {
            continue;
        }
        const std::string name = member_text(m);  // the record is the next call's
        mdtprs_data got{};
        const mdtprs_status r = mdtprs_read_data(h, write_piece, nullptr, &got);
        if (r == MDTPRS_WRITE_FAILED) {
            say_error("standard output", "", "cannot be written");
            return STATUS_WRITE_FAILED;
        }
        if (r != MDTPRS_OK) {
            say_archive_error(a, path);
            return STATUS_REFUSED;
        }
        if (got.cut != 0) {
            say_cut_short(path, name, got.got, got.expected);
            status = STATUS_REFUSED;
        }
    }
    if (s != MDTPRS_END) {
        say_archive_error(a, path);
        return STATUS_REFUSED;
    }
    return worse(status, selection_unmatched(sel, path));
}
