// Figures and texts that more than one of the window's source files use
// (main_window.cpp and the main_window_*.cpp beside it).
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <string>
#include <string_view>

namespace sylvora::window {

// The processing panel's height while idle and while a batch runs.
inline constexpr int kProcessPanelIdleHeight = 33;
inline constexpr int kProcessPanelRunHeight = 56;

inline constexpr int kFlashIntervalMs = 1000;

// The window's caption; the open texture's name follows it in the title.
inline constexpr const char* kWindowCaption = "Sylvora";

// The status bar's panels are this wide, or as wide as their text needs.
inline constexpr int kStatusPanelWidth = 100;

// The filter of the texture dialogs ("&Open bmp", "Run Batch Process").
inline constexpr const char* kBmpFilter = "bmp files|*.bmp";

inline QString FromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStd(const QString& text) {
    return text.toUtf8().toStdString();
}

// A file or folder the window hands to the engine: absolute, with the system's own
// separators. Qt writes "/" everywhere while the engine joins names with the system's
// separator, so on Windows a path would otherwise reach the user as "C:/x/y\z".
inline std::string ToEnginePath(const QString& path) {
    return ToStd(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

}  // namespace sylvora::window
