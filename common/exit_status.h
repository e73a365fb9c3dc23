#pragma once

// What each program returns to its caller.
enum ExitStatus : int {
    STATUS_OK = 0,           // the archive was walked to its end
    STATUS_INPUT_ERROR = 1,  // no path, archive not openable, bad PRS tag, no memory for the directory
    STATUS_WRITE_ERROR = 2,  // a member file could not be created, written or closed
};
