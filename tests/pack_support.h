// Running the packers in scratch folders, and the archives they must make,
// spelled out byte by byte independently of the packers' own layout code.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

using Files = std::vector<std::pair<std::string, Bytes>>;

struct Packer {
    const char* what;
    std::string exe;
    std::string unpacker;
    Bytes (*expected)(const Files& files);  // the new archive the packer must make
};

// mdtpack and prspack.
const std::vector<Packer>& packers();

// A new MDT archive: per member 3 zero bytes, the name zero-filled to 13,
// the lengths, 8 zero bytes, the shortest coding.
Bytes expected_mdt(const Files& files);
// A new PRS archive: the header, one entry per member (the name split as
// given by `split`), each data record 3 zero bytes and the bytes.
Bytes expected_prs(const Files& files);

// An earlier archive of the packer's format, which a run may replace: a
// refused or failed run must leave it as it was.
Bytes earlier_archive(const Packer& p);

// Writes `files` into `dir`.
void write_files(const std::string& dir, const Files& files);

// Runs `exe ARGS...` in `cwd`.
RunResult run_in(const std::string& exe, const std::string& cwd,
                 const std::vector<std::string>& args, long file_size_limit = -1);

// Unpacks `archive_path` into a fresh folder `dir` with `unpacker` and gives
// back what it left there.
std::map<std::string, Bytes> unpack_into(const std::string& unpacker,
                                         const std::string& archive_path, const std::string& dir);
