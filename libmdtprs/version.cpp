/*
 * Joins the header's three version numbers into one dotted string at compile time.
 */
#include "include/mdtprs/mdtprs.h"

#define MDTPRS_TEXT(x) #x
// The extra step expands the version macros before # quotes them.
#define MDTPRS_NUMBER(x) MDTPRS_TEXT(x)

const char* mdtprs_version(void) {
    return MDTPRS_NUMBER(MDTPRS_VERSION_MAJOR) "." MDTPRS_NUMBER(MDTPRS_VERSION_MINOR) "." MDTPRS_NUMBER(
        MDTPRS_VERSION_PATCH);
}
