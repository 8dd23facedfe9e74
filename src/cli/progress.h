// The live progress line of a batch: drawn on stderr when it is a terminal, one line
// that is redrawn in place and never wider than the terminal (from 40 columns up the
// bar and the figures fit; below that the figures are cut), and nothing at all when
// stderr is not a terminal. A small hand-made line rather than a library: it needs a
// width, a carriage return and nothing else, which works alike in every terminal and
// in the Windows console.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/base/report.h"
#include "core/runs/batch.h"

namespace sylvora::cli {

// The width of the terminal that stderr is, 0 when it is none or cannot tell.
int TerminalColumns();

// A phase and its percentage on stderr, redrawn in place, while stderr is a terminal
// (enabled); nothing otherwise.
class PercentProgress final : public ProgressSink {
  public:
    PercentProgress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void SetPhase(std::string_view caption) override { phase_ = caption; }
    void SetProgress(int position) override;
    // Takes the line away.
    void Finish();

  private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    std::string phase_;
};

// The figures of a run so far.
struct ProgressState {
    std::size_t Done = 0;
    std::size_t Total = 0;
    uint32_t Written = 0;
    uint32_t Skipped = 0;  // annotated already or water only
    uint32_t Failed = 0;   // could not be used
    double Seconds = 0;
};

// One progress line of at most columns - 1 characters (the last column is left free,
// so that no terminal wraps it): a bar and "done/total", then, as far as they fit, the
// percentage, the time left, the rate and the counts.
std::string ProgressLine(const ProgressState& state, int columns);

// Draws the line as the run goes (at most ten times a second), and puts messages that
// come during the run on lines of their own above it.
class ProgressReporter final : public BatchObserver, public MessageSink {
  public:
    // columns: the terminal's width, or 0 to ask the terminal at each redraw; enabled
    // false draws nothing (stderr is no terminal, or --quiet) but still passes messages.
    ProgressReporter(std::ostream& err, bool enabled, int columns);

    void OnStart(std::size_t progressMax, std::size_t names) override;
    void OnTile(const BatchTile& tile, const BatchCounts& counts) override;
    void ShowMessage(std::string_view text) override;

    // Takes the line away, so that what follows starts on a clean line.
    void Finish();

  private:
    int Columns() const;
    void Draw();
    void Clear();

    std::ostream& err_;
    bool enabled_;
    int columns_;
    ProgressState state_;
    std::size_t drawn_ = 0;  // characters of the line on the screen
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace sylvora::cli
