// The client side of the simulator link: requests to the connection module that runs
// inside the simulator, over an abstract transport.
//
// The module owns a top-level window of the class "FSCONNECT8" and answers the
// registered message "WM_FSCONNECT". A request is one message to that window:
//   value request   wParam 1,  lParam the value number (16-bit, zero-extended)
//   version request wParam 10, lParam 0
// The reply is the message result. For a value request its low 16 bits, read as a
// signed number r, are an error code of the module (r > 0), no answer (r = 0) or a
// global atom (r < 0); a version reply is read the same way as a signed 32-bit number.
// The atom's name (at most 255 characters) is the answer text; the client deletes the
// atom once it has read it.
//
// Value answer: hexadecimal digit pairs, one byte each, high digit first (0-9, A-F,
// a-f); bytes 0..3 are skipped, the value follows in little-endian order. Version
// answer, by character positions from 1: Head 1..5, VersionNumber 6..13 (8 hex digits,
// major version in the high 16 bits, minor in the low 16), SecondNumber 14..21 (8 hex
// digits), Tail 22 to the end.
//
// Result codes of every request: 0 success, 1 no connection or no answer, 3 the answer
// text could not be read (or is too short for the value asked for), any other positive
// value is the module's own error code. Outputs are written only on success.
//
// SimLink holds the connection state, SimMessage and SimWindow. Once both are known
// they never change: a held window is never looked up again, so a simulator restarted
// during the run is not found (its old handle just gets no answer).
//
// Time: every exchange with the simulator ends by the transport's own bound, and also
// by the deadline of the command under way (a status check, a follow). A command
// started with StartCommand waits at most kSimCommandTimeLimit after the last answer
// it received, so a slow simulator that keeps answering is followed, one that stops
// answering ends the command soon after its last answer, and the whole command never
// lasts longer than kSimCommandMostTime. Answer texts come from another process:
// anything shown of them goes through EscapeControlBytes first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sylvora {

inline constexpr std::string_view kSimWindowClass = "FSCONNECT8";
inline constexpr std::string_view kSimMessageName = "WM_FSCONNECT";

inline constexpr uint32_t kSimValueRequest = 1;     // wParam of a value request
inline constexpr uint32_t kSimVersionRequest = 10;  // wParam of the version request
inline constexpr uint16_t kSimLatitudeNumber = 71;
inline constexpr uint16_t kSimLongitudeNumber = 72;

inline constexpr int kSimOk = 0;
inline constexpr int kSimNoAnswer = 1;
inline constexpr int kSimUnreadableAnswer = 3;

inline constexpr std::size_t kSimMaxAtomName = 255;
inline constexpr std::size_t kSimSkippedBytes = 4;

// The longest a command waits for the simulator after its last answer, and the longest
// it may spend with the simulator, all its exchanges together.
inline constexpr std::chrono::milliseconds kSimCommandTimeLimit{5000};
inline constexpr std::chrono::milliseconds kSimCommandMostTime{15000};

// Why a request failed when the command's deadline passed before it was done, or when
// the user interrupted it.
inline constexpr std::string_view kSimTimeRanOut = "the simulator did not answer in time";
inline constexpr std::string_view kSimInterrupted = "interrupted";

// Latitude and longitude travel as doubles in these units per 360 degrees.
inline constexpr double kSimLatitudeUnits = 40007000.0;
inline constexpr double kSimLongitudeUnits = 281474976710656.0;  // 2^48

// A window of the transport; 0 is "no window".
using SimWindowHandle = std::uintptr_t;

using SimClock = std::chrono::steady_clock;
inline constexpr SimClock::time_point kSimNoDeadline = SimClock::time_point::max();

// Text from the simulator made safe for a terminal or a window: every byte outside
// printable ASCII as \xNN (so an escape sequence shows as \x1b[...), a backslash as
// \\; everything else as it is.
std::string EscapeControlBytes(std::string_view text);

// What the protocol needs of the system. Implementations: Win32 window messages and
// the global atom table, or a local stand-in endpoint (src/platform). Nothing here may
// block without bound: an exchange that does not complete counts as a reply of 0. Each
// exchange ends by the earlier of the implementation's own bound and Deadline().
class SimTransport {
  public:
    virtual ~SimTransport() = default;

    // The deadline of the command under way, which the link sets before every call;
    // kSimNoDeadline when there is none. Held here rather than passed to each call so
    // that a transport which never waits can ignore it.
    void SetDeadline(SimClock::time_point deadline) { deadline_ = deadline; }
    SimClock::time_point Deadline() const { return deadline_; }

    // A flag that, once set (from a signal handler or another thread), ends the exchange
    // under way within a fraction of a second and every later one at once, as no answer
    // with the reason kSimInterrupted. Null for none; it must outlive its use here.
    void SetInterrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }
    bool Interrupted() const { return interrupt_ != nullptr && interrupt_->load(); }
    const std::atomic<bool>* Interrupt() const { return interrupt_; }

    // Why the last call failed, when there is more to say than "no answer": an endpoint
    // refused for its owner or mode, no answer in time. Empty otherwise, and when the
    // simulator simply is not there.
    virtual std::string LastProblem() const { return {}; }

    // The message number registered for name; 0 when it cannot be had.
    virtual uint32_t RegisterMessageName(std::string_view name) = 0;
    // A top-level window of the class, whatever its title; 0 when there is none.
    virtual SimWindowHandle FindWindowOfClass(std::string_view className) = 0;
    // Sends the message and waits for the window's answer; 0 when there is none.
    virtual int64_t SendRequest(SimWindowHandle window, uint32_t message, uint32_t wParam,
                                uint32_t lParam) = 0;
    // The name of a global atom, at most 255 characters; empty when it cannot be read.
    virtual std::string ReadGlobalAtomName(uint16_t atom) = 0;
    virtual void DeleteGlobalAtom(uint16_t atom) = 0;

  private:
    SimClock::time_point deadline_ = kSimNoDeadline;
    const std::atomic<bool>* interrupt_ = nullptr;
};

