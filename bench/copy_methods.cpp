// copy_methods METHOD ARCHIVE
//
// Copies every stored member of a PRS archive into the current directory by
// one way of moving bytes, so that the ways can be timed side by side on the
// same disk (bench/run copy). Not a product: no name rule, no checks beyond
// what a timing needs.
//
//   rw-SIZE         read() into an aligned buffer of SIZE KiB, write() it
//   rw-shifted-SIZE the same with the buffer one byte off alignment
//   cfr             copy_file_range from the members' own offsets
//   cfr-aligned     copy_file_range from page-aligned offsets (the same
//                   length read from offset 0 of each member's page), to
//                   see what alignment alone is worth
//   mmap            write() straight from a mapping of the archive
//   mmap-populate   the same with the mapping filled in advance
//   splice          splice() through a pipe of 1 MiB
//   splice-64       the same through a pipe of the default 64 KiB
//   through-buffer  read() 128 KiB blocks, each copied into a 1 MiB buffer
//                   written whole: how mdtunpack moves a long literal stretch
//   stretches       read() 128 KiB blocks, written straight from the block in
//                   stretches of 4000 to 64000 bytes (the long_literals shape),
//                   the 3 bytes between them (a run) through a small buffer
//                   and written with the next stretch by one writev(): the
//                   other way a decoder could move them
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "prs/entry_name.h"
#include "prsunpack/unpack_prs.h"
#include "system/byte_order.h"

namespace {

struct Member {
    std::string name;
    int64_t offset;
    int64_t length;
};

std::vector<Member> members_of(int fd) {
    uint8_t header[PRS_HEADER_SIZE];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return {};
    }
    const uint32_t count = load_le16(header + PRS_COUNT_OFFSET);
    int64_t record = load_le16(header + PRS_DATA_OFFSET_OFFSET);
    std::vector<uint8_t> dir(static_cast<size_t>(count) * PRS_ENTRY_SIZE);
    if (pread(fd, dir.data(), dir.size(), PRS_HEADER_SIZE) != static_cast<ssize_t>(dir.size())) {
        return {};
    }
    std::vector<Member> m;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = dir.data() + static_cast<size_t>(i) * PRS_ENTRY_SIZE;
        char name[PRS_NAME_BUFFER];
        build_entry_name(e, name);
        const int64_t length = load_le32(e + PRS_LENGTH_OFFSET);
        m.push_back({name, record + PRS_RECORD_OPENING, length});
        record += PRS_RECORD_OPENING + length;
    }
    return m;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads the member in blocks of `size` bytes into `block`, handing each to
// `visit`.
template <typename Visit>
bool read_blocks(int in, const Member& m, uint8_t* block, size_t size, Visit visit) {
    if (lseek(in, m.offset, SEEK_SET) != m.offset) {
        return false;
    }
    for (int64_t left = m.length; left > 0;) {
        const ssize_t n =
            read(in, block, static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size))));
        if (n <= 0 || !visit(block, static_cast<size_t>(n))) {
            return false;
        }
        left -= n;
    }
    return true;
}

bool copy_rw(int in, int out, const Member& m, uint8_t* buf, size_t size) {
    return read_blocks(in, m, buf, size,
                       [out](const uint8_t* data, size_t n) { return write_all(out, data, n); });
}

// The two models of a literal stretch read the archive as mdtunpack does.
constexpr size_t READ_BLOCK = 128 * 1024;

bool copy_through_buffer(int in, int out, const Member& m, uint8_t* block, uint8_t* buffer) {
    constexpr size_t BUFFER = 1024 * 1024;
    size_t held = 0;
    const bool read = read_blocks(in, m, block, READ_BLOCK, [&](const uint8_t* data, size_t n) {
        for (size_t at = 0; at < n;) {
            const size_t k = std::min(n - at, BUFFER - held);
            std::memcpy(buffer + held, data + at, k);
            held += k;
            at += k;
            if (held == BUFFER) {
                if (!write_all(out, buffer, held)) {
                    return false;
                }
                held = 0;
            }
        }
        return true;
    });
    return read && write_all(out, buffer, held);
}

bool writev_all(int fd, const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
    iovec v[2] = {{const_cast<uint8_t*>(a), an}, {const_cast<uint8_t*>(b), bn}};
    const ssize_t w = writev(fd, v, 2);
    if (w < 0) {
        return false;
    }
    const auto done = static_cast<size_t>(w);
    if (done < an) {
        return write_all(fd, a + done, an - done) && write_all(fd, b, bn);
    }
    return write_all(fd, b + (done - an), bn - (done - an));
}

