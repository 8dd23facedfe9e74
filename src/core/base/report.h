// How the engine talks to whoever drives it (the window, the command line, a test).
//
// Core never shows anything itself. Long steps report their phase caption and a
// position through a ProgressSink and give the front end a chance to handle pending
// events; the short fixed texts that the user must see go through a MessageSink.
// Input/output failures that end a command are thrown as SylvoraError, whose text
// names the file and the cause and is meant to be shown as it stands.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

// The one exception type of the engine: a user-facing text, naming the file.
class SylvoraError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    // Caption of the processing panel ("Reading file", "Scanning image", ...).
    virtual void SetPhase(std::string_view /*caption*/) {}
    // Position of the row progress bar, 0..256.
    virtual void SetProgress(int /*position*/) {}
    // "Let pending events through": a window handles its messages here.
    virtual void ProcessEvents() {}
};

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // One of the program's short fixed texts; the window shows a message box.
    virtual void ShowMessage(std::string_view text) = 0;
};

// Sinks for callers that want no feedback.
class NullProgress final : public ProgressSink {};
class NullMessages final : public MessageSink {
  public:
    void ShowMessage(std::string_view) override {}
};

// Keeps the texts in order, for a caller that shows them later or all at once (a batch
// tile's messages until the tile is committed, a failure told on one line).
class CollectMessages final : public MessageSink {
  public:
    void ShowMessage(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

}  // namespace sylvora
