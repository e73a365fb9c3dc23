/* libmdtprs: MDT/PAR and PRS archives from C and C++. The one public header;
   it compiles as C99 and as C++17. */
#ifndef MDTPRS_MDTPRS_H
#define MDTPRS_MDTPRS_H

/* The shared library exports only what is marked; a static build and
   Windows (where the library is built static) mark nothing. */
#if defined(MDTPRS_STATIC) || defined(_WIN32)
#define MDTPRS_API
#elif defined(__GNUC__)
#define MDTPRS_API __attribute__((visibility("default")))
#else
#define MDTPRS_API
#endif

/* The project's version, kept equal to CMake's project() version (a test
   compares them). */
#define MDTPRS_VERSION_MAJOR 1
#define MDTPRS_VERSION_MINOR 0
#define MDTPRS_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* "MAJOR.MINOR.PATCH" of the library linked, which may be newer than the
   header a program was built with. */
MDTPRS_API const char* mdtprs_version(void);

#ifdef __cplusplus
}
#endif

#endif
