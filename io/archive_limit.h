#pragma once

#include <cstdint>

// Offsets and lengths in both formats are signed 32-bit: a packer never
// writes an archive whose members end past 2^31 - 1. Every packer path
// and every rebuild plan asks here.
constexpr int64_t ARCHIVE_LIMIT = INT32_MAX;

[[nodiscard]] constexpr bool archive_fits(int64_t end) {
    return end <= ARCHIVE_LIMIT;
}
