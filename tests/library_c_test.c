/* The public header as a C99 program sees it: a few calls over a PRS
 * archive, 0 where each answers as it should. */
#include "include/mdtprs/mdtprs.h"

#include <string.h>

int c_header_use(const char* path);

static int count_member(void* ctx, const void* data, size_t len) {
    (void)data;
    *(size_t*)ctx += len;
    return 1;
}

int c_header_use(const char* path) {
    mdtprs_archive* h = mdtprs_new();
    mdtprs_info info;
    mdtprs_member m;
    size_t bytes = 0;
    int wrong = 0;
    if (h == NULL || strcmp(mdtprs_version(), "1.0.0") != 0) {
        return 1;
    }
    if (mdtprs_open_path(h, path, MDTPRS_FORMAT_UNKNOWN, MDTPRS_OPEN_DATA) != MDTPRS_OK ||
        mdtprs_get_info(h, &info) != MDTPRS_OK || info.format != MDTPRS_FORMAT_PRS) {
        wrong = 2;
    } else {
        while (mdtprs_next_member(h, &m) == MDTPRS_OK) {
            if (mdtprs_read_data(h, count_member, &bytes, NULL) != MDTPRS_OK) {
                wrong = 3;
            }
        }
        if (bytes == 0 || mdtprs_error_code(h) != MDTPRS_E_NONE) {
            wrong = 4;
        }
    }
    if (mdtprs_close(h) != MDTPRS_OK) {
        wrong = 5;
    }
    mdtprs_free(h);
    return wrong;
}
