// Bytes in an allocation of exactly their size, so that the run-length
// coders' tests and fuzz targets can hand them input and output piece by
// piece. Under AddressSanitizer each piece is its own new[], and a load or
// store one byte outside it is reported; in other POSIX builds a piece ends
// where a mapping's writable pages end, before an inaccessible page, so
// that a load or store past its end faults in the ordinary build too (one
// before its start does not). Not for use from more than one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
#define EXACT_PIECE_BY_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXACT_PIECE_BY_NEW 1
#endif
#endif

#if !defined(EXACT_PIECE_BY_NEW)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if !defined(EXACT_PIECE_BY_NEW)
// Mappings of pieces gone, kept for the next piece of the same size: a
// test hands over many small pieces, and three system calls each would
// cost more than the test.
struct ExactPieceMapping {
    uint8_t* base = nullptr;
    size_t length = 0;
};
inline ExactPieceMapping exact_piece_spares[8];
inline size_t exact_piece_next_out = 0;  // the spare given up when all are taken
#endif

class ExactPiece {
public:
    explicit ExactPiece(size_t size) : size_(size) {
#if defined(EXACT_PIECE_BY_NEW)
        data_ = new uint8_t[size];
#else
        static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        map_.length = body + page;
        for (ExactPieceMapping& spare : exact_piece_spares) {
            if (spare.length == map_.length) {
                map_ = spare;
                spare = ExactPieceMapping{};
                break;
            }
        }
        if (map_.base == nullptr) {
            void* map = mmap(nullptr, map_.length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED ||
                (body > 0 && mprotect(map, body, PROT_READ | PROT_WRITE) != 0)) {
                std::abort();
            }
            map_.base = static_cast<uint8_t*>(map);
        }
        data_ = map_.base + (body - size);
#endif
    }
    ExactPiece(const uint8_t* from, size_t size) : ExactPiece(size) {
        if (size > 0) {
            std::memcpy(data_, from, size);
        }
    }
    ~ExactPiece() {
#if defined(EXACT_PIECE_BY_NEW)
        delete[] data_;
#else
        for (ExactPieceMapping& spare : exact_piece_spares) {
            if (spare.base == nullptr) {
                spare = map_;
                return;
            }
        }
        ExactPieceMapping& out = exact_piece_spares[exact_piece_next_out];
        exact_piece_next_out = (exact_piece_next_out + 1) % std::size(exact_piece_spares);
        (void)munmap(out.base, out.length);
        out = map_;
#endif
    }
    ExactPiece(const ExactPiece&) = delete;
    ExactPiece& operator=(const ExactPiece&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
#if !defined(EXACT_PIECE_BY_NEW)
    ExactPieceMapping map_;
#endif
};