bool copy_stretches(int in, int out, const Member& m, uint8_t* block, std::mt19937& rng) {
    uint8_t small[16];
    size_t held = 0;
    size_t stretch = 4000 + rng() % 60001;  // bytes of the stretch still to go
    size_t run = 0;                         // bytes of the run still to go
    const bool read = read_blocks(in, m, block, READ_BLOCK, [&](const uint8_t* data, size_t n) {
        for (size_t at = 0; at < n;) {
            if (run > 0) {
                small[held++] = data[at++];
                --run;
                continue;
            }
            const size_t k = std::min(n - at, stretch);
            if (!writev_all(out, small, held, data + at, k)) {
                return false;
            }
            held = 0;
            at += k;
            stretch -= k;
            if (stretch == 0) {
                stretch = 4000 + rng() % 60001;
                run = 3;
            }
        }
        return true;
    });
    return read && write_all(out, small, held);
}

bool copy_cfr(int in, int out, int64_t offset, int64_t length) {
    loff_t from = offset;
    int64_t left = length;
    while (left > 0) {
        const ssize_t n = copy_file_range(in, &from, out, nullptr, static_cast<size_t>(left), 0U);
        if (n <= 0) {
            return false;
        }
        left -= n;
    }
    return true;
}

bool copy_splice(int in, int out, const Member& m, int pipe_size) {
    int p[2];
    if (pipe(p) != 0) {
        return false;
    }
    (void)fcntl(p[1], F_SETPIPE_SZ, pipe_size);
    loff_t from = m.offset;
    int64_t left = m.length;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = splice(in, &from, p[1], nullptr, static_cast<size_t>(left), SPLICE_F_MOVE);
        ok = n > 0;
        for (ssize_t moved = 0; ok && moved < n;) {
            const ssize_t w = splice(p[0], nullptr, out, nullptr, static_cast<size_t>(n - moved), SPLICE_F_MOVE);
            ok = w > 0;
            moved += w;
        }
        left -= n;
    }
    close(p[0]);
    close(p[1]);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: copy_methods METHOD ARCHIVE\n");
        return 2;
    }
    const std::string method = argv[1];
    const int in = open(argv[2], O_RDONLY);
    const std::vector<Member> members = in >= 0 ? members_of(in) : std::vector<Member>{};
    if (members.empty()) {
        (void)std::fprintf(stderr, "copy_methods: cannot read %s\n", argv[2]);
        return 1;
    }
    size_t block = 0;
    size_t shift = 0;
    if (method.rfind("rw-shifted-", 0) == 0) {
        block = std::strtoul(method.c_str() + 11, nullptr, 10) * 1024;
        shift = 1;
    } else if (method.rfind("rw-", 0) == 0) {
        block = std::strtoul(method.c_str() + 3, nullptr, 10) * 1024;
    }
    if (method == "through-buffer" || method == "stretches") {
        block = 1024 * 1024;
    }
    uint8_t* buf = nullptr;
    if (block > 0 && posix_memalign(reinterpret_cast<void**>(&buf), 4096, block + 4096) != 0) {
        return 1;
    }
    const uint8_t* map = nullptr;
    if (method == "mmap" || method == "mmap-populate") {
        const off_t size = lseek(in, 0, SEEK_END);
        const int flags = MAP_PRIVATE | (method == "mmap" ? 0 : MAP_POPULATE);
        map = static_cast<const uint8_t*>(mmap(nullptr, static_cast<size_t>(size), PROT_READ, flags, in, 0));
        if (map == MAP_FAILED) {
            return 1;
        }
    }
    for (const Member& m : members) {
        const int out = open(m.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        bool ok = out >= 0;
        static std::mt19937 rng(1);
        static std::vector<uint8_t> buffer(1024 * 1024);
        if (ok && method == "through-buffer") {
            ok = copy_through_buffer(in, out, m, buf, buffer.data());
        } else if (ok && method == "stretches") {
            ok = copy_stretches(in, out, m, buf, rng);
        } else if (ok && block > 0) {
            ok = copy_rw(in, out, m, buf + shift, block);
        } else if (ok && method == "cfr") {
            ok = copy_cfr(in, out, m.offset, m.length);
        } else if (ok && method == "cfr-aligned") {
            ok = copy_cfr(in, out, m.offset & ~int64_t{4095}, m.length);
        } else if (ok && map != nullptr) {
            ok = write_all(out, map + m.offset, static_cast<size_t>(m.length));
        } else if (ok && method == "splice") {
            ok = copy_splice(in, out, m, 1 << 20);
        } else if (ok && method == "splice-64") {
            ok = copy_splice(in, out, m, 1 << 16);
        } else if (ok) {
            (void)std::fprintf(stderr, "copy_methods: unknown method %s\n", method.c_str());
            return 2;
        }
        if (!ok || close(out) != 0) {
            (void)std::fprintf(stderr, "copy_methods: %s failed\n", m.name.c_str());
            return 1;
        }
    }
    return 0;
}
