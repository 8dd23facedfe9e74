// A tile's annotation records, their conversions to and from pixels, and the autogen
// annotation file (.agn) that holds them.
//
// File layout: little-endian, no padding. n = DescriptionLength, H = HouseCount,
// V = VegCount; integers are 32-bit signed unless noted, floats IEEE single.
//
//   offset        size    content
//   0             4 x 4   Floors1to2, Floors3to5, Floors6to8, Floors8to12
//   16            4       HouseCount (H)
//   20            4       VegCount (V)
//   24            4       Stamp (unsigned): 0x92EB263E or 0x3CA9B0E1 as written here
//   28            4       DescriptionLength (n)
//   32            n       Description, one byte per character, no terminator
//   32 + n        4 x 4   VegType1, VegType2, RelativeDensity, TreeDensity
//   48 + n        4 x 4   MinHeight1, MaxHeight1, MinHeight2, MaxHeight2 (floats)
//   64 + n        24 x H  houses: X, Y (float), Extra (word), Angle, SizeX, SizeY (float)
//   .. + 24 H     16 x V  vegetation: X, Y, Width, Height (floats)
//   .. + 16 V     rest    Trailer; written as 0x10 0x32 0x54 0x76 and 36 zero bytes
//
// A file written here has n = 0 and therefore 104 + 24 H + 16 V bytes.
//
// Units: texture pixels (0..255, y down); tile units (the tile spans -0.5 .. +0.5, y
// down too): a planted tree at pixel x becomes x / 255 - 0.5, while a record read back
// maps to pixels with the factor 256 (so pixel 200 comes back as 201, as the simulator
// tools always did); display pixels are twice texture pixels.
//
// Rounding is to the nearest integer, halves to the even neighbour. Values that are
// 32-bit floats in the file are computed in double and stored as float.
//
// Who owns what: everything here works on a Workspace passed by reference; nothing is
// global. The stamp sequence is one object per program run, owned by the front end.
// Failures: unreadable or malformed files and unwritable targets throw SylvoraError
// naming the file and the cause; a height setting that is not a number throws
// SylvoraError naming the setting and its text. Drawing (the old trees and houses over
// the texture) is left to the front end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/files/tile_register.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kMsgFilenameError = "Filename Error ";
inline constexpr std::string_view kAgnNameEnding = "AN.AGN";
inline constexpr std::string_view kCaptionHousesPrefix = "Houses ";
inline constexpr std::string_view kCaptionVegCountOpen = "( ";
inline constexpr std::string_view kCaptionVegCountClose = " )";
inline constexpr std::string_view kStatusAgnFileExists = "Agn file exists";
inline constexpr std::string_view kStatusNoAgnFile = "No agn file";
inline constexpr std::string_view kStatusAgnFileUnreadable = "Agn file unreadable";

inline constexpr uint32_t kStampValues[2] = {0x92EB263Eu, 0x3CA9B0E1u};
inline constexpr std::size_t kAgnFixedSize = 64;  // both header blocks, empty description
inline constexpr std::size_t kAgnStampOffset = 24;
inline constexpr std::size_t kAgnHouseSize = 24;
inline constexpr std::size_t kAgnVegRectSize = 16;
inline constexpr std::size_t kTrailerSize = 40;
inline constexpr uint8_t kTrailerStart[4] = {0x10, 0x32, 0x54, 0x76};
inline constexpr float kPlantedTreeSize = 0.012f;  // 0x3C449BA6
// Real annotation files are a few kilobytes; anything near this is not one.
inline constexpr std::uintmax_t kMaxAgnFileSize = 64u << 20;

// The stamps of the files written in one program run: a 32-bit linear congruential
// generator starting at 0 and never reseeded; each written file draws once and takes
// kStampValues[s >> 31]. The first six files get indexes 0, 0, 1, 0, 0, 1.
class StampSequence {
  public:
    uint32_t Next() {
        state_ = state_ * 134775813u + 1u;
        return kStampValues[state_ >> 31];
    }

  private:
    uint32_t state_ = 0;
};

// Converts the text of a height edit ("15", "15.5") to the float the header stores.
// Anything that is not a finite decimal number throws SylvoraError naming settingName
// and the text.
float HeightFromText(std::string_view text, std::string_view settingName);

// Copies the settings into ws.AgnHeader: floors, vegetation types, densities and
// heights; HouseCount := entries of ws.AgnHouses; Stamp, DescriptionLength := 0 and
// Description empty. VegCount, the lists and Trailer are not touched. The heights are
// converted first: on a conversion error nothing has changed.
void HeaderFromSettings(Workspace& ws, const HeaderOptions& settings);

// Empties the tile's annotation records: HouseCount, VegCount and DescriptionLength 0,
// Description empty, AgnHouses and AgnVegRects empty, and the TAutoTex lists OldTrees,
// TreeRects and OldHouses empty . The header's settings, Stamp and Trailer
// are not touched.
void ClearAgnRecords(Workspace& ws);

// Starts the tile's annotation data afresh: HeaderFromSettings, then ClearAgnRecords.
void ResetAgn(Workspace& ws, const HeaderOptions& settings);

// Trailer := the 40 fixed bytes.
void MakeTrailer(AgnHeader& header);

// AgnVegRects := the first Kept records (Kept = entries of OldTrees when preserving,
// else 0; never more than there are records), then one record per planted tree:
// X = Left / 255 - 0.5, Y = Top / 255 - 0.5, Width = Height = 0.012. VegCount follows.
void AddPlantedTrees(Workspace& ws, bool preserveOldTrees);

