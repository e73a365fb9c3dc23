// The size of a surveyed archive: a regular file's from the system; a
// pipe's by reading on to its end (its walk has passed the members anyway).
#pragma once

#include <cstdint>

#include "io/archive_reader.h"

[[nodiscard]] inline int64_t survey_size(ArchiveReader& r) {
    if (r.seekable) {
        const int64_t size = r.source.read_at != nullptr ? r.source.size : platform_file_size(r.fd);
        if (size >= 0) {
            return size;
        }
    }
    while (reader_fill(r) > 0) {
        reader_consume(r, reader_available(r));
    }
    return reader_position(r);
}
