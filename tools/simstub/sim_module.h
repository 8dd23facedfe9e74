// The stand-in for the simulator's connection module: what it answers to each
// "WM_FSCONNECT" message, independent of how the message arrives.
//
// Value request (wParam 1): values 71 and 72 are the aircraft latitude and longitude as
// kind-0 doubles, raw = degrees / 360 * 40007000 and degrees / 360 * 2^48. The answer
// text is hex pairs: four leading bytes (the value number, little-endian), then the
// double, little-endian. Version request (wParam 10): Head "SYLVS", VersionNumber
// (major << 16 | minor), SecondNumber, Tail "sylvora-simstub". Each answer becomes a
// fresh global atom, returned as its number sign-extended; the client deletes it.
// Error codes of this module: 2 an unknown value number, 4 the atom table is full.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sylvora::simstub {

inline constexpr int kErrorUnknownValue = 2;
inline constexpr int kErrorAtomTableFull = 4;
inline constexpr int kSilentFailure = 0;  // a failure that never answers
inline constexpr const char* kVersionHead = "SYLVS";
inline constexpr const char* kVersionTail = "sylvora-simstub";

struct Position {
    double Latitude = 0;
    double Longitude = 0;
};

// Where the aircraft is, some time after the start.
class Flight {
  public:
    static Flight Fixed(Position at);
    // From one position to another in a straight line (in degrees) at a ground speed in
    // knots; it stays at the end.
    static Flight Line(Position from, Position to, double knots);
    // The positions in turn, each for interval; it stays at the last.
    static Flight Path(std::vector<Position> positions, std::chrono::milliseconds interval);

    Position At(std::chrono::steady_clock::duration elapsed) const;

  private:
    enum class Kind { Fixed, Line, Path } kind_ = Kind::Fixed;
    std::vector<Position> positions_{Position{}};
    double knots_ = 0;
    std::chrono::milliseconds interval_{1000};
};

enum class NoAnswer { Never, Zero, Silent };

struct ModuleSettings {
    Flight flight = Flight::Fixed({});
    uint32_t versionNumber = 0x00090000;
    uint32_t secondNumber = 1;
    // Requests answered with an error code: "version", "all", or a value number; the
    // code kSilentFailure leaves such a request unanswered.
    std::map<std::string, int> failures;
    NoAnswer noAnswer = NoAnswer::Never;
    std::optional<std::string> versionText;      // the whole version answer
    std::map<uint32_t, std::string> valueTexts;  // whole value answers by number
    // How long every answer is held back: a slow simulator.
    std::chrono::milliseconds answerDelay{0};
};

// The global atom table as the module uses it.
class AtomTable {
  public:
    virtual ~AtomTable() = default;
    // The atom for text, its count raised; 0 when the table is full.
    virtual uint16_t Add(const std::string& text) = 0;
};

class SimModule {
  public:
    SimModule(ModuleSettings settings, AtomTable& atoms)
        : settings_(std::move(settings)), atoms_(atoms), start_(std::chrono::steady_clock::now()) {}

    // The message result for one request; nullopt when the module never answers.
    std::optional<int64_t> Answer(uint32_t wParam, uint32_t lParam);

    std::string VersionAnswer() const;
    std::string ValueAnswer(uint32_t number, double raw) const;
    Position Now() const;
    std::chrono::milliseconds AnswerDelay() const { return settings_.answerDelay; }

  private:
    int64_t AnswerWithAtom(const std::string& text);

    ModuleSettings settings_;
    AtomTable& atoms_;
    std::chrono::steady_clock::time_point start_;
};

// The table of a module that has no system table: atoms 0xC000..0xFFFF with counts.
class LocalAtomTable final : public AtomTable {
  public:
    uint16_t Add(const std::string& text) override;
    std::string Name(uint16_t atom) const;  // empty for no such atom
    void Delete(uint16_t atom);
    std::size_t Size() const { return atoms_.size(); }

  private:
    struct Entry {
        std::string text;
        int count = 0;
    };
    std::map<uint16_t, Entry> atoms_;
    uint16_t next_ = 0xC000;
};

}  // namespace sylvora::simstub
