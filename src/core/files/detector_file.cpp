/*
 * Writes a wood detector model as text and reads it back, and turns a detector setting into a
 * detector or a file path. WoodModelText emits the header line, comment lines, the five keyed
 * model lines in a fixed order and one line per training patch. ParseWoodModelText walks the text
 * line by line, skipping blanks and comments, and requires each model key exactly once and
 * positive definite covariances. Every error is a SylvoraError prefixed with the file name and,
 * where known, the line. Reading and writing go through ReadWholeFile with a size cap and
 * WriteFileAtomically.
 */
#include "core/files/detector_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"

namespace sylvora {

namespace {

// Each of the five model keys must appear on exactly one line; the two patch keys may appear on
// any number of lines.
constexpr std::string_view kKeyMargin = "margin";
constexpr std::string_view kKeyWoodMean = "wood-mean";
constexpr std::string_view kKeyWoodCovariance = "wood-covariance";
constexpr std::string_view kKeyOtherMean = "not-wood-mean";
constexpr std::string_view kKeyOtherCovariance = "not-wood-covariance";
constexpr std::string_view kKeyWoodPatch = "wood";
constexpr std::string_view kKeyOtherPatch = "not-wood";

constexpr std::string_view kNotADetector = "not a wood detector file (it should start with \"";
constexpr std::string_view kNotPositive = "the covariance is not positive definite";

// Messages take the form "file:line: what", with line counted from 1.
std::string LineError(const std::string& fileName, std::size_t line, std::string_view what) {
    return fileName + ":" + std::to_string(line) + ": " + std::string(what);
}

// to_chars with no format gives the shortest text that from_chars reads back to the same double,
// so a written model parses back to equal values.
std::string NumberText(double v) {
    std::array<char, 64> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? std::string(text.data(), end) : std::string("nan");
}

// Strips spaces and tabs from both ends and carriage returns from the end only, so lines ending in
// CR LF compare equal to the bare key or header.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The numbers of a line after its key: exactly N finite ones, else nothing.
template <std::size_t N>
std::optional<std::array<double, N>> Numbers(std::string_view rest) {
    // Tokens are runs of characters other than space and tab. For N = 3, "1 2 3" passes, "1 2"
    // fails after the loop and "1 2 3 4" fails on the fourth token.
    std::array<double, N> out{};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ' || rest[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') {
            ++j;
        }
        // Checked before parsing, so a surplus token is refused even if it is not a number.
        if (count == N) {
            return std::nullopt;
        }
        const char* end = rest.data() + j;
        double v = 0;
        const auto [ptr, ec] = std::from_chars(rest.data() + i, end, v);
        // The whole token must be consumed, so "1.5x" fails; "inf" and "nan" parse but are refused
        // as not finite.
        if (ec != std::errc() || ptr != end || !std::isfinite(v)) {
            return std::nullopt;
        }
        out[count++] = v;
        i = j;
    }
    if (count != N) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string WoodModelText(const WoodModel& m) {
    std::string out(kWoodDetectorHeader);
    out +=
        "\n# A colour (red, green, blue 0..255) is wood when ln p(colour | wood) - ln p(colour |\n"
        "# not wood) > margin, each a Gaussian; covariances list rr rg rb gg gb bb.\n";
    const auto line = [&](std::string_view key, std::span<const double> values) {
        out += key;
        for (const double v : values) {
            out += ' ';
            out += NumberText(v);
        }
        out += '\n';
    };
    // The margin is a single double, passed as a one-element span so it shares the line writer.
    line(kKeyMargin, std::span<const double>(&m.Margin, 1));
    line(kKeyWoodMean, m.Wood.Mean);
    line(kKeyWoodCovariance, m.Wood.Covariance);
    line(kKeyOtherMean, m.Other.Mean);
    line(kKeyOtherCovariance, m.Other.Covariance);
    out += "# The patches it was trained on: TEXTURE:X,Y,W,H in texels from the top left.\n";
    for (const WoodPatch& p : m.Patches) {
        out += p.Wood ? kKeyWoodPatch : kKeyOtherPatch;
        out += ' ';
        out += WoodPatchText(p);
        out += '\n';
    }
    return out;
}

WoodModel ParseWoodModelText(std::string_view text, const std::string& fileName) {
    WoodModel m;
    std::map<std::string_view, std::size_t> seen;  // key -> its line
    std::size_t lineNumber = 0;
    bool first = true;
    while (!text.empty() || first) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (first) {
            first = false;
            // Only the first line is compared with the header, after trimming.
            if (line != kWoodDetectorHeader) {
                throw SylvoraError(LineError(
                    fileName, lineNumber,
                    std::string(kNotADetector) + std::string(kWoodDetectorHeader) + "\")"));
            }
            continue;
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // A line without space or tab is all key with an empty rest, which then fails the number
        // count.
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, space);
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view() : Trimmed(line.substr(space));
        const auto fail = [&](std::string_view what) {
            return SylvoraError(LineError(fileName, lineNumber, what));
        };
        // Patch errors are rethrown with file and line added; patches keep their file order.
        if (key == kKeyWoodPatch || key == kKeyOtherPatch) {
            try {
                m.Patches.push_back(ParseWoodPatch(rest, key == kKeyWoodPatch));
            } catch (const SylvoraError& e) {
                throw fail(e.what());
            }
            continue;
        }
        const bool known = key == kKeyMargin || key == kKeyWoodMean || key == kKeyWoodCovariance ||
                           key == kKeyOtherMean || key == kKeyOtherCovariance;
        if (!known) {
            throw fail("unknown line '" + std::string(line.substr(0, 60)) + "'");
        }
        // The map stores the line of the first occurrence so the duplicate error can cite it.
        if (const auto [it, added] = seen.emplace(key, lineNumber); !added) {
            throw fail("a second '" + std::string(key) + "' line (the first is line " +
                       std::to_string(it->second) + ")");
        }
        // Used only in the error text: keys ending in "mean" take three numbers, the covariances
        // six.
        const std::string count = key == kKeyMargin       ? "1 number"
                                  : key.ends_with("mean") ? "3 numbers"
                                                          : "6 numbers";
        const auto wrong = [&] {
            return fail("'" + std::string(key) + "' takes " + count + " (got '" +
                        std::string(rest.substr(0, 60)) + "')");
        };
        if (key == kKeyMargin) {
            const auto v = Numbers<1>(rest);
            if (!v) {
                throw wrong();
            }
            m.Margin = (*v)[0];
        } else if (key == kKeyWoodMean || key == kKeyOtherMean) {
            const auto v = Numbers<3>(rest);
            if (!v) {
                throw wrong();
            }
            (key == kKeyWoodMean ? m.Wood : m.Other).Mean = *v;
        } else {
            const auto v = Numbers<6>(rest);
            if (!v) {
                throw wrong();
            }
            // A covariance is checked before it is stored, so a refused file leaves no partial
            // model with the caller.
            if (!PositiveDefinite(*v)) {
                throw fail(kNotPositive);
            }
            (key == kKeyWoodCovariance ? m.Wood : m.Other).Covariance = *v;
        }
    }
    // Missing keys are found only after the whole text is read, so this error carries no line
    // number.
    for (const std::string_view key :
         {kKeyMargin, kKeyWoodMean, kKeyWoodCovariance, kKeyOtherMean, kKeyOtherCovariance}) {
        if (!seen.contains(key)) {
            throw SylvoraError(fileName + ": no '" + std::string(key) + "' line");
        }
    }
    return m;
}

