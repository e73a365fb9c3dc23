// What a handle of the C API holds: the archive open, its survey, the
// walk of its members, the folder extraction writes into, and the last
// error. Everything a call needs lives here, so that two handles never
// meet.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "archive/archive_model.h"
#include "archive/identify.h"
#include "archive/member_pull.h"
#include "archive/name_ledger.h"
#include "include/mdtprs/mdtprs.h"
#include "io/archive_reader.h"
#include "system/platform.h"

// The API's formats and the core's, one for one.
inline ArchiveFormat core_format(mdtprs_format f) {
    switch (f) {
    case MDTPRS_FORMAT_MDT:
        return ArchiveFormat::MDT;
    case MDTPRS_FORMAT_PRS:
        return ArchiveFormat::PRS;
    case MDTPRS_FORMAT_UNKNOWN:
        break;
    }
    return ArchiveFormat::UNKNOWN;
}

inline mdtprs_format api_format(ArchiveFormat f) {
    switch (f) {
    case ArchiveFormat::MDT:
        return MDTPRS_FORMAT_MDT;
    case ArchiveFormat::PRS:
        return MDTPRS_FORMAT_PRS;
    case ArchiveFormat::UNKNOWN:
        break;
    }
    return MDTPRS_FORMAT_UNKNOWN;
}

// A buffer of its own per handle, never touched before it is used.
struct HandleBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* start = nullptr;  // aligned, in `bytes`
    size_t cap = 0;
};

struct LastError {
    mdtprs_error code = MDTPRS_E_NONE;
    std::string text;
    std::string path;
    bool has_path = false;
    int64_t member = -1;
    std::string member_name;
    int system = 0;
};

// The member the data walk stands at, and the name's forms it hands out.
struct WalkMember {
    SurveyMember m;
    std::string reading;   // its UTF-8 reading, where `read`
    bool read = false;
    mdtprs_member c{};
};

struct mdtprs_archive {
    LastError error;
    std::atomic<bool> cancelled{false};
    mdtprs_progress_fn progress = nullptr;
    void* progress_ctx = nullptr;

    // The archive open.
    bool open = false;
    std::string name;      // its path, or the caller's name for its bytes
    unsigned how = 0;
    ArchiveFormat hint = ArchiveFormat::UNKNOWN;
    ArchiveReader reader;
    ArchiveSurvey survey;
    bool surveyed = false;
    ArchiveFormat format = ArchiveFormat::UNKNOWN;
    NameLedger names;
    std::string note;
    mdtprs_read_fn read = nullptr;
    bool read_failed = false;  // the caller's read said -1
    void* read_ctx = nullptr;

    // The data walk.
    bool walking = false;
    bool walk_begun = false;    // a pipe is walked once
    bool into_files = false;    // the walk is an extraction's
    bool walk_ended = false;
    bool member_ready = false;  // next_member gave one whose data is unread
    MemberPull pull;
    LatestOfName latest;
    WalkMember at;

    // Extraction's folder, held while later calls name it again.
    FolderHandle folder;
    std::string folder_path;
    bool folder_open = false;

    HandleBuffer survey_buffer;  // a survey's run of headers
    HandleBuffer in;             // the archive read for its data
    HandleBuffer big_in;         // the same where the data is only counted or handed on
    HandleBuffer out;            // a member's file written
};
