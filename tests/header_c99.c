/* The public header as a C99 program sees it (built -std=c99
   -pedantic-errors, warnings as errors), linked with the library and run:
   the version macros must be the project's and mdtprs_version() must say
   them. */
#include <mdtprs/mdtprs.h>

#include <stdio.h>
#include <string.h>

#if MDTPRS_VERSION_MAJOR != EXPECTED_MAJOR || MDTPRS_VERSION_MINOR != EXPECTED_MINOR || \
    MDTPRS_VERSION_PATCH != EXPECTED_PATCH
#error "mdtprs.h's version macros differ from the project's version"
#endif

int main(void) {
    const char* version = mdtprs_version();
    if (version == NULL || strcmp(version, EXPECTED_VERSION) != 0) {
        printf("mdtprs_version() says %s, the project is %s\n", version ? version : "(null)",
               EXPECTED_VERSION);
        return 1;
    }
    printf("%s\n", version);
    return 0;
}
