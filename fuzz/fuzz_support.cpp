/*
 * Gives the fuzz targets a private scratch directory and judges what an extraction leaves in it. A
 * run goes through fuzz_prepare, then the code under test, then fuzz_check: the first changes into
 * the working directory and the last changes back, so they must come in that order. One static
 * FuzzScratch holds the paths and the starting directory's descriptor for the life of the process.
 * A sentinel file beside the working directory helps to show whether a write escaped it.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char SENTINEL[] = "SENTINEL";
// Written to disk without its terminating zero, so that the bytes read back compare equal to this
// literal.
constexpr char SENTINEL_TEXT[] = "must stay as it is\n";

}  // namespace

void fuzz_fail(const char* what, const std::string& name) {
    (void)std::fprintf(stderr, "fuzz property violated: %s%s%s\n", what, name.empty() ? "" : ": ",
                       name.c_str());
    std::abort();
}

bool fuzz_write_file(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it took. With size 0
        // the loop is skipped and an empty file is left, which is how an empty input becomes an
        // archive.
        const ssize_t n = write(fd, p, size);
        if (n <= 0) {
            close(fd);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

std::string fuzz_read_file(const std::string& path) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            s.append(buf, n);
        }
        (void)std::fclose(f);
    }
    return s;
}

std::vector<std::string> fuzz_names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        fuzz_fail("cannot list", dir);
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

const FuzzScratch& fuzz_scratch() {
    static const FuzzScratch s = [] {
        FuzzScratch made;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/unpack-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            fuzz_fail("mkdtemp", pattern);
        }
        made.root = pattern;
        made.archive = made.root + "/ARCHIVE";
        made.cwd = made.root + "/cwd";
        // Held as a descriptor so that fchdir can return here after a run has changed the working
        // directory.
        made.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (made.home < 0 || mkdir(made.cwd.c_str(), 0700) != 0 ||
            !fuzz_write_file(made.root + "/" + SENTINEL, SENTINEL_TEXT, sizeof SENTINEL_TEXT - 1)) {
            fuzz_fail("cannot set up", made.root);
        }
        return made;
    }();
    return s;
}

IoBuffers fuzz_prepare(const uint8_t* data, size_t size) {
    const FuzzScratch& s = fuzz_scratch();
    for (const std::string& name : fuzz_names_in(s.cwd)) {
        if (unlink((s.cwd + "/" + name).c_str()) != 0) {
            fuzz_fail("cannot remove", name);
        }
    }
    if (!fuzz_write_file(s.archive, data, size)) {
        fuzz_fail("cannot write the archive", s.archive);
    }
    if (chdir(s.cwd.c_str()) != 0) {
        fuzz_fail("cannot enter", s.cwd);
    }
    // Mostly small buffers, so that short inputs still cross buffer
    // boundaries; the sizes vary with the input to move those boundaries.
    static uint8_t in[4096];
    static uint8_t out[4096];
    // Input capacity is 2 to 62 or 4096, output capacity 1 to 37 or 4096. For size 100 neither bit
    // is set, giving 2 + 39 = 41 and 1 + 26 = 27.
    const size_t in_cap = (size & 8) != 0 ? sizeof in : 2 + (size % 61);
    const size_t out_cap = (size & 16) != 0 ? sizeof out : 1 + (size % 37);
    return IoBuffers{in, in_cap, out, out_cap};
}

void fuzz_check(int status, const std::map<std::string, int64_t>& allowed) {
    const FuzzScratch& s = fuzz_scratch();
    // Back where the fuzzer keeps its corpus and artifacts.
    if (fchdir(s.home) != 0) {
        fuzz_fail("cannot return from", s.cwd);
    }
    if (status < 0 || status > 2) {
        fuzz_fail("status out of range", std::to_string(status));
    }
    for (const std::string& name : fuzz_names_in(s.cwd)) {
        struct stat st {};
        // lstat judges a symbolic link itself, not its target, so a link to a plain file fails
        // too.
        if (lstat((s.cwd + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fuzz_fail("not a plain file", name);
        }
        const auto it = allowed.find(name);
        if (it == allowed.end()) {
            fuzz_fail("no member of that name", name);
        }
        if (st.st_size > it->second) {
            fuzz_fail("longer than the member's length", name);
        }
    }
    int beside = 0;
    for (const std::string& name : fuzz_names_in(s.root)) {
        if (name != "cwd" && name != "ARCHIVE" && name != SENTINEL) {
            fuzz_fail("created beside the working directory", name);
        }
        ++beside;
    }
    // Other names have aborted above, so a count of 3 means that all three expected entries are
    // still there.
    if (beside != 3 || fuzz_read_file(s.root + "/" + SENTINEL) != SENTINEL_TEXT) {
        fuzz_fail("changed beside the working directory", s.root);
    }
}

// Standard output goes nowhere while fuzzing; the scratch directory is made
// before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Text already buffered is flushed before the switch, or it would end up in /dev/null.
    if (null >= 0) {
        (void)std::fflush(stdout);
        dup2(null, 1);
        close(null);
    }
    (void)fuzz_scratch();
    return 0;
}
