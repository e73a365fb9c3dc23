#pragma once

// The base of every type that owns what must be closed or freed once (a
// descriptor, an output file): such a thing is never copied.
struct NoCopy {
    NoCopy() = default;
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};
