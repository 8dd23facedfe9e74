/*
 * Path and tile-name helpers. Paths are split at platform delimiters: '/' everywhere, and on
 * Windows also '\' and the drive colon. A tile number is the digits found in a file name, which
 * must number exactly kTileDigitCount, and PadTileNumber turns a number back into text of that
 * width.
 */
#include "core/names.h"

#include <algorithm>

namespace sylvora {

bool IsPathDelimiter(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

namespace {

// 1-based position of the last delimiter, 0 when there is none.
std::size_t LastDelimiter(std::string_view path) {
    // The result is 1-based, so substr(i) starts just past the delimiter and 0 means the whole
    // path is a file name.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) {
            return i;
        }
    }
    return 0;
}

bool IsSeparatorChar(char c) {
    // A drive colon ends a directory but is not a separator, so it is never dropped or treated as
    // one.
    return IsPathDelimiter(c) && c != ':';
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string NameDigits(std::string_view name) {
    std::string digits;
    // Digits are taken from anywhere in the name: "a12b3" gives "123".
    for (char c : name) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    return digits;
}

std::string FileNamePart(std::string_view path) {
    return std::string(path.substr(LastDelimiter(path)));
}

std::string DirectoryPart(std::string_view path) {
    std::size_t i = LastDelimiter(path);
    // Drop the separator itself unless it is the root of the path or of a drive.
    if (i > 1 && IsSeparatorChar(path[i - 1]) && !IsPathDelimiter(path[i - 2])) {
        --i;
    }
    return std::string(path.substr(0, i));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder gives the name alone; a folder ending in a drive colon gets kPathSeparator
    // added.
    if (!path.empty() && !IsSeparatorChar(path.back())) {
        path.push_back(kPathSeparator);
    }
    path.append(name);
    return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first so std::equal cannot read past b. Only ASCII letters are
    // folded.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           EqualsIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

std::string TileDigitsOf(std::string_view path) {
    std::string digits = NameDigits(FileNamePart(path));
    // Unlike TileNumberOf, extra digits here are cut off rather than refused.
    if (digits.size() > kTileDigitCount) {
        digits.resize(kTileDigitCount);
    }
    return digits;
}

int64_t TileNumberOf(std::string_view path, MessageSink& messages) {
    const std::string digits = NameDigits(FileNamePart(path));
    // Too few or too many digits are both refused, and 0 is returned after the message.
    if (digits.size() != kTileDigitCount) {
        messages.ShowMessage(kMsgName2NumError);
        return 0;
    }
    int64_t number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');  // 15 digits always fit in 64 bits
    }
    return number;
}

std::string PadTileNumber(int64_t tileNumber) {
    std::string text = std::to_string(tileNumber);
    // A number longer than kTileDigitCount is left as it is, not cut.
    if (text.size() < kTileDigitCount) {
        text.insert(0, kTileDigitCount - text.size(), '0');
    }
    return text;
}

}  // namespace sylvora
