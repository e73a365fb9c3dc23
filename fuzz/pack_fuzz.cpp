/*
 * Drives one input through unpack, an optional edit of the unpacked files, rebuild and, for an
 * accepted rebuild of an edited folder, a second unpack. The in-memory Folder map is the
 * reference: the edit changes it and the file on disk alike, and the second unpack is compared
 * with it. Both unpacks run inside the folder that receives the files, and the process returns to
 * its starting directory after each.
 */
#include "fuzz/pack_fuzz.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Folder = std::map<std::string, std::string>;

Folder read_folder(const std::string& dir) {
    Folder f;
    for (const std::string& name : fuzz_names_in(dir)) {
        f[name] = fuzz_read_file(dir + "/" + name);
    }
    return f;
}

void empty_folder(const std::string& dir) {
    for (const std::string& name : fuzz_names_in(dir)) {
        (void)unlink((dir + "/" + name).c_str());
    }
}

}  // namespace

void fuzz_rebuild(const uint8_t* data, size_t size, UnpackFn unpack, RebuildFn rebuild) {
    const IoBuffers io = fuzz_prepare(data, size);  // enters the working folder
    const FuzzScratch& s = fuzz_scratch();
    const int unpacked = unpack(s.archive.c_str(), io);
    if (fchdir(s.home) != 0) {
        fuzz_fail("cannot return");
    }
    Folder folder = read_folder(s.cwd);
    // Half the inputs edit one file (which one, from the input): it then
    // differs from its member in bytes and length.
    const bool edit = (size & 1) != 0 && !folder.empty();
    if (edit) {
        auto it = folder.begin();
        // An odd size is at least 1, so data[0] and data[size - 1] exist, and the folder is not
        // empty here, so the remainder is defined. With data[0] at 200 and 3 files, 200 % 3 = 2
        // picks the third name in sorted order.
        std::advance(it, static_cast<long>(data[0] % folder.size()));
        std::string& bytes = it->second;
        std::reverse(bytes.begin(), bytes.end());
        // Reversing can leave the bytes as they were, as with an empty or palindromic file; the
        // added byte makes the length differ regardless.
        bytes.push_back(static_cast<char>(data[size - 1]));
        if (!fuzz_write_file(s.cwd + "/" + it->first, bytes.data(), bytes.size())) {
            fuzz_fail("cannot write a file");
        }
    }
    const std::string rebuilt = s.root + "/REBUILT";
    PackOptions o;
    o.original = s.archive.c_str();
    o.archive = rebuilt.c_str();
    o.folder = s.cwd.c_str();
    const int status = rebuild(o);
    struct stat st {};
    if (status == 1) {
        if (lstat(rebuilt.c_str(), &st) == 0) {
            fuzz_fail("refused, but an archive was written");
        }
    } else if (status != 0) {
        fuzz_fail("status other than 0 or 1");
    } else if (!edit) {
        if (fuzz_read_file(rebuilt) != fuzz_read_file(s.archive)) {
            fuzz_fail("an unchanged folder did not rebuild its original byte for byte");
        }
    } else if (unpacked == 0) {
        // What the edited folder holds is what the rebuilt archive unpacks to.
        const std::string again = s.root + "/again";
        (void)mkdir(again.c_str(), 0700);
        empty_folder(again);
        if (chdir(again.c_str()) != 0) {
            fuzz_fail("cannot enter");
        }
        const int status_again = unpack(rebuilt.c_str(), io);
        if (fchdir(s.home) != 0) {
            fuzz_fail("cannot return");
        }
        // Map equality covers names and bytes, so a missing, extra or altered file fails.
        if (status_again != 0 || read_folder(again) != folder) {
            fuzz_fail("the rebuilt archive does not unpack to the edited folder");
        }
        empty_folder(again);
    }
    (void)unlink(rebuilt.c_str());
    // Nothing else is left beside the working folder (no temporary file).
    for (const std::string& name : fuzz_names_in(s.root)) {
        // The again folder is emptied but not removed, so later runs find it here.
        if (name != "cwd" && name != "again" && name != "ARCHIVE" && name != "SENTINEL") {
            fuzz_fail("a file left beside the archive");
        }
    }
}
