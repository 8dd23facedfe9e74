/*
 * Reads and writes the settings file. SettingLines::FromBytes splits the raw bytes into lines, and
 * LoadSettings takes each known key out of them with SettingLines::TakeValue, laying the converted
 * values over a default Settings. FormatSettings builds the CR LF text that SaveSettings writes in
 * one piece. Taking a value blanks its line, so repeated keys such as Folder and VectorFiles come
 * back one line per call in file order, and the lines left standing are those no key used. Reading
 * gathers conversion failures as text instead of throwing, while writing throws on a value that
 * would break the line structure.
 */
#include "core/files/settings.h"

#include <algorithm>
#include <limits>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"

namespace sylvora {

namespace {

// Key names as they stand before the "=". The reader matches them in any letter case; the writer
// puts them in exactly this case.
constexpr std::string_view kKeyExe = "Exe";
constexpr std::string_view kKeyLastUsed = "Last used";
constexpr std::string_view kKeyFolder = "Folder";
constexpr std::string_view kKeyDensity = "Density";
constexpr std::string_view kKeyRDensity = "RDensity";
constexpr std::string_view kKeyPlanting = "Planting";
constexpr std::string_view kKeyVeg1 = "Veg1";
constexpr std::string_view kKeyMin1 = "Min1";
constexpr std::string_view kKeyMax1 = "Max1";
constexpr std::string_view kKeyVeg2 = "Veg2";
constexpr std::string_view kKeyMin2 = "Min2";
constexpr std::string_view kKeyMax2 = "Max2";
constexpr std::string_view kKeyIgnoreMargins = "IgnoreMargins";
constexpr std::string_view kKeyWideMargins = "WideMargins";
constexpr std::string_view kKeyWideTrees = "WideTrees";
constexpr std::string_view kKeyPreview = "Preview";
constexpr std::string_view kKeyOverwrite = "Overwrite";
constexpr std::string_view kKeyWater = "Water";
constexpr std::string_view kKeySound = "Sound";
constexpr std::string_view kKeyPause = "Pause";
constexpr std::string_view kKeyExcludeFile = "ExcludeFile";
constexpr std::string_view kKeyDetectorFile = "DetectorFile";
constexpr std::string_view kKeyVectorFiles = "VectorFiles";
constexpr std::string_view kKeyRulesFile = "RulesFile";
constexpr std::string_view kKeyPreserve = "Preserve";

// Section headers are only ever written. The reader ignores them, since it looks for each key on
// every line.
constexpr std::string_view kSectionFsFolder = "[FS Folder]";
constexpr std::string_view kSectionTextureFolders = "[Texture Folders]";
constexpr std::string_view kSectionVegetation = "[Vegetation]";
constexpr std::string_view kSectionHouses = "[Houses]";
constexpr std::string_view kSectionObjects = "[Objects]";
constexpr std::string_view kSectionBatch = "[Batch]";

constexpr std::string_view kTrue = "True";
constexpr std::string_view kFalse = "False";
// Values are upper-cased before they are compared with this, so "true", "True" and "TRUE" all tick
// a box.
constexpr std::string_view kTickedUpper = "TRUE";
// What the height edit puts in place of an empty text.
constexpr std::string_view kEmptyHeightText = "0";

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// Ctrl-Z ends the text for FromBytes, so PutKey refuses it inside a value.
constexpr char kCtrlZ = 26;

constexpr int kDensityMin = 0, kDensityMax = 100;
// The vegetation index a stored value outside 0 to kVegetationTypeCount - 1 becomes, with no error
// noted.
constexpr int kNoSelection = -1;

// Changes only a to z, so bytes above 127 stay as they are and the result does not depend on a
// locale.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return AsciiUpper(c); });
    return upper;
}

// Blanks and control characters: every byte up to and including the space.
bool IsTrimmed(char c) {
    // The cast makes bytes from 128 up count as text; as a signed char they would fall below the
    // space and be trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// upperPrefix must already be upper case; only the line's characters are converted before
// comparing.
bool StartsWithUpper(std::string_view line, std::string_view upperPrefix) {
    if (line.size() < upperPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
        if (AsciiUpper(line[i]) != upperPrefix[i]) {
            return false;
        }
    }
    return true;
}

// A whole number with an optional sign that fits 32 bits, as the integer conversion
// accepts it.
std::optional<int> ParseInt(std::string_view text) {
    // No blanks are allowed. Callers pass trimmed values, so "+7" gives 7, while "", "+" and "7a"
    // give nullopt.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // The bound is one above INT32_MAX so that "-2147483648" passes here. The positive side is
        // checked after the sign, so "2147483648" fails below. Because it is checked after each
        // digit, the running value stays far inside int64.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

constexpr std::string_view kWholeNumber = "a whole number";
constexpr std::string_view kHeightRange = "a whole number of metres from ";

// A value that does not convert costs its own key alone: the key keeps the value it
// had, and the message says which. expected: what the value should have been.
std::string ConversionError(std::string_view fileName, std::string_view key, std::string_view value,
                            std::string_view expected, std::string_view used) {
    // For example: Sylvora.ini: the value "abc" of "Density" is not a whole number; 100 is used
    // instead
    return std::string(fileName) + ": the value \"" + std::string(value) + "\" of \"" +
           std::string(key) + "\" is not " + std::string(expected) + "; " + std::string(used) +
           " is used instead";
}

void PutLineEnd(std::string& out) {
    out += kCR;
    out += kLF;
}

void PutSection(std::string& out, std::string_view header, bool first) {
    if (!first) {
        // This lone CR follows the previous line's CR LF. FromBytes reads it as one more line end,
        // which gives the empty line before each later header.
        out += kCR;
    }
    out += header;
    PutLineEnd(out);
}

void PutKey(std::string& out, std::string_view key, std::string_view value,
            std::string_view fileName) {
    // The array has no terminating zero, hence the explicit size given to the string_view.
    constexpr char kBreaking[] = {kCR, kLF, kCtrlZ};
    if (value.find_first_of(std::string_view(kBreaking, sizeof kBreaking)) !=
        std::string_view::npos) {
        throw SylvoraError(CannotWrite(
            fileName, "the value of \"" + std::string(key) + "\" holds a line break or a Ctrl-Z"));
    }
    out += key;
    out += '=';
    out += value;
    PutLineEnd(out);
}

void PutNumber(std::string& out, std::string_view key, int value, std::string_view fileName) {
    PutKey(out, key, std::to_string(value), fileName);
}

void PutBox(std::string& out, std::string_view key, bool value, std::string_view fileName) {
    PutKey(out, key, value ? kTrue : kFalse, fileName);
}

}  // namespace

SettingLines::SettingLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

SettingLines SettingLines::FromBytes(std::span<const uint8_t> bytes) {
    std::vector<std::string> lines;
    std::string current;
    // Tracks whether the last line has text still to push. Input ending in a line end needs
    // nothing more, so "A=1\r\n" gives one line, not two.
    bool open = false;  // characters seen since the last line end
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        // Everything from the first Ctrl-Z on is dropped, even when it stands mid-line. The
        // partial line before it is still kept.
        if (c == kCtrlZ) {
            break;
        }
        if (c == kCR || c == kLF) {
            lines.push_back(std::move(current));
            current.clear();
            open = false;
            // CR LF counts as one line end. "\r\r\n" gives two empty lines, because the first CR
            // is not followed by an LF.
            if (c == kCR && i + 1 < bytes.size() && bytes[i + 1] == static_cast<uint8_t>(kLF)) {
                ++i;
            }
            continue;
        }
        current.push_back(c);
        open = true;
    }
    if (open) {
        lines.push_back(std::move(current));
    }
    return SettingLines(std::move(lines));
}

std::string SettingLines::SettingValue(std::string_view key) {
    return TakeValue(key).value_or(std::string());
}

std::optional<std::string> SettingLines::TakeValue(std::string_view key) {
    // The prefix holds the "=", so "Veg1" does not match a "Veg10=5" line and "Exe" does not match
    // "ExcludeFile=".
    std::string prefix = AsciiUpper(key);
    prefix.push_back('=');
    // Each key resumes its search after its last match. A key found nowhere moves its start to the
    // end, so asking for it again scans nothing.
    auto from = searchFrom_.find(prefix);
    if (from == searchFrom_.end()) {
        from = searchFrom_.emplace(prefix, 0).first;
    }
    for (std::size_t i = from->second; i < lines_.size(); ++i) {
        if (StartsWithUpper(lines_[i], prefix)) {
            const std::string_view rest = std::string_view(lines_[i]).substr(prefix.size());
            // The cut to kMaxSettingValueLength comes before the trim, so leading blanks count
            // toward the 255 characters.
            std::string value(Trim(rest.substr(0, kMaxSettingValueLength)));
            // Blanking the line lets the next call for this key reach its next line. It also
            // leaves Lines showing which lines were used.
            lines_[i].clear();
            from->second = i + 1;
            return value;
        }
    }
    from->second = lines_.size();
    return std::nullopt;
}

SettingsLoad LoadSettings(std::span<const uint8_t> fileBytes, std::string_view fileName) {
    SettingsLoad result;
    // Only called with the bytes of a file that exists. LoadSettingsFile returns a default
    // SettingsLoad, with FileFound false, for a missing file.
    result.FileFound = true;
    SettingLines lines = SettingLines::FromBytes(fileBytes);
    // An empty file, or one starting with Ctrl-Z, keeps every start value and reports no lines.
    if (lines.Lines().empty()) {
        return result;
    }
    Settings& s = result.Values;

    // A key the file does not hold keeps its start value, so that a file written by
    // hand needs only the keys it changes. A number that is there but does not convert
    // is noted in Error and costs that key alone: the reading goes on.
    auto noteError = [&](std::string text) {
        // Each later failure is appended after a single CR, so Error holds one line per failed
        // key.
        result.Error = result.Error ? *result.Error + kCR + text : std::move(text);
    };
    // Returns nullopt both when the key is missing and when its value does not convert, so callers
    // keep their target in both cases. Only the second case is noted, naming current as the value
    // used.
    auto readNumber = [&](std::string_view key, int current) -> std::optional<int> {
        const std::optional<std::string> value = lines.TakeValue(key);
        if (!value) {
            return std::nullopt;
        }
        std::optional<int> number = ParseInt(*value);
        if (!number) {
            noteError(
                ConversionError(fileName, key, *value, kWholeNumber, std::to_string(current)));
        }
        return number;
    };
    auto slider = [&](std::string_view key, int& target, int low, int high) {
        if (const std::optional<int> number = readNumber(key, target)) {
            // Out-of-range numbers are moved to the nearest end without an error: Density=150
            // gives 100, and Density=-5 gives 0.
            target = std::clamp(*number, low, high);
        }
    };
    auto itemIndex = [&](std::string_view key, int& target) {
        if (const std::optional<int> number = readNumber(key, target)) {
            // Veg1=9 gives -1, with no error noted, whereas Veg1=x keeps the start value and is
            // noted.
            target = *number >= 0 && *number < kVegetationTypeCount ? *number : kNoSelection;
        }
    };
    auto text = [&](std::string_view key, std::string& target) {
        if (std::optional<std::string> value = lines.TakeValue(key)) {
            target = std::move(*value);
        }
    };
    // The range the options take, so that the file cannot put into the annotation file
    // what the command line refuses.
    auto height = [&](std::string_view key, std::string& target) {
        if (std::optional<std::string> value = lines.TakeValue(key)) {
            // An empty value becomes "0". A bad one keeps target, and the error names target's
            // current text as the value used.
            if (value->empty()) {
                target = std::string(kEmptyHeightText);
            } else if (IsTreeHeightText(*value)) {
                target = std::move(*value);
            } else {
                noteError(ConversionError(fileName, key, *value,
                                          std::string(kHeightRange) +
                                              std::to_string(kMinTreeHeight) + " to " +
                                              std::to_string(kMaxTreeHeight),
                                          target));
            }
        }
    };
    auto checkBox = [&](std::string_view key, bool& target) {
        if (const std::optional<std::string> value = lines.TakeValue(key)) {
            target = AsciiUpper(*value) == kTickedUpper;
        }
    };

    text(kKeyExe, s.SimFolder);
    text(kKeyLastUsed, s.Folder);
    text(kKeyExcludeFile, s.ExcludeFile);
    text(kKeyDetectorFile, s.DetectorFile);
    text(kKeyRulesFile, s.RulesFile);
    // Clearing first makes the file's list replace the start list instead of adding to it.
    s.VectorFiles.clear();
    // The loop stops at the first empty value. With Folder=A, Folder= and Folder=B, only A is
    // taken, and the Folder=B line stays unblanked in Lines.
    for (std::string file = lines.SettingValue(kKeyVectorFiles); !file.empty();
         file = lines.SettingValue(kKeyVectorFiles)) {
        s.VectorFiles.push_back(std::move(file));
    }
    s.TextureFolders.clear();
    for (std::string folder = lines.SettingValue(kKeyFolder); !folder.empty();
         folder = lines.SettingValue(kKeyFolder)) {
        s.TextureFolders.push_back(std::move(folder));
    }
    slider(kKeyDensity, s.Density, kDensityMin, kDensityMax);
    slider(kKeyRDensity, s.RDensity, kDensityMin, kDensityMax);
    slider(kKeyPlanting, s.Planting, kPlantingMin, kPlantingMax);
    itemIndex(kKeyVeg1, s.Veg1);
    height(kKeyMin1, s.Min1);
    height(kKeyMax1, s.Max1);
    itemIndex(kKeyVeg2, s.Veg2);
    height(kKeyMin2, s.Min2);
    height(kKeyMax2, s.Max2);
    checkBox(kKeyIgnoreMargins, s.IgnoreMargins);
    checkBox(kKeyWideMargins, s.WideMargins);
    checkBox(kKeyWideTrees, s.WideTrees);
    checkBox(kKeyPreserve, s.Preserve);
    checkBox(kKeyPreview, s.Preview);
    checkBox(kKeyOverwrite, s.Overwrite);
    checkBox(kKeyWater, s.Water);
    checkBox(kKeySound, s.Sound);
    checkBox(kKeyPause, s.Pause);

    // Copied after every take, so the blanked lines mark what was used and the rest is what no key
    // claimed.
    result.Lines = lines.Lines();
    return result;
}

SettingsLoad LoadSettingsFile(const std::string& path) {
    // Only what is not there at all is no settings file: a FIFO or a folder in its place
    // is refused by the read, naming it.
    if (!PathExists(path)) {
        // This default SettingsLoad has FileFound false and no Error.
        return SettingsLoad{};
    }
    // The size limit goes to the read itself, so an oversized file is refused before LoadSettings
    // sees any byte.
    const std::vector<uint8_t> bytes = ReadWholeFile(path, kMaxSettingsFileBytes);
    return LoadSettings(bytes, path);
}

std::vector<uint8_t> FormatSettings(const Settings& settings, std::string_view currentFolder,
                                    std::string_view fileName) {
    const Settings& s = settings;
    std::string out;
    PutSection(out, kSectionFsFolder, true);
    PutKey(out, kKeyExe, s.SimFolder, fileName);
    PutSection(out, kSectionTextureFolders, false);
    // An empty Folder is replaced by currentFolder so that the line always names a folder.
    PutKey(out, kKeyLastUsed, s.Folder.empty() ? currentFolder : std::string_view(s.Folder),
           fileName);
    for (const std::string& folder : s.TextureFolders) {
        PutKey(out, kKeyFolder, folder, fileName);
    }
    PutSection(out, kSectionVegetation, false);
    PutNumber(out, kKeyDensity, s.Density, fileName);
    PutNumber(out, kKeyRDensity, s.RDensity, fileName);
    PutNumber(out, kKeyPlanting, s.Planting, fileName);
    PutNumber(out, kKeyVeg1, s.Veg1, fileName);
    PutKey(out, kKeyMin1, s.Min1, fileName);
    PutKey(out, kKeyMax1, s.Max1, fileName);
    PutNumber(out, kKeyVeg2, s.Veg2, fileName);
    PutKey(out, kKeyMin2, s.Min2, fileName);
    PutKey(out, kKeyMax2, s.Max2, fileName);
    PutBox(out, kKeyIgnoreMargins, s.IgnoreMargins, fileName);
    PutBox(out, kKeyWideMargins, s.WideMargins, fileName);
    PutBox(out, kKeyWideTrees, s.WideTrees, fileName);
    PutSection(out, kSectionHouses, false);
    // These two headers are written with no keys under them, keeping the section layout.
    PutSection(out, kSectionObjects, false);
    PutSection(out, kSectionBatch, false);
    PutBox(out, kKeyPreview, s.Preview, fileName);
    PutBox(out, kKeyOverwrite, s.Overwrite, fileName);
    PutBox(out, kKeyWater, s.Water, fileName);
    PutBox(out, kKeySound, s.Sound, fileName);
    PutBox(out, kKeyPause, s.Pause, fileName);
    PutBox(out, kKeyPreserve, s.Preserve, fileName);
    // Written only when chosen, so files without it stay as they always were.
    if (!s.ExcludeFile.empty()) {
        PutKey(out, kKeyExcludeFile, s.ExcludeFile, fileName);
    }
    if (!s.DetectorFile.empty()) {
        PutKey(out, kKeyDetectorFile, s.DetectorFile, fileName);
    }
    // One line per entry, and none at all for an empty list, which reads back as an empty list.
    for (const std::string& file : s.VectorFiles) {
        PutKey(out, kKeyVectorFiles, file, fileName);
    }
    if (!s.RulesFile.empty()) {
        PutKey(out, kKeyRulesFile, s.RulesFile, fileName);
    }
    // Bytes are copied as they stand, with no conversion of the text's encoding.
    return std::vector<uint8_t>(out.begin(), out.end());
}

void SaveSettings(const std::string& path, const Settings& settings,
                  std::string_view currentFolder) {
    // The text is formatted before anything is written, so a value that throws leaves the existing
    // file untouched.
    const std::vector<uint8_t> bytes = FormatSettings(settings, currentFolder, path);
    WriteFileAtomically(path, bytes);
}

namespace {

// A path the settings file holds: as it stands when absolute, else from its folder.
std::string FromSettingsFolder(const std::string& path, const std::string& settingsPath) {
    // An empty path passes through unchanged, so "none chosen" stays empty and is not turned into
    // the settings folder itself.
    if (path.empty() || PathFromUtf8(path).is_absolute()) {
        return path;
    }
    return JoinPath(DirectoryPart(settingsPath), path);
}

}  // namespace

std::string ExcludeFilePath(const Settings& settings, const std::string& settingsPath) {
    return FromSettingsFolder(settings.ExcludeFile, settingsPath);
}

std::vector<std::string> VectorFilePaths(const Settings& settings,
                                         const std::string& settingsPath) {
    std::vector<std::string> paths;
    // Each entry is resolved on its own, and the order of the list is kept.
    for (const std::string& file : settings.VectorFiles) {
        paths.push_back(FromSettingsFolder(file, settingsPath));
    }
    return paths;
}

std::string RulesFilePath(const Settings& settings, const std::string& settingsPath) {
    return FromSettingsFolder(settings.RulesFile, settingsPath);
}

bool IsTreeHeightText(std::string_view text) {
    // Signs and blanks are refused here, unlike in ParseInt, so "+25" and " 25" fail.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    // Leading zeros are skipped. For an all-zero text find_first_not_of gives npos, the min turns
    // it into the size, and digits is empty, meaning zero. For example, "0025" leaves "25".
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string_view digits = text.substr(first);
    // The six-digit cap keeps stoi far from int overflow. Leading zeros do not count toward it, so
    // "0000001" passes the cap while "1234567" fails it without calling stoi.
    return digits.size() <= 6 &&
           (digits.empty() || std::stoi(std::string(digits)) <= kMaxTreeHeight);
}

std::string SettingsFilePath(std::string_view startFolder) {
    return JoinPath(startFolder, kSettingsFileName);
}

void AddTextureFolder(std::vector<std::string>& textureFolders, std::string_view folder) {
    // The comparison is exact, so "C:\Trees" and "c:\trees" can both be in the list.
    if (std::find(textureFolders.begin(), textureFolders.end(), folder) == textureFolders.end()) {
        textureFolders.emplace_back(folder);
    }
}

bool IsSimulatorFolder(const std::string& folder) {
    // any_of stops at the first executable found, so the order of kSimulatorExeNames only decides
    // how many paths are checked.
    return std::any_of(std::begin(kSimulatorExeNames), std::end(kSimulatorExeNames),
                       [&](std::string_view exe) { return FileExists(JoinPath(folder, exe)); });
}

// Overwrite, Water, Sound, the folders and the file paths have no place in the option structs and
// are not used here.
void ToOptions(const Settings& settings, PlantingOptions& planting, HeaderOptions& header) {
    planting.Planting = settings.Planting;
    planting.IgnoreWaterBoundaries = settings.IgnoreMargins;
    planting.WideWaterBoundaries = settings.WideMargins;
    planting.Spacing = settings.WideTrees ? TreeSpacing::Wide : TreeSpacing::Start;
    planting.PreserveOldTrees = settings.Preserve;
    planting.PreviewImages = settings.Preview;
    planting.PauseImages = settings.Pause;
    header.VegType1 = settings.Veg1;
    header.VegType2 = settings.Veg2;
    header.RelativeDensity = settings.RDensity;
    header.TreeDensity = settings.Density;
    header.MinHeight1 = settings.Min1;
    header.MaxHeight1 = settings.Max1;
    header.MinHeight2 = settings.Min2;
    header.MaxHeight2 = settings.Max2;
}

void FromOptions(const PlantingOptions& planting, const HeaderOptions& header, Settings& settings) {
    // Settings members the structs do not carry, such as the folders, the file paths, Overwrite,
    // Water and Sound, keep the values they had.
    settings.Planting = planting.Planting;
    settings.IgnoreMargins = planting.IgnoreWaterBoundaries;
    settings.WideMargins = planting.WideWaterBoundaries;
    settings.WideTrees = planting.Spacing == TreeSpacing::Wide;
    settings.Preserve = planting.PreserveOldTrees;
    settings.Preview = planting.PreviewImages;
    settings.Pause = planting.PauseImages;
    settings.Veg1 = header.VegType1;
    settings.Veg2 = header.VegType2;
    settings.RDensity = header.RelativeDensity;
    settings.Density = header.TreeDensity;
    settings.Min1 = header.MinHeight1;
    settings.Max1 = header.MaxHeight1;
    settings.Min2 = header.MinHeight2;
    settings.Max2 = header.MaxHeight2;
}

}  // namespace sylvora
