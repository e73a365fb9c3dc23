#include "mdtprs/progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "mdtprs/messages.h"
#include "system/platform.h"

namespace {

constexpr int64_t SHOWN_FROM = int64_t{64} << 20;
constexpr int64_t LOOK_EVERY = int64_t{1} << 20;  // bytes between looks at the clock
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

struct Line {
    bool on = false;
    bool drawn = false;
    bool lost = false;  // a drawing that did not reach standard error
    int64_t total = 0;
    int64_t next_look = 0;
    Clock::time_point start;
    Clock::time_point last;
};
Line g_line;

void mebibytes(char* out, size_t n, double bytes) {
    (void)std::snprintf(out, n, "%.1f MiB", bytes / (1024.0 * 1024.0));
}

// What takes the line away; a signal that ends the run writes it too.
constexpr const char* ERASE = "\r\033[K";
constexpr int STDERR_DESCRIPTOR = 2;

void draw(int64_t done) {
    messages_flush();  // the messages said so far stand above the line
    const double seconds = std::chrono::duration<double>(Clock::now() - g_line.start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char have[32];
    char all[32];
    char per[32];
    mebibytes(have, sizeof have, static_cast<double>(done));
    mebibytes(all, sizeof all, static_cast<double>(g_line.total));
    mebibytes(per, sizeof per, rate);
    const double left = rate > 0 ? static_cast<double>(g_line.total - done) / rate : 0;
    const long secs = std::lround(left);
    const int n = std::fprintf(stderr, "\r%s of %s, %s/s, %ld:%02ld left\033[K", have, all, per,
                               secs / 60, secs % 60);
    if (n < 0 || std::fflush(stderr) != 0) {
        g_line.lost = true;
    }
    g_line.drawn = true;
    platform_write_on_signals(STDERR_DESCRIPTOR, ERASE);
}

}  // namespace

void progress_begin(Progress mode, int64_t total) {
    g_line = Line{};
    g_line.on = mode == Progress::ON ||
                (mode == Progress::AUTO && total > SHOWN_FROM && platform_stderr_is_terminal());
    g_line.total = total;
    g_line.start = Clock::now();
    g_line.last = g_line.start - REDRAW_EVERY;  // the first look draws
}

void progress_update(int64_t done) {
    if (!g_line.on || done < g_line.next_look) {
        return;
    }
    g_line.next_look = done + LOOK_EVERY;
    const Clock::time_point now = Clock::now();
    if (now - g_line.last >= REDRAW_EVERY) {
        g_line.last = now;
        draw(done);
    }
}

void progress_clear() {
    if (g_line.drawn) {
        if (std::fputs(ERASE, stderr) == EOF) {
            g_line.lost = true;
        }
        // After the erase: a signal between the two erases twice, harmlessly.
        platform_write_on_signals(STDERR_DESCRIPTOR, nullptr);
        g_line.drawn = false;
    }
}

bool progress_end() {
    progress_clear();
    g_line.on = false;
    return !g_line.lost;
}
