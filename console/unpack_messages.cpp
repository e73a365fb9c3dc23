#include "console/unpack_messages.h"

#include <cstdio>

namespace {

// Shift-JIS bytes, spelled out so that no source encoding or compiler
// execution charset can alter them.
constexpr const char* CATALOGUE[MSG_COUNT_] = {
    // MSG_USAGE_MDT
    "Usage: %s [Archive .MDT/.PAR file]\n",
    // MSG_USAGE_PRS (a space stands before the line end)
    "Usage: %s [.PRS file] \n",
    // MSG_CANNOT_OPEN: "the file cannot be opened"
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1.\n",
    // MSG_UNSUPPORTED_FORMAT: "unsupported file format"
    "\x96\xa2\x91\xce\x89\x9e\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x8c\x60"
    "\x8e\xae\x82\xc5\x82\xb7.\n",
    // MSG_OUT_OF_MEMORY: "not enough memory"
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2"
    "\x82\xdc\x82\xb7.\n",
    // MSG_WRITE_FAILED: "writing failed"
    "\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd.\n",
};

}  // namespace

const char* message_text(MessageId id) {
    return CATALOGUE[id];
}

void emit_message(MessageId id, const char* program) {
    // A console that cannot take the message leaves nothing to report it
    // on; the exit status still tells.
    (void)std::fflush(stdout);
    if (id == MSG_USAGE_MDT || id == MSG_USAGE_PRS) {
        (void)std::fprintf(stderr, CATALOGUE[id], program != nullptr ? program : "");
    } else {
        (void)std::fputs(CATALOGUE[id], stderr);
    }
}

void report_lost_listing() {
    emit_message(MSG_WRITE_FAILED);
}
