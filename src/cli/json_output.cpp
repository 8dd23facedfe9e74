#include "cli/json_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace sylvora::cli {

namespace {

std::string Dump(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void PrintJson(std::ostream& out, const Json& value) {
    out << Dump(value, 2) << '\n';
}

void PrintJsonLine(std::ostream& out, const Json& value) {
    out << Dump(value, -1) << std::endl;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

Json JsonFloat(float value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // Nine significant digits read back to the same float; the double read from them
    // prints without the noise of the float's binary expansion.
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

}  // namespace sylvora::cli
