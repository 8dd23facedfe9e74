// Tile digits, tile numbers, and the file-name and folder rules.
//
// A texture is named by 15 decimal digits (its tile number) and a season suffix,
// for example 021013210321021Su.bmp; its annotation file is the same digits
// followed by "an.agn" in the same folder. Paths use the platform's separators:
// '/' on POSIX; '\\', '/' and ':' (the drive colon) on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/report.h"

namespace sylvora {

inline constexpr std::string_view kAgnSuffix = "an.agn";
inline constexpr std::string_view kBmpSuffix = "Su.bmp";
inline constexpr std::size_t kTileDigitCount = 15;
inline constexpr std::string_view kMsgName2NumError = "error name2num";

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a character that ends a folder name in a path ('/' and, on Windows, '\\' and ':').
bool IsPathDelimiter(char c);

// The characters 0 to 9 of name, in order; everything else is dropped.
std::string NameDigits(std::string_view name);

// Everything after the last separator (or drive colon).
std::string FileNamePart(std::string_view path);

// The folder of a path without its trailing separator, except where the separator is
// the root itself: "/tiles/a.bmp" gives "/tiles", "/a.bmp" gives "/"; on Windows
// "C:\tiles\a.bmp" gives "C:\tiles" and "C:\a.bmp" gives "C:\".
std::string DirectoryPart(std::string_view path);

// folder + separator + name; no second separator when folder already ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);

// Name comparisons without regard to letter case (ASCII letters; other bytes must be
// equal), the same whatever locale the front end runs in.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view ending);

// NameDigits of the file-name part, cut to its first 15 characters.
std::string TileDigitsOf(std::string_view path);

// The tile number of a path's file name: exactly 15 digits read as a decimal number.
// Any other number of digits shows "error name2num" and gives 0.
int64_t TileNumberOf(std::string_view path, MessageSink& messages);

// A name or a path, or a text that holds one, made safe to print on a terminal or in a
// report line: control characters (C0, DEL and the C1 controls U+0080..U+009F) and bytes
// that are not UTF-8 become \xNN, as in EscapeControlBytes (the simulator's text), so a
// name can neither send the terminal a command nor start a line of its own; every other
// character, beyond ASCII too, stays as it is, so names in any language print unchanged.
std::string PrintableText(std::string_view text);

// The tile number as text, zero-filled on the left to 15 characters (a minus sign
// counts as a character; longer texts are returned unchanged).
std::string PadTileNumber(int64_t tileNumber);

// True for a number of at most 15 digits, not negative: one that PadTileNumber turns
// into the 15 digits of a tile's annotation file. Other numbers name no file of ours.
bool IsTileNumber(int64_t number);

}  // namespace sylvora
