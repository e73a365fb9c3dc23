/*
 * Opens an operand on a shared library handle and words its refusals. The error functions read the
 * handle's last error, so they must be called before the handle is used for the next archive.
 */
#include "mdtprs/operand.h"

#include <new>

#include "mdtprs/messages.h"

// Throws rather than hold null, so get() on a constructed handle never returns null.
ArchiveHandle::ArchiveHandle() : h_(mdtprs_new()) {
    if (h_ == nullptr) {
        throw std::bad_alloc();
    }
}

ArchiveHandle::~ArchiveHandle() {
    mdtprs_free(h_);
}

namespace {

// Maps each use to the library's open flags; EXTRACT leaves the switch for the last return, the
// only set with MDTPRS_OPEN_FILES.
unsigned open_how(OperandUse use) {
    switch (use) {
    case OperandUse::IDENTIFY:
        return MDTPRS_OPEN_LISTING | MDTPRS_OPEN_NO_DUPLICATES;
    case OperandUse::LIST:
        return MDTPRS_OPEN_LISTING;
    case OperandUse::TEST:
        return MDTPRS_OPEN_DATA;
    case OperandUse::CAT:
        return MDTPRS_OPEN_DATA | MDTPRS_OPEN_NO_DUPLICATES;
    case OperandUse::EXTRACT:
        break;
    }
    return MDTPRS_OPEN_DATA | MDTPRS_OPEN_NO_DUPLICATES | MDTPRS_OPEN_FILES;
}

}  // namespace

bool open_operand(const ArchiveHandle& a, const std::string& path, mdtprs_format format,
                  OperandUse use, mdtprs_info& info) {
    mdtprs_archive* h = a.get();
    // A format asked for is ignored by IDENTIFY, which has to find it from the contents.
    const mdtprs_format hint = use == OperandUse::IDENTIFY ? MDTPRS_FORMAT_UNKNOWN : format;
    // "-": standard input (a file named so is ./-).
    const mdtprs_status s =
        path == "-" ? mdtprs_open_stdin(h, "-", hint, open_how(use))
                    : mdtprs_open_path(h, path.c_str(), hint, open_how(use));
    (void)mdtprs_get_info(h, &info);
    if (s == MDTPRS_OK) {
        return true;
    }
    // identify tells the rest in its row.
    if (use != OperandUse::IDENTIFY || mdtprs_error_code(h) == MDTPRS_E_NO_MEMORY) {
        say_archive_error(a, path);
    }
    return false;
}

namespace {

// Shared by the JSON reason and the standard error line, so the two read alike.
const char* const MDT_FROM_PIPE =
    "not a file: an MDT archive cannot be told from a pipe (--format=mdt takes it as one)";

}  // namespace

std::string archive_error_reason(const ArchiveHandle& a) {
    mdtprs_archive* h = a.get();
    if (mdtprs_error_code(h) == MDTPRS_E_MDT_FROM_PIPE) {
        return MDT_FROM_PIPE;
    }
    const char* member = mdtprs_error_member_name(h);
    const std::string text = mdtprs_error_text(h);
    // A member's name goes in front only where the error has a non-empty one; the archive's path
    // is left to the caller.
    return member != nullptr && *member != '\0' ? std::string(member) + ": " + text : text;
}

void say_archive_error(const ArchiveHandle& a, const std::string& path) {
    mdtprs_archive* h = a.get();
    switch (mdtprs_error_code(h)) {
    case MDTPRS_E_MDT_FROM_PIPE:
        say_error(path, "", MDT_FROM_PIPE);
        return;
    case MDTPRS_E_FOLDER:
    case MDTPRS_E_FOLDER_LINK:
        // These errors concern a folder, so the line begins with the path the library reports, not
        // the archive's.
        say_error(mdtprs_error_path(h), "", mdtprs_error_text(h));
        return;
    default:
        break;
    }
    const char* member = mdtprs_error_member_name(h);
    // say_error takes a std::string, which must not be built from null; an empty member leaves
    // that field out of the line.
    say_error(path, member != nullptr ? member : "", mdtprs_error_text(h));
}
