#include "copy_member.h"

#include <algorithm>

namespace {

// Below this a kernel copy saves nothing over the buffer already at hand.
constexpr int64_t KERNEL_COPY_MIN = int64_t{64} * 1024;

}  // namespace

bool copy_member(ArchiveReader& archive, MemberFile& member, int64_t length) {
    int64_t left = length;
    bool kernel_copy = true;
    while (left > 0) {
        if (kernel_copy && left >= KERNEL_COPY_MIN && reader_drained(archive)) {
            if (!member_flush(member)) {
                return false;
            }
            const long n = platform_copy_range(archive.fd, member.fd, static_cast<size_t>(left));
            if (n < 0) {
                return false;
            }
            if (n > 0) {
                reader_skipped_on(archive, n);
                left -= n;
                continue;
            }
            // Nothing moved: 0 may be the end of the archive or a kernel that
            // cannot copy here. The buffered path tells which, and takes over.
            kernel_copy = false;
        }
        const size_t avail = reader_fill(archive);
        if (avail == 0) {
            break;
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(avail)));
        if (!member_write(member, reader_data(archive), n)) {
            return false;
        }
        reader_consume(archive, n);
        left -= static_cast<int64_t>(n);
    }
    return true;
}
