// The settings file "Sylvora.ini": the user's folders and most planting and batch
// options, kept between runs.
//
// Layout as written, single-byte text, every line ending in CR LF; each section header
// after the first has one CR in front, which a reader sees as an empty line:
//
//   [FS Folder]            Exe=<SimFolder>
//   CR [Texture Folders]   Last used=<Folder>, then Folder=<entry> per texture folder
//   CR [Vegetation]        Density= RDensity= Planting= Veg1= Min1= Max1= Veg2= Min2=
//                          Max2= IgnoreMargins= WideMargins= WideTrees=
//   CR [Houses]            (always empty)
//   CR [Objects]           (always empty)
//   CR [Batch]             Preview= Overwrite= Water= Sound= Pause= Preserve=
//                          ExcludeFile= (only when one is chosen)
//                          DetectorFile= (only when a woods detector is chosen)
//
// Numbers are decimal, check boxes "True" or "False". Reading ignores the sections: a
// key is found wherever its line stands (see SettingLines). Lines end at CR, CR LF or a
// lone LF, so a file edited on another system still reads; the text ends at its last
// byte or at a Ctrl-Z.
//
// Who owns what: Settings is a plain value; the window copies it to and from its
// controls, the command line turns it into option structs with ToOptions. Failures:
// a file that cannot be read or written throws SylvoraError naming the file; a number
// that does not convert costs its own key alone (the key keeps its start value) and
// comes back in SettingsLoad::Error, next to every other value of the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/options.h"

namespace sylvora {

inline constexpr std::string_view kSettingsFileName = "Sylvora.ini";

// A settings file is a few hundred bytes; anything above this is not one of ours and is
// refused before it is read.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 1024 * 1024;

// The most characters SettingValue takes from a line.
inline constexpr std::size_t kMaxSettingValueLength = 255;

// Names of the executables that mark a simulator folder, in the order they are looked for.
inline constexpr std::string_view kSimulatorExeNames[] = {"fs2004.exe", "fs2002.exe", "fs9.exe",
                                                          "fs10.exe", "fsX.exe"};

// Everything the file stores. The member initializers are the window's start values,
// which hold for every key the file does not supply.
struct Settings {
    std::string SimFolder;                    // "Exe"
    std::string Folder;                       // "Last used": folder of the working texture
    std::vector<std::string> TextureFolders;  // "Folder", one line each, in list order
    int Density = 100;                        // density slider, 0..100
    int RDensity = 50;                        // relative density slider, 0..100
    int Planting = 39;                        // planting slider, 15..69
    int Veg1 = 1;                             // item index 0..6, -1 when none is selected
    std::string Min1 = "15";                  // height edits: texts as they stand
    std::string Max1 = "22";
    int Veg2 = 2;
    std::string Min2 = "15";
    std::string Max2 = "28";
    bool IgnoreMargins = false;  // "Ignore water boundaries"
    bool WideMargins = false;    // "Use wide water boundaries"
    bool WideTrees = false;      // "Use wide tree spacing"
    bool Preview = false;        // "Preview Images"
    bool Overwrite = false;      // "Overwrite last created"
    bool Water = false;          // "Remember water only textures"
    bool Sound = false;          // "Play sound when finished"
    bool Pause = false;          // "Pause Images (slow)"
    bool Preserve = true;        // "Preserve old trees"
    // The exclusion file (areas kept free of trees, see blocked_layer.h); empty for none.
    // A relative path is taken from the settings file's folder.
    std::string ExcludeFile;  // "ExcludeFile"
    // The woods detector: "colour" for the built-in one, else its detector file (a
    // relative path is taken from the settings file's folder); empty for the grey rule.
    std::string DetectorFile;  // "DetectorFile"
    // The vector layers (see core/vector): their files, one line each, and the rules
    // file (empty: the built-in rules). Relative paths as for ExcludeFile.
    std::vector<std::string> VectorFiles;  // "VectorFiles"
    std::string RulesFile;                 // "RulesFile"

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The lines of a settings file while its values are taken, one entry per line of the
// file (what the window's hidden memo shows).
class SettingLines {
  public:
    SettingLines() = default;
    explicit SettingLines(std::vector<std::string> lines);

    // Splits file bytes into lines. A line ends at CR (an LF right after it belongs to
    // the same line end) or at a lone LF; the text ends at the last byte or at the
    // first Ctrl-Z (character 26). Nothing after the last line end makes no line.
    static SettingLines FromBytes(std::span<const uint8_t> bytes);