// How RequestValue takes the value bytes and what the caller receives.
enum class SimValueKind : uint8_t {
    Real = 0,      // 8 bytes, a double
    HexText = 1,   // 4 bytes, a signed integer as upper-case hex text, 4 digits or more
    HexText2 = 2,  // the same as 1
    Boolean = 3,   // 8 bytes, a double: true when not 0
    Integer = 4,   // 4 bytes, a signed integer
    Integer2 = 5,  // the same as 4
};

// The tagged output of a value request. Kinds 6 and above leave it as it was.
using SimValue = std::variant<std::monostate, double, std::string, bool, int32_t>;

// Version answer fields.
struct SimVersion {
    std::string Head;
    std::string Tail;
    uint32_t VersionNumber = 0;
    uint32_t SecondNumber = 0;
};

// Connection state; both 0 until the simulator has been found.
struct SimConnection {
    uint32_t SimMessage = 0;
    SimWindowHandle SimWindow = 0;
};

// Decodes an answer text into bytes: pairs of hex digits from the start, stopping at
// the first pair that is not two hex digits, at most 255 bytes.
std::string DecodeHexPairs(std::string_view text);

// Parses a version answer. Throws SylvoraError naming the text (escaped) when a number
// field is not hexadecimal or is empty (a name shorter than 14 characters); a field cut
// short by the end of the name is read from the digits it has.
SimVersion ParseSimVersion(std::string_view text);

class SimLink {
  public:
    explicit SimLink(SimTransport& transport) : transport_(transport) {}

    // True when both the message number and the window are known.
    bool ConnectToSimulator();

    // The value of the given number, taken as kind says (kind is the protocol's 8-bit
    // number; 6 and above take no bytes and leave value as it was). Returns the result
    // code; value is written only on success.
    int RequestValue(uint16_t number, uint8_t kind, SimValue& value);

    // The aircraft position in degrees, north and east positive (requests 71 and 72).
    int GetLatitude(double& degrees);
    int GetLongitude(double& degrees);

    // The simulator's version answer. Throws SylvoraError for a malformed text.
    int GetSimVersion(std::string& head, std::string& tail, uint32_t& versionNumber,
                      uint32_t& secondNumber);

    const SimConnection& Connection() const { return connection_; }

    // Starts a command (a status check, a follow): its deadline is kSimCommandTimeLimit
    // from now, and each answer received moves it to kSimCommandTimeLimit after that
    // answer, but never past kSimCommandMostTime after the start.
    void StartCommand();
    // A fixed deadline that every exchange from now on shares, until it is set again or
    // a command starts. Once it has passed, requests fail with kSimNoAnswer without
    // asking.
    void SetDeadline(SimClock::time_point deadline);
    SimClock::time_point Deadline() const { return deadline_; }

    // Where the link reads the time: the steady clock, or a test's own.
    using ClockSource = SimClock::time_point (*)();
    void SetClock(ClockSource now) { now_ = now; }

    // Why the last request failed, beyond its code: the transport's reason or
    // kSimTimeRanOut; empty when there is nothing more to say.
    const std::string& Problem() const { return problem_; }
    // The answer text of the last request, as the simulator sent it (escape it before
    // showing it); empty when the request got none.
    const std::string& LastAnswer() const { return lastAnswer_; }

  private:
    // Clears what the last request left, before a new one.
    void BeginRequest();
    // An answer came: a command's deadline moves on (see StartCommand).
    void Answered();
    // True while the deadline has not passed; otherwise notes why the request ends.
    bool TimeLeft();
    // The code of a failed request, with the transport's reason noted.
    int Failed(int code);

    // Reads the answer text of an atom and deletes the atom; false when the name cannot
    // be read (the atom is then left alone).
    bool TakeAtomText(uint16_t atom, std::string& text);

    // A reply to a request: a positive one is the simulator's error code, 0 means no
    // answer, a negative one names the atom that holds the answer, read into text.
    // Returns kSimOk when text holds the answer.
    int TakeAnswer(int32_t reply, std::string& text);

    // A position request: the raw value over the units of a full turn, times 360.
    int GetDegrees(uint16_t number, double units, double& degrees);

    SimTransport& transport_;
    SimConnection connection_;
    SimClock::time_point deadline_ = kSimNoDeadline;
    // A started command's latest end; kSimNoDeadline for a fixed deadline.
    SimClock::time_point commandEnd_ = kSimNoDeadline;
    bool sliding_ = false;
    ClockSource now_ = &SimClock::now;
    std::string problem_;
    std::string lastAnswer_;
};

}  // namespace sylvora
