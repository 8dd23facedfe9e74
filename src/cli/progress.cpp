/*
 * Draws a batch's progress on stderr as one line redrawn in place. ProgressReporter receives
 * OnStart and OnTile from the batch and keeps the figures in a ProgressState. It redraws at most
 * every 100 ms, except that the last tile is always drawn. ProgressLine fits the line into the
 * terminal's width less one column. Draw pads with blanks over a longer earlier line, and Clear
 * wipes the line before a message and at Finish. PercentProgress is a simpler line of a phase and
 * a percentage.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "cli/cli.h"
#include "core/base/names.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace sylvora::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kMinBar = 10;
constexpr int kMaxBar = 40;

std::string Clock(double seconds) {
    // Rounded to the nearest second; 3725.4 s becomes 3725, "1:02:05". Hours are not wrapped at
    // 24.
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

}  // namespace

// 0 when stderr is no console or terminal; Columns then falls back to 80.
int TerminalColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 0;
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
#endif
}

std::string ProgressLine(const ProgressState& s, int columns) {
    // The last column is kept free; a width of 1 or less leaves no room.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    const std::string count = std::to_string(s.Done) + "/" + std::to_string(s.Total);
    const double fraction =
        s.Total ? static_cast<double>(s.Done) / static_cast<double>(s.Total) : 1.0;
    // Before any time has passed the rate is 0, so time left and rate are left out.
    const double rate = s.Seconds > 0 ? static_cast<double>(s.Done) / s.Seconds : 0.0;
    char text[64];
    std::vector<std::string> extras;  // in the order they are given up for room
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(fraction * 100));
    extras.emplace_back(text);
    if (rate > 0) {
        extras.push_back(Clock(static_cast<double>(s.Total - s.Done) / rate) + " left");
        std::snprintf(text, sizeof text, "%.0f/s", rate);
        extras.emplace_back(text);
    }
    extras.push_back(std::to_string(s.Written) + " written, " + std::to_string(s.Skipped) +
                     " skipped" + (s.Failed ? ", " + std::to_string(s.Failed) + " failed" : ""));

    // The figures that fit next to a bar of at least kMinBar, most important first.
    std::string figures = count;
    std::size_t kept = 0;
    for (; kept < extras.size(); ++kept) {
        // Three characters go to "[" and "] ", two to the gap before each figure. Extras stop at
        // the first one that does not fit, so later ones are dropped even if shorter. At 41
        // columns (room 40), "5/100" keeps "  5%" (24) and "0:00:19 left" (38), but "5/s" would
        // need 43.
        if (kMinBar + 3 + figures.size() + 2 + extras[kept].size() > room) {
            break;
        }
        figures += "  " + extras[kept];
    }
    if (kMinBar + 3 + figures.size() > room) {
        return figures.substr(0, room);  // too narrow for a bar: the figures, cut
    }
    // In that example the bar gets min(40, 40 - 25 - 3) = 12 characters.
    const int bar = std::min<int>(kMaxBar, static_cast<int>(room - figures.size() - 3));
    // Clamped so that Done above Total cannot overfill the bar.
    const int filled = std::clamp(static_cast<int>(bar * fraction), 0, bar);
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar - filled), '.');
    line.append("] ").append(figures);
    return line;
}

ProgressReporter::ProgressReporter(std::ostream& err, bool enabled, int columns)
    : err_(err), enabled_(enabled), columns_(columns) {}

int ProgressReporter::Columns() const {
    // With columns_ 0 the terminal is asked at each draw, so a resized window is followed.
    const int columns = columns_ > 0 ? columns_ : TerminalColumns();
    return columns > 0 ? columns : 80;
}

// The total is the count of names; progressMax is not used.
void ProgressReporter::OnStart(std::size_t /*progressMax*/, std::size_t names) {
    state_ = ProgressState{};
    state_.Total = names;
    start_ = std::chrono::steady_clock::now();
    lastDrawn_ = start_;
    if (enabled_) {
        Draw();
    }
}

void ProgressReporter::OnTile(const BatchTile& tile, const BatchCounts& counts) {
    // Done follows the tile's index rather than the number of calls.
    state_.Done = tile.Index + 1;
    state_.Written = counts.FilesCreated;
    state_.Skipped = counts.FilesSkipped;
    state_.Failed = counts.Unusable;
    const auto now = std::chrono::steady_clock::now();
    state_.Seconds = std::chrono::duration<double>(now - start_).count();
    if (!enabled_ || (state_.Done != state_.Total && now - lastDrawn_ < kRedrawInterval)) {
        return;
    }
    lastDrawn_ = now;
    Draw();
}

void ProgressReporter::ShowMessage(std::string_view text) {
    Clear();
    // The line is wiped first so the message starts at the left edge. The bar comes back only once
    // a run with tiles has started.
    err_ << PrintableText(text) << '\n';
    if (enabled_ && state_.Total > 0) {
        Draw();
    }
}

void ProgressReporter::Finish() {
    Clear();
}

void ProgressReporter::Draw() {
    const int columns = Columns();
    const std::string line = ProgressLine(state_, columns);
    // Blanks over what is left of a longer line drawn before, within the line's room.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    const std::size_t pad =
        std::min(drawn_, room) > line.size() ? std::min(drawn_, room) - line.size() : 0;
    err_ << '\r' << line << std::string(pad, ' ') << std::flush;
    // What is on screen now, for the next pad and for Clear.
    drawn_ = line.size() + pad;
}

void ProgressReporter::Clear() {
    if (drawn_ > 0) {
        err_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
        drawn_ = 0;
    }
}

void PercentProgress::SetProgress(int position) {
    if (enabled_) {
        // The position is taken out of 256: 128 shows 50%.
        err_ << '\r' << phase_ << ' ' << position * 100 / 256 << "% " << std::flush;
        shown_ = true;
    }
}

void PercentProgress::Finish() {
    if (shown_) {
        // Six covers the space, up to three digits, "%" and the trailing space.
        err_ << '\r' << std::string(phase_.size() + 6, ' ') << '\r' << std::flush;
    }
}

}  // namespace sylvora::cli
