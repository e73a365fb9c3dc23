// The Windows side of the test support: scratch directories, running a
// program with CreateProcess, and file names in code page 932.
#include <cctype>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>

#include "tests/test_support.h"

namespace fs = std::filesystem;

// The extern declaration in the header gives this const external linkage; without it the other
// test files could not link to it. Being false, it makes SKIP_WITHOUT_POSIX_FIXTURES skip the
// test.
const bool POSIX_FIXTURES = false;

namespace {

constexpr UINT SHIFT_JIS = 932;

// Converts in two calls: the first, with no buffer, returns the length needed and the second fills
// the string. The size is passed explicitly, so no terminating NUL is counted. Empty input returns
// early because the API treats a length of 0 as an error.
std::wstring widen(const std::string& bytes, UINT code_page) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(code_page, 0, bytes.data(), size,
                                                              nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
}

// The reverse of widen, with the same two calls. The last two null arguments mean that a character
// the code page lacks is replaced without any report.
std::string narrow(const std::wstring& wide, UINT code_page) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    std::string bytes(static_cast<size_t>(WideCharToMultiByte(code_page, 0, wide.data(), size,
                                                              nullptr, 0, nullptr, nullptr)),
                      '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), size, bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    // Backslashes alone need no quoting, as they are literal unless a quote follows them. An empty
    // argument must be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        // Backslashes are held back until the next character shows whether they must be doubled.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more added to escape the quote: one backslash
        // and a quote become three backslashes and a quote. Before any other character the run is
        // copied unchanged.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    // A trailing run stands before the closing quote, so it is doubled; otherwise its last
    // backslash would escape that quote and the argument would run on into the next.
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// A path rooted on the current drive ("/work/...", as the build names its
// programs) keeps its meaning in a child that runs on another drive. Whole
// paths are the tests' own (their names spelled in Shift-JIS, as
// everywhere in the tests); any other argument is text.
std::wstring argument(const std::string& arg) {
    if (!arg.empty() && arg[0] == '/') {
        return fs::absolute(native_path(arg)).wstring();
    }
    // "C:\x" and "C:/x" count as paths, "C:x" does not. The cast is needed because isalpha is
    // undefined for negative values, which Shift-JIS bytes can be as plain char.
    const bool drive = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) != 0 &&
                       arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
    if (drive) {
        return native_path(arg).wstring();
    }
    return widen(arg, CP_ACP);  // the system's own conversion, as for any command line
}

HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

fs::path native_path(const std::string& bytes) {
    // Converting before the path is parsed matters: the second byte of a Shift-JIS character can
    // be 0x5C, which would otherwise be taken for a backslash separator.
    return fs::path(widen(bytes, SHIFT_JIS));
}

std::string name_bytes(const fs::path& name) {
    return narrow(name.wstring(), SHIFT_JIS);
}

bool make_symlink(const std::string&, const std::string&) {
    return false;  // needs a privilege that tests cannot count on
}

bool make_hard_link(const std::string& target, const std::string& link) {
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's parameters.
    return CreateHardLinkW(native_path(link).c_str(), native_path(target).c_str(), nullptr) != 0;
}

bool make_fifo(const std::string&) {
    return false;
}

bool make_null_device(const std::string&) {
    return false;
}

// `allocated` is left as it was, so callers must check the result before reading it, as
// write_long_input does.
bool write_sparse_file(const std::string&, const std::vector<std::pair<int64_t, Bytes>>&,
                       int64_t&) {
    return false;  // NTFS keeps holes only when asked with a control call
}

bool have_dev_full() {
    return false;
}

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> serial{0};
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path dir = base / ("unpack-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(serial++));
        std::error_code ec;
        // create_directory returns false without an error when the directory already exists, for
        // example left by an earlier process with the same id; the loop then tries the next
        // serial. A real error aborts, since no test can go on without its directory.
        if (fs::create_directory(dir, ec)) {
            path_ = name_bytes(dir);
            return;
        }
        if (ec) {
            std::abort();
        }
    }
}

// Output goes straight to the two capture files, so only standard input needs a pipe, and it can
// be fed from this thread without a deadlock over unread output.
RunResult run_program(const std::string& exe, const std::vector<std::string>& argv,
                      const RunOptions& options) {
    ScratchDir capture;
    const HANDLE out = inheritable_file(native_path(capture.file("out")).wstring(), GENERIC_WRITE,
                                        CREATE_ALWAYS);
    const HANDLE err = inheritable_file(native_path(capture.file("err")).wstring(), GENERIC_WRITE,
                                        CREATE_ALWAYS);
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE feed = nullptr;
    if (options.stdin_bytes) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        CloseHandle(in);
        if (CreatePipe(&in, &feed, &inherit, 0) == 0) {
            return {};
        }
        // CreatePipe made both ends inheritable. If the child held a copy of the write end, it
        // would never see the end of its input.
        SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    }
    std::wstring command;
    for (const std::string& a : argv) {
        command += (command.empty() ? L"" : L" ") + quoted(argument(a));
    }
    // Passed apart from the command line, so the program started is `exe` whatever argv[0] says.
    const std::wstring application = argument(exe);
    const std::wstring cwd = options.cwd.empty() ? L"" : native_path(options.cwd).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // These copies must be closed once the child has its own: with no read end left here, writing
    // to a child that has exited fails instead of blocking.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    RunResult r;
    if (started == 0) {
        if (feed != nullptr) {
            CloseHandle(feed);
        }
        return r;
    }
    if (feed != nullptr) {
        const Bytes& data = *options.stdin_bytes;
        size_t done = 0;
        DWORD n = 0;
        // A failed write means the program stopped reading, which is not an error here. Closing
        // `feed` afterwards gives the child its end of input.
        while (done < data.size() &&
               WriteFile(feed, data.data() + done, static_cast<DWORD>(data.size() - done), &n,
                         nullptr) != 0) {
            done += n;
        }
        CloseHandle(feed);
    }
    // The capture files are read only after the process has ended, when its output is complete.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    r.status = static_cast<int>(code);
    take_output(r, capture.file("out"), capture.file("err"));
    return r;
}

int redirect_stream(int stream, const std::string& file) {
    const int saved = _dup(stream);
    // Without _O_BINARY the file opens in the C runtime's default mode, normally text, so "\n" is
    // written as CR LF, the line end from_text_stream expects here.
    const int fd = _wopen(native_path(file).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC,
                          _S_IREAD | _S_IWRITE);
    _dup2(fd, stream);
    _close(fd);
    return saved;
}

void restore_stream(int stream, int saved) {
    // The duplicate is closed once it is back in place, so each `saved` can be restored just once.
    _dup2(saved, stream);
    _close(saved);
}

RunResult with_fifo_writer(const std::string&, const Bytes&, const std::function<RunResult()>&) {
    ADD_FAILURE() << "no FIFOs here: the test should have been skipped";
    // `fn` is not called, so the status stays at its initial -1.
    return {};
}