    // The value of the first line not yet taken whose first characters, in any letter
    // case, are key followed directly by "=": the characters after the "=", at most
    // 255 of them, with blanks and control characters cut from both ends. That line
    // is then blanked, so asking again for the same key gives its next line. Returns
    // the empty text when no such line is left.
    std::string SettingValue(std::string_view key);
    // The same, but nullopt when no line of that key is left (an empty value is "").
    std::optional<std::string> TakeValue(std::string_view key);

    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    // Per upper-cased key, the line to search from: a line only ever changes by being
    // blanked, and a blank line matches no key, so lines before it can never match.
    std::map<std::string, std::size_t, std::less<>> searchFrom_;
};

// The outcome of reading a settings file.
struct SettingsLoad {
    Settings Values;  // start values, overlaid with every key taken
    // Set when a number did not convert: one line per such key (lines separated by
    // single carriage returns), each naming the file, the key, the value and the value
    // used instead.
    std::optional<std::string> Error;
    std::vector<std::string> Lines;  // the file's lines, the taken ones blanked
    bool FileFound = false;
};

// Takes the values in the order Exe, Last used, ExcludeFile, DetectorFile, RulesFile,
// VectorFiles and Folder (each until an empty value),
// WideMargins, WideTrees, Preserve, Preview, Overwrite, Water, Sound, Pause.
// - A key the file does not hold keeps its start value, so a file written by hand needs
//   only the keys it changes ("Planting=50" alone is a whole settings file). The
//   program itself always writes every key.
// - A slider keeps a position inside its range (Planting=200 gives 69).
// - A vegetation index outside 0..6 leaves no selection (-1).
// - A height text that is there but empty becomes "0", as the height edit turns an
//   empty text into "0".
// - A check box is ticked only by "TRUE" in any letter case; anything else clears it.
// - An empty or non-numeric Density, RDensity, Planting, Veg1 or Veg2, and a height
//   that is no whole number of metres from kMinTreeHeight to kMaxTreeHeight
//   (IsTreeHeightText), keep that key's start value and are noted in Error (file, key,
//   value and the value used instead); every other key is read as usual, so a file
//   written back keeps them.
// - A file without any line keeps every start value.
// fileName only goes into the error text.
SettingsLoad LoadSettings(std::span<const uint8_t> fileBytes, std::string_view fileName);

// Reads the file at path. A missing file keeps every start value (FileFound false, no
// error). Throws SylvoraError naming the file when it cannot be read, is no regular file
// (a FIFO, a folder) or is larger than kMaxSettingsFileBytes; nothing is taken from
// such a file.
SettingsLoad LoadSettingsFile(const std::string& path);

// The file's bytes for these settings. An empty Folder is written as currentFolder, so
// "Last used" always receives a folder. Throws SylvoraError naming fileName when a
// text holds a CR, an LF or a Ctrl-Z: written as it stands it would read back as other
// lines, or end the file early.
std::vector<uint8_t> FormatSettings(const Settings& settings, std::string_view currentFolder,
                                    std::string_view fileName);

// Writes the whole file or nothing; on any failure the old file stays as it was and
// SylvoraError names the file and the cause.
void SaveSettings(const std::string& path, const Settings& settings,
                  std::string_view currentFolder);

// The exclusion file of settings read from settingsPath: ExcludeFile as it stands when
// absolute, else joined to the settings file's folder; empty when none is chosen.
std::string ExcludeFilePath(const Settings& settings, const std::string& settingsPath);
// The same for the vector files and the rules file.
std::vector<std::string> VectorFilePaths(const Settings& settings, const std::string& settingsPath);
std::string RulesFilePath(const Settings& settings, const std::string& settingsPath);

// A tree height as the height edits hold it: digits only, kMinTreeHeight to
// kMaxTreeHeight metres.
bool IsTreeHeightText(std::string_view text);

// startFolder joined with "Sylvora.ini".
std::string SettingsFilePath(std::string_view startFolder);

// Appends folder unless the list holds exactly that text already (letter case counts).
void AddTextureFolder(std::vector<std::string>& textureFolders, std::string_view folder);

// True when folder holds one of kSimulatorExeNames.
bool IsSimulatorFolder(const std::string& folder);

// Lays the stored values over the option structs; resolution, maximum tree count and
// house floor weights are not stored and stay as they are. The tree spacing follows
// the window: the box read as ticked gives Wide, read as clear it never changed from
// its start state, so the start clearances (Start) stay.
void ToOptions(const Settings& settings, PlantingOptions& planting, HeaderOptions& header);

// The other way: fills the stored values that the option structs carry. Wide spacing
// is the ticked box; Start and Narrow are both the clear box.
void FromOptions(const PlantingOptions& planting, const HeaderOptions& header, Settings& settings);

}  // namespace sylvora
