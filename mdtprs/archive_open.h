// An archive opened for its members' data (test, extract): its format
// proved by a survey where it is a file, or given by --format; from a pipe
// (surveyed only once read) PRS is told by its tag and MDT, which has none,
// must be given.
#pragma once

#include <string>

#include "archive/archive_model.h"
#include "archive/name_ledger.h"
#include "io/archive_reader.h"
#include "mdtprs/options.h"

struct OpenArchive {
    ArchiveReader reader;
    ArchiveSurvey survey;   // where `surveyed`
    bool surveyed = false;
    ArchiveFormat format = ArchiveFormat::UNKNOWN;
    NameLedger names;       // counting where asked for and an MDT file (test)
};

// Opens `path`, standing at offset 0 afterwards. False, reported, where it
// cannot be opened or is not an archive of a format mdtprs can take. The
// format check keeps nothing per member; with `count_names`, an MDT file's
// names are counted into `a.names` besides (a fixed table), for a test's
// duplicates.
[[nodiscard]] bool open_archive(const std::string& path, const MdtprsOptions& o, uint8_t* buf,
                                size_t cap, OpenArchive& a, bool count_names = false);
