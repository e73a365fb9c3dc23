// create_floor MANIFEST BLOB
//
// The least the file system costs for an archive's output: creates the
// member files named in MANIFEST (one "NAME SIZE" per line) in the current
// directory with their bytes, taken in order from BLOB, which is read into
// memory whole first. Each file costs one open, one write and one close,
// nothing else; bench/run times it beside the unpackers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: create_floor MANIFEST BLOB\n");
        return 2;
    }
    std::ifstream manifest(argv[1]);
    std::vector<char> blob;
    const int in = open(argv[2], O_RDONLY | O_CLOEXEC);
    const off_t blob_size = in >= 0 ? lseek(in, 0, SEEK_END) : -1;
    blob.resize(blob_size > 0 ? static_cast<size_t>(blob_size) : 0);
    if (blob_size < 0 || pread(in, blob.data(), blob.size(), 0) != blob_size) {
        (void)std::fprintf(stderr, "create_floor: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string name;
    size_t size = 0;
    size_t at = 0;
    while (manifest >> name >> size) {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || at + size > blob.size() ||
            write(fd, blob.data() + at, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
            (void)std::fprintf(stderr, "create_floor: %s failed\n", name.c_str());
            return 1;
        }
        at += size;
    }
    return 0;
}