// The bytes are viewed as characters without conversion; the path doubles as the file name in
// messages.
WoodModel ReadWoodModelFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path, kMaxWoodDetectorFileBytes);
    return ParseWoodModelText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

void WriteWoodModelFile(const std::string& path, const WoodModel& model) {
    const std::string text = WoodModelText(model);
    WriteFileAtomically(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// An empty choice or the grey choice yields no detector (nullptr). The colour choice yields the
// built-in one. Any other text is read as a model file path, and read or parse errors propagate.
std::shared_ptr<const WoodDetector> DetectorFromChoice(const std::string& choice) {
    if (choice.empty() || choice == kDetectorGrey) {
        return nullptr;
    }
    if (choice == kDetectorColour) {
        return WoodDetector::BuiltIn();
    }
    return WoodDetector::Trained(ReadWoodModelFile(choice));
}

// The special choices and absolute paths pass unchanged. A relative path is joined to the folder
// of settingsPath, so a choice saved with the settings resolves beside them.
std::string DetectorChoicePath(const std::string& choice, const std::string& settingsPath) {
    if (choice.empty() || choice == kDetectorGrey || choice == kDetectorColour ||
        PathFromUtf8(choice).is_absolute()) {
        return choice;
    }
    return JoinPath(DirectoryPart(settingsPath), choice);
}

}  // namespace sylvora
