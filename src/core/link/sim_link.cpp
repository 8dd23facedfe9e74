/*
 * Client side of the simulator link, built on an abstract transport. Each request clears the
 * previous request's state, connects once, checks the deadline, sends one message and turns the
 * reply into a code or an atom's answer text. For a value, that text is then decoded into bytes;
 * for the version, it is cut into fields. StartCommand and SetDeadline choose between a sliding
 * deadline and a fixed one, and Answered moves a sliding deadline on whenever anything comes back.
 */
#include "core/link/sim_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/file_io.h"
#include "core/base/report.h"

namespace sylvora {

namespace {

// Value of one hexadecimal digit in either case; -1 for any other character, which callers treat
// as the end of the digits or as an error.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// One number field of the version answer: 1 to 8 hex digits, nothing else.
uint32_t ParseVersionField(std::string_view field, std::string_view text) {
    uint32_t value = 0;
    // An empty field counts as malformed, so a text too short to reach a field throws instead of
    // giving 0. A field has at most 8 digits, so value * 16 cannot overflow 32 bits.
    bool valid = !field.empty();
    for (char c : field) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (!valid) {
        throw SylvoraError("The simulator's version answer \"" + EscapeControlBytes(text) +
                           "\" has '" + EscapeControlBytes(field) +
                           "' where a hexadecimal number belongs");
    }
    return value;
}

double TakeDouble(const std::string& bytes) {
    // The caller must already have checked that bytes holds kSimSkippedBytes + 8 bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + kSimSkippedBytes;
    const uint64_t bits = GetU64(p);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t TakeInt32(const std::string& bytes) {
    // The caller must already have checked that bytes holds kSimSkippedBytes + 4 bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + kSimSkippedBytes;
    return static_cast<int32_t>(GetU32(p));
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash itself is doubled so that a literal "\x1b" in the text cannot be mistaken
        // for an escaped byte.
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string DecodeHexPairs(std::string_view text) {
    std::string bytes;
    // A trailing odd digit is dropped: "0A1" gives the single byte 0x0A.
    for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < kSimMaxAtomName; i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

SimVersion ParseSimVersion(std::string_view text) {
    SimVersion version;
    // Example: "ABCDE0001000200000003xyz" gives Head "ABCDE", VersionNumber 0x00010002,
    // SecondNumber 3 and Tail "xyz". The std::min calls keep substr from throwing on short texts.
    version.Head = std::string(text.substr(0, 5));
    version.VersionNumber =
        ParseVersionField(text.substr(std::min<std::size_t>(5, text.size()), 8), text);
    version.SecondNumber =
        ParseVersionField(text.substr(std::min<std::size_t>(13, text.size()), 8), text);
    if (text.size() > 21) {
        version.Tail = std::string(text.substr(21));
    }
    return version;
}

void SimLink::StartCommand() {
    const SimClock::time_point now = now_();
    // Example: started at t, the deadline is t+5s and the command end is t+15s. An answer at t+12s
    // moves the deadline to min(t+17s, t+15s) = t+15s.
    commandEnd_ = now + kSimCommandMostTime;
    deadline_ = now + kSimCommandTimeLimit;
    sliding_ = true;
}

void SimLink::SetDeadline(SimClock::time_point deadline) {
    deadline_ = deadline;
    // With sliding_ false, Answered leaves this deadline where it is.
    commandEnd_ = kSimNoDeadline;
    sliding_ = false;
}

void SimLink::BeginRequest() {
    problem_.clear();
    lastAnswer_.clear();
    // The transport reads the deadline it holds, so it has to be refreshed before every exchange.
    transport_.SetDeadline(deadline_);
}

void SimLink::Answered() {
    if (!sliding_) {
        return;
    }
    deadline_ = std::min(now_() + kSimCommandTimeLimit, commandEnd_);
    transport_.SetDeadline(deadline_);
}

bool SimLink::TimeLeft() {
    // The interrupt is checked first, so an interrupted request reports kSimInterrupted even if
    // time remains.
    if (transport_.Interrupted()) {
        problem_ = kSimInterrupted;
        return false;
    }
    if (now_() < deadline_) {
        return true;
    }
    problem_ = kSimTimeRanOut;
    return false;
}

int SimLink::Failed(int code) {
    // An earlier reason, such as kSimTimeRanOut from TimeLeft, is kept rather than overwritten.
    if (problem_.empty()) {
        problem_ =
            transport_.Interrupted() ? std::string(kSimInterrupted) : transport_.LastProblem();
    }
    return code;
}

bool SimLink::ConnectToSimulator() {
    // A held connection returns at once, without checking the deadline. If only one part was
    // found, both are looked up again next time.
    if (connection_.SimMessage != 0 && connection_.SimWindow != 0) {
        return true;
    }
    problem_.clear();
    transport_.SetDeadline(deadline_);
    if (!TimeLeft()) {
        return false;  // not looked up: a later command looks again
    }
    connection_.SimMessage = transport_.RegisterMessageName(kSimMessageName);
    connection_.SimWindow = transport_.FindWindowOfClass(kSimWindowClass);
    if (connection_.SimMessage != 0 && connection_.SimWindow != 0) {
        // A successful lookup counts as an answer and moves a sliding deadline on.
        Answered();
        return true;
    }
    Failed(kSimNoAnswer);
    return false;
}

bool SimLink::TakeAtomText(uint16_t atom, std::string& text) {
    text = transport_.ReadGlobalAtomName(atom);
    // An unreadable name leaves the atom undeleted.
    if (text.empty()) {
        return false;
    }
    Answered();
    if (text.size() > kSimMaxAtomName) {
        text.resize(kSimMaxAtomName);
    }
    // Deleted even when the command's time has run out: the transport skips what it
    // has no time for, and a window-message transport never waits here.
    transport_.DeleteGlobalAtom(atom);
    return true;
}

int SimLink::TakeAnswer(int32_t reply, std::string& text) {
    if (reply > 0) {
        // The module's own error code goes back as it is and leaves problem_ empty.
        return reply;
    }
    if (reply == 0) {
        return Failed(kSimNoAnswer);
    }
    Answered();
    if (!TimeLeft()) {
        return kSimNoAnswer;
    }
    if (!TakeAtomText(static_cast<uint16_t>(reply), text)) {
        // An exchange that broke down is no answer; a name that is not there is.
        return transport_.LastProblem().empty() ? kSimUnreadableAnswer : Failed(kSimNoAnswer);
    }
    // lastAnswer_ is set only when the text was read.
    lastAnswer_ = text;
    return kSimOk;
}

int SimLink::RequestValue(uint16_t number, uint8_t kind, SimValue& value) {
    BeginRequest();
    if (!ConnectToSimulator()) {
        return kSimNoAnswer;
    }
    if (!TimeLeft()) {
        return kSimNoAnswer;
    }
    // The value number is passed zero-extended as lParam.
    const int64_t reply = transport_.SendRequest(connection_.SimWindow, connection_.SimMessage,
                                                 kSimValueRequest, number);
    std::string text;
    // Only the low 16 bits of the result matter, read as signed. For example, 0xFFF0 is the atom
    // reply -16.
    if (const int code = TakeAnswer(static_cast<int16_t>(static_cast<uint16_t>(reply)), text);
        code != kSimOk) {
        return code;
    }
    const std::string bytes = DecodeHexPairs(text);
    // Kinds 6 and above succeed without writing value.
    if (kind > static_cast<uint8_t>(SimValueKind::Integer2)) {
        return kSimOk;
    }
    const auto valueKind = static_cast<SimValueKind>(kind);
    const bool wide = valueKind == SimValueKind::Real || valueKind == SimValueKind::Boolean;
    // A short answer would leave bytes of the value undefined; it is refused rather
    // than read as a number nobody sent.
    if (bytes.size() < kSimSkippedBytes + (wide ? 8 : 4)) {
        return kSimUnreadableAnswer;
    }
    switch (valueKind) {
        case SimValueKind::Real:
            value = TakeDouble(bytes);
            break;
        case SimValueKind::Boolean:
            value = TakeDouble(bytes) != 0;
            break;
        case SimValueKind::HexText:
        case SimValueKind::HexText2: {
            char hex[16];
            // The 16-byte buffer holds the 8 digits of any 32-bit value: 255 gives "00FF" and -1
            // gives "FFFFFFFF".
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(TakeInt32(bytes)));
            value = std::string(hex);
            break;
        }
        case SimValueKind::Integer:
        case SimValueKind::Integer2:
            value = TakeInt32(bytes);
            break;
    }
    return kSimOk;
}

int SimLink::GetDegrees(uint16_t number, double units, double& degrees) {
    SimValue value;
    // Kind 0 is Real, so the variant holds a double on success.
    const int code = RequestValue(number, 0, value);
    if (code != kSimOk) {
        return code;
    }
    // Two roundings, the quotient first: a raw latitude of 10001750 gives exactly 90.
    const double quotient = std::get<double>(value) / units;
    degrees = quotient * 360.0;
    return kSimOk;
}

int SimLink::GetLatitude(double& degrees) {
    return GetDegrees(kSimLatitudeNumber, kSimLatitudeUnits, degrees);
}

int SimLink::GetLongitude(double& degrees) {
    return GetDegrees(kSimLongitudeNumber, kSimLongitudeUnits, degrees);
}

int SimLink::GetSimVersion(std::string& head, std::string& tail, uint32_t& versionNumber,
                           uint32_t& secondNumber) {
    BeginRequest();
    if (!ConnectToSimulator()) {
        return kSimNoAnswer;
    }
    if (!TimeLeft()) {
        return kSimNoAnswer;
    }
    const int64_t reply = transport_.SendRequest(connection_.SimWindow, connection_.SimMessage,
                                                 kSimVersionRequest, 0);
    std::string text;
    // Unlike a value reply, the version reply is read as a full signed 32-bit number; its low 16
    // bits then name the atom.
    if (const int code = TakeAnswer(static_cast<int32_t>(static_cast<uint32_t>(reply)), text);
        code != kSimOk) {
        return code;
    }
    // This may throw after the atom has been deleted and lastAnswer_ set. The outputs below are
    // written only if parsing succeeds.
    SimVersion version = ParseSimVersion(text);
    head = std::move(version.Head);
    tail = std::move(version.Tail);
    versionNumber = version.VersionNumber;
    secondNumber = version.SecondNumber;
    return kSimOk;
}

}  // namespace sylvora
