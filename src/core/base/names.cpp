/*
 * Splits paths by the platform's delimiters, turns file names into tile digits and tile numbers,
 * compares names ignoring ASCII case, and escapes text for printing. FileNamePart, DirectoryPart
 * and JoinPath all rest on IsPathDelimiter and LastDelimiter, so a change there moves every split.
 * TileDigitsOf and TileNumberOf both read the digits of the file-name part only, so digits in
 * folder names never count. PrintableText walks the text once, keeping printable ASCII and
 * well-formed UTF-8 and escaping each other byte.
 */
#include "core/base/names.h"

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
    // Scans from the end and returns one past the delimiter, so substr of the result starts the
    // file name: "a/b.bmp" gives 2 and "b.bmp"; no delimiter gives 0 and the whole path.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) {
            return i;
        }
    }
    return 0;
}

// A drive colon ends a folder name but is no separator, so JoinPath("C:", "x") adds '\\' to give
// "C:\\x".
bool IsSeparatorChar(char c) {
    return IsPathDelimiter(c) && c != ':';
}

// ASCII only, so the result never depends on the locale.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string NameDigits(std::string_view name) {
    std::string digits;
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
    // An empty folder gives the name alone, with no leading separator.
    if (!path.empty() && !IsSeparatorChar(path.back())) {
        path.push_back(kPathSeparator);
    }
    path.append(name);
    return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The size check must come first, because the three-iterator std::equal reads b for as long as
    // a lasts.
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
    if (digits.size() > kTileDigitCount) {
        digits.resize(kTileDigitCount);
    }
    return digits;
}

int64_t TileNumberOf(std::string_view path, MessageSink& messages) {
    const std::string digits = NameDigits(FileNamePart(path));
    // Unlike TileDigitsOf, fewer or more than 15 digits are both refused here.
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

namespace {

// The length of the UTF-8 sequence of a printable character at text[at], or 0 when the
// byte there starts none (a stray or overlong byte, a cut sequence, a C1 control).
std::size_t PrintableSequenceLength(std::string_view text, std::size_t at) {
    // Past the end the lambda gives 0, which is outside every continuation range, so a cut
    // sequence gives 0.
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    const auto continuation = [&](std::size_t i, unsigned lo, unsigned hi) {
        return byte(i) >= lo && byte(i) <= hi;
    };
    // 0xC0 and 0xC1 (overlong) and 0xF5..0xFF fall through to 0; here only 0xC2 0x80..0x9F, the C1
    // controls, are refused.
    if (lead == 0xC2) {
        return continuation(1, 0xA0, 0xBF) ? 2 : 0;  // U+0080..U+009F are controls
    }
    if (lead >= 0xC3 && lead <= 0xDF) {
        return continuation(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        return continuation(1, lo, hi) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // 0xF0 needs 0x90 or more against overlong forms; 0xF4 stops at 0x8F, keeping code points
        // at or below U+10FFFF.
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, lo, hi) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += text[i++];
            continue;
        }
        // C0 controls and DEL skip the UTF-8 check; a refused sequence escapes only its lead byte,
        // and each following continuation byte then fails on its own and is escaped too.
        if (const std::size_t length = byte >= 0x80 ? PrintableSequenceLength(text, i) : 0) {
            shown.append(text.substr(i, length));
            i += length;
            continue;
        }
        shown += "\\x";
        // For example, ESC (0x1B) becomes the four characters \x1b, in lowercase hex.
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
        ++i;
    }
    return shown;
}

std::string PadTileNumber(int64_t tileNumber) {
    std::string text = std::to_string(tileNumber);
    if (text.size() < kTileDigitCount) {
        // Example: 42 gives "000000000000042"; -5 gives "0000000000000-5", zeros before the sign.
        text.insert(0, kTileDigitCount - text.size(), '0');
    }
    return text;
}

bool IsTileNumber(int64_t number) {
    // The largest 15-digit number, so PadTileNumber gives exactly 15 digits for each number
    // accepted here.
    return number >= 0 && number <= 999'999'999'999'999;
}

}  // namespace sylvora
