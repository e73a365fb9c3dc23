// The unpackers' messages, on standard error: the usage texts, and the
// Japanese ones as Shift-JIS (code page 932) bytes written as they are,
// never converted. Their listing lines are each program's own.
#pragma once

enum MessageId : int {
    MSG_USAGE_MDT,
    MSG_USAGE_PRS,
    MSG_CANNOT_OPEN,
    MSG_UNSUPPORTED_FORMAT,
    MSG_OUT_OF_MEMORY,
    MSG_WRITE_FAILED,
    MSG_COUNT_
};

// The catalogue text of a message, a printf format; only the usage texts
// take an argument (the program's invocation name).
[[nodiscard]] const char* message_text(MessageId id);

// Flushes standard output first, so that listing lines printed before a
// failure stand before its message where both streams reach one file.
// `program` is used by the usage texts only.
void emit_message(MessageId id, const char* program = nullptr);

// The loss of a listing line: MSG_WRITE_FAILED.
void report_lost_listing();
