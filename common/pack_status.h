#pragma once

// What each packer returns to its caller.
enum PackStatus : int {
    PACK_OK = 0,
    PACK_REFUSED = 1,       // usage, names, inputs, limits, an original that cannot be rebuilt
    PACK_WRITE_FAILED = 2,  // the archive could not be written, synced or renamed
};
