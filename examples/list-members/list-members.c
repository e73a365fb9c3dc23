/* A program built against the installed libmdtprs: says the library's
   version and lists an archive (examples/sample.mdt unless one is named).
   Built with CMake (find_package(mdtprs), CMakeLists.txt) or with make and
   pkg-config (Makefile). */
#include <mdtprs/mdtprs.h>

#include <stdio.h>

int main(int argc, char** argv) {
    const char* archive = argc > 1 ? argv[1] : "sample.mdt";
    if (printf("libmdtprs %s\n", mdtprs_version()) < 0) {
        return 2;
    }
    /* ---- The archive: open `archive` through the API here and print
       "ARCHIVE: N members", closing the handle on every path and returning
       1 with the handle's error text on standard error if it fails. ---- */
    (void)archive;
    return fflush(stdout) == 0 ? 0 : 2;
}
