// JSON output of the commands, in one place: every command that reports builds a JSON
// value and prints it here, so strings are escaped one way (nlohmann-json: quotes,
// backslashes and control characters escaped; text that is not UTF-8, such as a file
// name of bytes, shown with U+FFFD in place of the broken bytes).
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sylvora::cli {

// Keys stay in the order they were set.
using Json = nlohmann::ordered_json;

// The value, indented by two blanks, and a line end.
void PrintJson(std::ostream& out, const Json& value);
// The value on one line (one line per event, as sim --watch prints them).
void PrintJsonLine(std::ostream& out, const Json& value);

// Text of one byte per character (an annotation file's description) as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// A float as the shortest decimal that reads back to it, or null when not finite.
Json JsonFloat(float value);

}  // namespace sylvora::cli