// One vegetation record in texture pixels: Left = round((X + 0.5) x 256), Top
// likewise, Right = round(Width x 256 + Left), Bottom likewise. Values off the tile are
// held at 0 and 65535 so that pixel arithmetic on them cannot overflow; NaN counts as 0.
OldTreeRect OldTreeFromRecord(const AgnVegRect& record);

// OldTrees := OldTreeFromRecord of each vegetation record (the first VegCount).
void OldTreesFromRecords(Workspace& ws);

struct FloatPoint {
    float X = 0, Y = 0;
    friend bool operator==(const FloatPoint&, const FloatPoint&) = default;
};

// Rotates point about pivot by angle radians (clockwise on screen, where y grows
// downward); differences and products in double, the result stored as float.
FloatPoint RotateAbout(FloatPoint point, FloatPoint pivot, double angle);

// OldHouses := one outline per house record, in display pixels: the corners
// (x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h) with x0 = (X + 0.5) x 255,
// w = SizeX x 255 (every value a float), the last three rotated about the first by
// Angle, each coordinate doubled and rounded. Extra and Angle are copied.
void OutlinesFromHouses(Workspace& ws);

// The name check of the writer: the last six characters (the first six of a shorter
// name), upper-cased, must be "AN.AGN".
bool AgnNameOk(std::string_view fileName);

// The file's bytes for the given records, exactly as laid out above. The counts and
// the description length written are those of the lists and the description given,
// so the bytes always parse back; Stamp is taken from the header. The second form
// reuses out's buffer.
void EncodeAgn(const AgnHeader& header, std::span<const AgnHouse> houses,
               std::span<const AgnVegRect> vegRects, std::vector<uint8_t>& out);
std::vector<uint8_t> EncodeAgn(const AgnHeader& header, std::span<const AgnHouse> houses,
                               std::span<const AgnVegRect> vegRects);

// The first half of a write, safe on a worker thread with its own workspace:
// HeaderFromSettings, MakeTrailer and AddPlantedTrees on ws (as a write leaves them),
// then the file's bytes with Stamp 0. Throws on a height that is not a number, with ws
// unchanged.
std::vector<uint8_t> BuildAgnFile(Workspace& ws, const HeaderOptions& settings,
                                  bool preserveOldTrees);

// Writes stamp into the bytes of an annotation file (at least kAgnFixedSize of them).
void StampAgnBytes(std::vector<uint8_t>& bytes, uint32_t stamp);

// The second half, on the one thread that owns the register and the stamps, in the
// order the files are to be written: the name check ("Filename Error " + name and
// nullopt, nothing written, no stamp drawn); then a stamp is drawn into the bytes, the
// tile is listed in the folder's register on disk, and the file is written whole
// through a temporary file renamed over it. A failed write throws SylvoraError naming
// the file and the cause, leaves any old file as it was, takes the tile off the
// register again and gives its stamp back. Returns the stamp written. workingFolder is
// the working texture's Folder, which registering sets (see TileRegister). flush: Now
// for a single save; a run passes Later and flushes the folder once at its end.
std::optional<uint32_t> CommitAgnFile(const std::string& fileName, std::vector<uint8_t>& bytes,
                                      StampSequence& stamps, TileRegister& tileRegister,
                                      std::string& workingFolder, MessageSink& messages,
                                      Flush flush = Flush::Now);

// The whole write of the open tile: BuildAgnFile, then CommitAgnFile; on success
// ws.AgnHeader.Stamp holds the stamp written. Returns false after a name error.
bool WriteAgn(Workspace& ws, const std::string& fileName, const HeaderOptions& settings,
              bool preserveOldTrees, StampSequence& stamps, TileRegister& tileRegister,
              MessageSink& messages);

// The contents of one annotation file.
struct AgnData {
    AgnHeader Header;
    std::vector<AgnHouse> Houses;
    std::vector<AgnVegRect> VegRects;
    friend bool operator==(const AgnData&, const AgnData&) = default;
};

// Parses a whole file. Every count is checked against the bytes that remain before
// anything is sized by it: a negative count, one the rest of the file cannot hold, or
// a file that ends inside its header throws SylvoraError naming fileName. Bytes after
// the records are the Trailer.
AgnData DecodeAgn(std::span<const uint8_t> bytes, const std::string& fileName);

// Reads the annotation file fileName: nullopt when there is no such file; throws
// SylvoraError naming the file when it cannot be read, is no regular file (a FIFO, a
// folder) or is malformed. Never touches
// a workspace, so a refused file leaves the open tile exactly as it was.
std::optional<AgnData> ReadAgn(const std::string& fileName);

// Makes a read file the open tile's annotation data: AgnHeader, AgnHouses and
// AgnVegRects from the file, and the TAutoTex lists OldTrees, TreeRects and OldHouses
// empty  until the conversions fill the old ones.
void ApplyAgn(Workspace& ws, AgnData data);

// The settings a read file shows in the window: sliders and lists as stored (a
// vegetation type outside 0..6 selects nothing: -1), heights as whole-number texts
// rounded halves to even ("16" for 15.5, "14" for 14.5; "0" for a non-finite value).
HeaderOptions SettingsFromHeader(const AgnHeader& header);

std::string HousesCaption(int32_t houseCount);  // "Houses " + n
std::string VegCountCaption(int32_t vegCount);  // "( " + n + " )"

// The captions of the two density sliders: "Density (" + n + "%)" and
// "Relative Density (" + n + "%)".
std::string DensityCaption(int density);
std::string RelativeDensityCaption(int relativeDensity);

}  // namespace sylvora
