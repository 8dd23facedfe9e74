/*
 * Computes the simulated aircraft's position over time and turns each connection-module request
 * into a message result. Flight maps elapsed time to a position in one of three ways. SimModule
 * reads that position through Now, timed from when the module was built, and builds a version or
 * value answer text. AnswerWithAtom then stores the text in an AtomTable, so the message result is
 * the atom number. Settings can replace answers with fixed texts, error codes or no answer at all.
 * LocalAtomTable keeps counted atoms in 0xC000..0xFFFF.
 */
#include "sim_module.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "core/base/file_io.h"
#include "core/link/sim_link.h"

namespace sylvora::simstub {

namespace {

constexpr double kMinutesPerDegree = 60;  // one nautical mile per minute of arc
constexpr double kPi = 3.14159265358979323846;

// Writes each byte as two uppercase hex digits with no separator, so the text is twice count long;
// bytes 0x47, 0x00 give "4700".
std::string HexPairs(const uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace

Flight Flight::Fixed(Position at) {
    Flight f;
    f.positions_ = {at};
    return f;
}

Flight Flight::Line(Position from, Position to, double knots) {
    Flight f;
    f.kind_ = Kind::Line;
    f.positions_ = {from, to};
    f.knots_ = knots;
    return f;
}

Flight Flight::Path(std::vector<Position> positions, std::chrono::milliseconds interval) {
    Flight f;
    f.kind_ = Kind::Path;
    f.positions_ = std::move(positions);
    f.interval_ = interval;
    return f;
}

// A Fixed flight leaves the switch and returns its single position at the end.
Position Flight::At(std::chrono::steady_clock::duration elapsed) const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    switch (kind_) {
        case Kind::Fixed:
            break;
        case Kind::Line: {
            const Position& a = positions_[0];
            const Position& b = positions_[1];
            // Flat-earth distance: a degree of latitude is 60 miles, and a degree of longitude
            // shrinks by the cosine of the mean latitude. From (0,0) to (0,1) at 120 knots, after
            // 900 s the flight has flown 30 of 60 miles, so t is 0.5 and the position is (0,0.5).
            const double midLatitude = (a.Latitude + b.Latitude) / 2 * kPi / 180;
            const double north = (b.Latitude - a.Latitude) * kMinutesPerDegree;
            const double east =
                (b.Longitude - a.Longitude) * kMinutesPerDegree * std::cos(midLatitude);
            const double miles = std::hypot(north, east);
            const double flown = knots_ * seconds / 3600;
            // A zero-length line counts as arrived, which avoids a division by zero; capping t at
            // 1 keeps the aircraft at the end.
            const double t = miles > 0 ? std::min(1.0, flown / miles) : 1.0;
            return {a.Latitude + t * (b.Latitude - a.Latitude),
                    a.Longitude + t * (b.Longitude - a.Longitude)};
        }
        case Kind::Path: {
            // Whole intervals elapsed pick the index: 2500 ms at 1000 ms gives step 2.5 and index
            // 2. The index is capped at the last position.
            const double step = seconds * 1000 / static_cast<double>(interval_.count());
            const auto index = static_cast<std::size_t>(
                std::min(step, static_cast<double>(positions_.size() - 1)));
            return positions_[index];
        }
    }
    return positions_.front();
}

Position SimModule::Now() const {
    // Time counts from the module's construction, so a Line or Path starts when the module is
    // built, not at the first request.
    return settings_.flight.At(std::chrono::steady_clock::now() - start_);
}

std::string SimModule::VersionAnswer() const {
    if (settings_.versionText) {
        return *settings_.versionText;
    }
    char text[64];
    // Without a fixed text, the answer is the head, both numbers as eight hex digits each, then
    // the tail; the defaults give head + "0009000000000001" + tail.
    std::snprintf(text, sizeof text, "%s%08X%08X%s", kVersionHead,
                  static_cast<unsigned>(settings_.versionNumber),
                  static_cast<unsigned>(settings_.secondNumber), kVersionTail);
    return text;
}

std::string SimModule::ValueAnswer(uint32_t number, double raw) const {
    // A configured text for this number replaces the encoded value entirely.
    if (const auto it = settings_.valueTexts.find(number); it != settings_.valueTexts.end()) {
        return it->second;
    }
    std::vector<uint8_t> bytes;
    PutU32(bytes, number);
    // Sends the double's exact bit pattern rather than decimal text, so the client gets the value
    // without rounding.
    PutU64(bytes, std::bit_cast<uint64_t>(raw));
    return HexPairs(bytes.data(), bytes.size());
}

int64_t SimModule::AnswerWithAtom(const std::string& text) {
    // Text is cut to kSimMaxAtomName characters before it is added; an Add result of 0 means the
    // table refused it.
    const uint16_t atom = atoms_.Add(text.substr(0, kSimMaxAtomName));
    if (atom == 0) {
        return kErrorAtomTableFull;
    }
    // Atoms from LocalAtomTable are 0xC000 or above, so they come out negative: 0xC000 becomes
    // -16384.
    return static_cast<int16_t>(atom);  // sign-extended, for both kinds of request
}

std::optional<int64_t> SimModule::Answer(uint32_t wParam, uint32_t lParam) {
    // The no-answer setting comes before failures and before the check for foreign wParam values.
    switch (settings_.noAnswer) {
        case NoAnswer::Silent:
            return std::nullopt;
        case NoAnswer::Zero:
            return 0;
        case NoAnswer::Never:
            break;
    }
    const auto failure = [&](const std::string& key) -> std::optional<int64_t> {
        if (const auto it = settings_.failures.find(key); it != settings_.failures.end()) {
            return it->second;
        }
        return std::nullopt;
    };
    // A failure's code is the answer; kSilentFailure is none at all.
    const auto failed = [](std::optional<int64_t> code) -> std::optional<int64_t> {
        // This is only reached with a code present, so the dereference holds.
        return *code == kSilentFailure ? std::nullopt : code;
    };
    if (wParam == kSimVersionRequest) {
        // A failure set for the request itself takes precedence over "all".
        if (const auto code = failure("version") ? failure("version") : failure("all")) {
            return failed(code);
        }
        return AnswerWithAtom(VersionAnswer());
    }
    if (wParam != kSimValueRequest) {
        return 0;  // not a request of this module
    }
    const uint32_t number = lParam;
    // The key is the number's decimal text, the same form in which Parse stores --fail keys.
    if (const auto code =
            failure(std::to_string(number)) ? failure(std::to_string(number)) : failure("all")) {
        return failed(code);
    }
    const Position now = Now();
    if (number == kSimLatitudeNumber) {
        // Raw units are degrees / 360 times the units constant, so 90 degrees gives a quarter of
        // kSimLatitudeUnits.
        return AnswerWithAtom(ValueAnswer(number, now.Latitude / 360 * kSimLatitudeUnits));
    }
    if (number == kSimLongitudeNumber) {
        return AnswerWithAtom(ValueAnswer(number, now.Longitude / 360 * kSimLongitudeUnits));
    }
    // Other numbers are answered only when a text is given, and that text goes out exactly as
    // configured.
    if (settings_.valueTexts.count(number) != 0) {
        return AnswerWithAtom(settings_.valueTexts.at(number));
    }
    return kErrorUnknownValue;
}

uint16_t LocalAtomTable::Add(const std::string& text) {
    // Matching text, ignoring case, only raises the existing count, so repeated answers of the
    // same text share one atom even when the table is full.
    for (auto& [atom, entry] : atoms_) {
        if (entry.text.size() == text.size() &&
            std::equal(text.begin(), text.end(), entry.text.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            ++entry.count;  // atom names match regardless of case, as the system's do
            return atom;
        }
    }
    // 0x4000 is how many numbers 0xC000..0xFFFF hold; a full table or empty text yields 0.
    if (atoms_.size() >= 0x4000 || text.empty()) {
        return 0;
    }
    // Skips numbers still in use and wraps from 0xFFFF to 0xC000; the size check above ensures one
    // is free, so the loop ends.
    while (atoms_.count(next_) != 0) {
        next_ = next_ == 0xFFFF ? 0xC000 : static_cast<uint16_t>(next_ + 1);
    }
    const uint16_t atom = next_;
    atoms_[atom] = {text, 1};
    // Moves past the new atom, so a deleted number is not reused at once.
    next_ = next_ == 0xFFFF ? 0xC000 : static_cast<uint16_t>(next_ + 1);
    return atom;
}

std::string LocalAtomTable::Name(uint16_t atom) const {
    const auto it = atoms_.find(atom);
    return it == atoms_.end() ? std::string() : it->second.text;
}

void LocalAtomTable::Delete(uint16_t atom) {
    const auto it = atoms_.find(atom);
    // Each Add of a text needs a matching Delete before the atom is freed; unknown atoms are
    // ignored.
    if (it != atoms_.end() && --it->second.count == 0) {
        atoms_.erase(it);
    }
}

}  // namespace sylvora::simstub
