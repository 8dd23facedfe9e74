// The woods detector file: a trained detector (tile/wood_detector.h) as a small text
// file, and the choice of detector that --detector and the settings' DetectorFile= name.
//
// Layout, UTF-8 text, lines ending in LF (a CR before it is taken as part of the end):
//
//   Sylvora wood detector 1
//   # comment lines start with '#'; empty lines are skipped
//   margin M
//   wood-mean R G B
//   wood-covariance RR RG RB GG GB BB
//   not-wood-mean R G B
//   not-wood-covariance RR RG RB GG GB BB
//   wood TEXTURE:X,Y,W,H        one line a patch, in the order trained
//   not-wood TEXTURE:X,Y,W,H
//
// The first line must be the header; each number line comes exactly once, in any order,
// with finite numbers and positive definite covariances; patches lie on the 256 x 256
// texture. Numbers are written in their shortest form that reads back to the same
// double, so a file read and written again is the same file, byte for byte, and gives
// the same verdicts on every system.
//
// Failures: a file that cannot be read throws SylvoraError naming it; one that is not a
// detector file or holds a bad line throws "FILE:LINE: PROBLEM" (a missing line:
// "FILE: no 'KEY' line"). Nothing is kept of a file that fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/tile/wood_detector.h"

namespace sylvora {

inline constexpr std::string_view kWoodDetectorHeader = "Sylvora wood detector 1";
// A detector file is a few kilobytes; anything above this is not one.
inline constexpr std::uintmax_t kMaxWoodDetectorFileBytes = 1024 * 1024;

// The words of --detector and DetectorFile= for the two choices without a file.
inline constexpr std::string_view kDetectorGrey = "grey";
inline constexpr std::string_view kDetectorColour = "colour";

std::string WoodModelText(const WoodModel& model);
WoodModel ParseWoodModelText(std::string_view text, const std::string& fileName);

WoodModel ReadWoodModelFile(const std::string& path);
// Writes the file whole or not at all (a temporary file renamed over the target).
void WriteWoodModelFile(const std::string& path, const WoodModel& model);

// The detector a choice names: null for "grey" or an empty choice (the grey rule), the
// built-in detector for "colour", else the trained detector of the file at that path
// (read; a bad file throws as ReadWoodModelFile does).
std::shared_ptr<const WoodDetector> DetectorFromChoice(const std::string& choice);

// A choice as the settings file keeps it, read from settingsPath: the two words as they
// stand, a relative file path taken from the settings file's folder.
std::string DetectorChoicePath(const std::string& choice, const std::string& settingsPath);

}  // namespace sylvora
