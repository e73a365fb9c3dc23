// A rebuild as a format plans it and the packers carry it out. The format
// walks its original and hands out, one at a time, first the members (so
// that the packers can compare each with its file), then the steps that
// make the new archive: spans of the original copied as they stand, bytes
// of its own, members written from their files, and the -v line of each
// member. The format reads its original and nothing else; every file and
// every byte of the new archive is the packers'. Nothing is held per
// member: a plan is a cursor, so memory follows the folder, not the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A member of the original as the first walk meets it, kept by the packers
// for the comparison with its file.
struct RebuildMember {
    char name[16] = {};   // the name the unpacker creates, zero-ended
    uint32_t index = 0;   // its entry, where the format has a directory
    int64_t data = 0;     // where its stored or packed bytes begin
    int64_t stored = 0;   // bytes it takes in the original from `data`
    int64_t length = 0;   // bytes the unpacker writes for it
    int64_t end = 0;      // where its bytes end in the original
};

// A new member appended by the rebuild: its name and its file's length.
struct RebuildAdded {
    std::string name;
    int64_t length = 0;
};

// What the packers decided, for the format's writing walk: the names whose
// members are replaced, each with the length of its file, and the new
// members that follow the original's last.
struct RebuildChoices {
    std::map<std::string, int64_t, std::less<>> replaced;
    std::vector<RebuildAdded> added;
};

// The length of the file that replaces the members of `name`, or -1.
[[nodiscard]] inline int64_t rebuild_replacement(const RebuildChoices& c, const char* name) {
    if (c.replaced.empty()) {
        return -1;
    }
    const auto found = c.replaced.find(name);
    return found != c.replaced.end() ? found->second : -1;
}

enum class RebuildStepKind {
    COPY,    // bytes [from, to) of the original
    BYTES,   // `len` bytes at `bytes`, written as they are
    PATCH,   // `len` bytes at `bytes` written over the archive at `from`
    WRITE,   // member `name` from its file, `length` bytes: `bytes` open it
    LIST,    // the -v line of a member kept: `name`, `length`
    ADD,     // new member `from` of the choices' added, from its file, opened as new
};

struct RebuildStep {
    RebuildStepKind kind = RebuildStepKind::COPY;
    int64_t from = 0;
    int64_t to = 0;
    const uint8_t* bytes = nullptr;  // the plan's, until its next step
    size_t len = 0;
    const char* name = nullptr;      // the plan's, until its next step
    int64_t length = 0;
};
