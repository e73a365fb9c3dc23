#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char SENTINEL[] = "SENTINEL";
constexpr char SENTINEL_TEXT[] = "must stay as it is\n";

[[noreturn]] void fail(const char* what, const std::string& name) {
    (void)std::fprintf(stderr, "fuzz property violated: %s: %s\n", what, name.c_str());
    std::abort();
}

bool write_whole(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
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

std::string read_whole(const std::string& path) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            s.append(buf, n);
        }
        (void)std::fclose(f);
    }
    return s;
}

template <typename F>
void for_each_entry(const std::string& dir, F f) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        fail("cannot list", dir);
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            f(name);
        }
    }
    closedir(d);
}

}  // namespace

const FuzzScratch& fuzz_scratch() {
    static const FuzzScratch s = [] {
        FuzzScratch made;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/unpack-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp", pattern);
        }
        made.root = pattern;
        made.archive = made.root + "/ARCHIVE";
        made.cwd = made.root + "/cwd";
        made.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (made.home < 0 || mkdir(made.cwd.c_str(), 0700) != 0 ||
            !write_whole(made.root + "/" + SENTINEL, SENTINEL_TEXT, sizeof SENTINEL_TEXT - 1)) {
            fail("cannot set up", made.root);
        }
        return made;
    }();
    return s;
}

IoBuffers fuzz_prepare(const uint8_t* data, size_t size) {
    const FuzzScratch& s = fuzz_scratch();
    for_each_entry(s.cwd, [&](const std::string& name) {
        if (unlink((s.cwd + "/" + name).c_str()) != 0) {
            fail("cannot remove", name);
        }
    });
    if (!write_whole(s.archive, data, size)) {
        fail("cannot write the archive", s.archive);
    }
    if (chdir(s.cwd.c_str()) != 0) {
        fail("cannot enter", s.cwd);
    }
    // Mostly small buffers, so that short inputs still cross buffer
    // boundaries; the sizes vary with the input to move those boundaries.
    static uint8_t in[4096];
    static uint8_t out[4096];
    const size_t in_cap = (size & 8) != 0 ? sizeof in : 2 + (size % 61);
    const size_t out_cap = (size & 16) != 0 ? sizeof out : 1 + (size % 37);
    return IoBuffers{in, in_cap, out, out_cap};
}

void fuzz_check(int status, const std::map<std::string, int64_t>& allowed) {
    const FuzzScratch& s = fuzz_scratch();
    // Back where the fuzzer keeps its corpus and artifacts.
    if (fchdir(s.home) != 0) {
        fail("cannot return from", s.cwd);
    }
    if (status < 0 || status > 2) {
        fail("status out of range", std::to_string(status));
    }
    for_each_entry(s.cwd, [&](const std::string& name) {
        struct stat st {};
        if (lstat((s.cwd + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fail("not a plain file", name);
        }
        const auto it = allowed.find(name);
        if (it == allowed.end()) {
            fail("no member of that name", name);
        }
        if (st.st_size > it->second) {
            fail("longer than the member's length", name);
        }
    });
    int beside = 0;
    for_each_entry(s.root, [&](const std::string& name) {
        if (name != "cwd" && name != "ARCHIVE" && name != SENTINEL) {
            fail("created beside the working directory", name);
        }
        ++beside;
    });
    if (beside != 3 || read_whole(s.root + "/" + SENTINEL) != SENTINEL_TEXT) {
        fail("changed beside the working directory", s.root);
    }
}

// Standard output goes nowhere while fuzzing; the scratch directory is made
// before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        (void)std::fflush(stdout);
        dup2(null, 1);
        close(null);
    }
    (void)fuzz_scratch();
    return 0;
}
