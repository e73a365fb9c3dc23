/* A program built against the installed libmdtprs: says the library's
   version, then lists an archive (examples/sample.mdt unless one is named):
   its format and members, a line each. Built with CMake (find_package(mdtprs),
   CMakeLists.txt) or with make and pkg-config (Makefile). */
#include <mdtprs/mdtprs.h>

#include <stdio.h>

static void print_member(void* ctx, const mdtprs_member* m) {
    int* failed = (int*)ctx;
    /* The name's UTF-8 reading where it has one, else its bytes as they are. */
    const char* name = m->utf8 != NULL ? m->utf8 : (const char*)m->name;
    int len = (int)(m->utf8 != NULL ? m->utf8_len : m->name_len);
    if (printf("%u %.*s %ld\n", (unsigned)m->index, len, name, (long)m->unpacked) < 0) {
        *failed = 1;
    }
}

int main(int argc, char** argv) {
    const char* archive = argc > 1 ? argv[1] : "sample.mdt";
    if (printf("libmdtprs %s\n", mdtprs_version()) < 0) {
        return 2;
    }
    mdtprs_archive* h = mdtprs_new();
    if (h == NULL) {
        (void)fprintf(stderr, "list-members: not enough memory\n");
        return 2;
    }
    int status = 0;
    int failed = 0;
    mdtprs_info info;
    if (mdtprs_open_path(h, archive, MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_LISTING) != MDTPRS_OK ||
        mdtprs_get_info(h, &info) != MDTPRS_OK) {
        (void)fprintf(stderr, "list-members: %s: %s\n", archive, mdtprs_error_text(h));
        status = 1;
    } else {
        (void)printf("%s: %s, %u members\n", archive,
                     info.format == MDTPRS_FORMAT_MDT ? "mdt" : "prs", (unsigned)info.member_count);
        if (mdtprs_list(h, print_member, &failed) != MDTPRS_OK) {
            (void)fprintf(stderr, "list-members: %s: %s\n", archive, mdtprs_error_text(h));
            status = 1;
        }
    }
    mdtprs_free(h);
    if (fflush(stdout) != 0 || failed) {
        return 2;
    }
    return status;
}
