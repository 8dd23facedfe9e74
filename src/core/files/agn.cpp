/*
 * Reads, writes and converts annotation files. Each one is a little-endian record of floor
 * settings, counts, a stamp, a description, vegetation types, densities and heights, followed by
 * house records, vegetation rectangles and a trailer. DecodeAgn and ReadAgn turn bytes into
 * AgnData, which ApplyAgn moves into the Workspace; OldTreesFromRecords, OutlinesFromHouses and
 * SettingsFromHeader derive the display lists and the page options from those records. For a save,
 * BuildAgnFile fills the header from the options and appends the planted trees, EncodeAgn writes
 * the fields in the order DecodeAgn reads them, and CommitAgnFile stamps the bytes and has the
 * register write them.
 */
#include "core/files/agn.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/base/file_io.h"
#include "core/base/names.h"

namespace sylvora {

namespace {

constexpr std::string_view kSettingMinHeight1 = "Min Height of vegetation type 1";
constexpr std::string_view kSettingMaxHeight1 = "Max Height of vegetation type 1";
constexpr std::string_view kSettingMinHeight2 = "Min Height of vegetation type 2";
constexpr std::string_view kSettingMaxHeight2 = "Max Height of vegetation type 2";

// Old tree coordinates far off the tile are held here, so that doubling them for the
// display or widening them by clearances stays far from overflow.
constexpr double kMaxOldTreeCoordinate = 65535;

// std::nearbyint rounds in the current rounding mode. In the default mode a tie goes to the even
// neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
double NearestEven(double v) {
    return std::nearbyint(v);
}

// The test is written as !(rounded > 0) so that NaN falls into it as well. For example, -3 and NaN
// give 0, and 70000 gives 65535.
uint32_t ToOldTreeCoordinate(double rounded) {
    if (!(rounded > 0)) {
        return 0;  // negative or NaN
    }
    return static_cast<uint32_t>(std::min(rounded, kMaxOldTreeCoordinate));
}

int32_t RoundToInt32(double v) {
    const double r = NearestEven(v);
    if (std::isnan(r)) {
        return 0;
    }
    return static_cast<int32_t>(
        std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Turns a height into text for the options page: 12.5 gives "12", 13.5 gives "14", and -0.3 rounds
// to -0 and prints "0". Infinity and NaN also give "0".
std::string WholeNumberText(float v) {
    if (!std::isfinite(v)) {
        return "0";
    }
    double r = NearestEven(v);
    if (r == 0) {
        r = 0;  // no "-0"
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", r);
    return text;
}

// Reads the file front to back; every size is checked against what remains.
class AgnParser {
  public:
    // fileName is held by reference, so the string must outlive the parser; DecodeAgn creates and
    // uses both within one call.
    AgnParser(std::span<const uint8_t> bytes, const std::string& fileName)
        : bytes_(bytes), fileName_(fileName) {}

    // at_ never passes bytes_.size(), because each read follows a NeedHeader or CheckedCount that
    // proved the room, so this subtraction cannot wrap.
    std::size_t Remaining() const { return bytes_.size() - at_; }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw SylvoraError(CannotRead(fileName_, problem));
    }

    // For example, a 20-byte file fails at the first NeedHeader(32) with "ends inside its header
    // (20 bytes)".
    void NeedHeader(std::size_t size) const {
        if (Remaining() < size) {
            Fail("the annotation file ends inside its header (" + std::to_string(bytes_.size()) +
                 " bytes)");
        }
    }

    // A count from the file, checked before anything is sized by it.
    std::size_t CheckedCount(int32_t count, std::size_t recordSize, const char* what) const {
        // A count read from the file is refused when negative or when its records exceed the bytes
        // left, before any vector is reserved with it. For example, 5 records of 16 bytes need 80
        // bytes, so this fails if only 70 remain.
        if (count < 0) {
            Fail(std::string("the annotation file announces a negative number of ") + what + " (" +
                 std::to_string(count) + ")");
        }
        // count is at most INT32_MAX, and the product is taken in 64 bits, so it cannot wrap for
        // record sizes this parser uses.
        const uint64_t needed = static_cast<uint64_t>(count) * recordSize;
        if (needed > Remaining()) {
            Fail(std::string("the annotation file announces ") + std::to_string(count) + " " +
                 what +
                 (recordSize > 1 ? " (" + std::to_string(needed) + " bytes)" : std::string()) +
                 " but only " + std::to_string(Remaining()) + " bytes follow");
        }
        return static_cast<std::size_t>(count);
    }

    // The unsigned value converts to the signed value with the same 32-bit pattern, so the bytes
    // FF FF FF FF read as -1.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // There is no bounds check here; the caller must already have checked for four bytes with
    // NeedHeader or CheckedCount.
    uint32_t U32() {
        const uint32_t v = GetU32(&bytes_[at_]);
        at_ += 4;
        return v;
    }
    float F32() {
        const float v = GetF32(&bytes_[at_]);
        at_ += 4;
        return v;
    }
    // Returns a view into the caller's bytes, not a copy; DecodeAgn copies the description and
    // trailer out of it.
    std::span<const uint8_t> Take(std::size_t n) {
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }

  private:
    std::span<const uint8_t> bytes_;
    const std::string& fileName_;
    std::size_t at_ = 0;
};

}  // namespace

// Parses a height the user typed, ignoring spaces at either end. For example, "  +12.5 " gives
// 12.5, while "", "12m" and "1e39" throw, naming the setting and quoting the text as given.
float HeightFromText(std::string_view text, std::string_view settingName) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') {
        t.remove_prefix(1);
    }
    while (!t.empty() && t.back() == ' ') {
        t.remove_suffix(1);
    }
    // from_chars accepts no leading '+', so a single '+' is dropped here. It is kept before a '-',
    // so "+-5" still fails instead of reading as -5.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') {
        t.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    const bool whole = !t.empty() && ec == std::errc() && end == t.data() + t.size();
    // from_chars also parses "inf" and "nan", which the finiteness test refuses. A value beyond
    // FLT_MAX is refused because it would not fit in a float.
    if (!whole || !std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        throw SylvoraError("The setting " + std::string(settingName) + " is not a number: '" +
                           std::string(text) + "'");
    }
    return static_cast<float>(value);
}

// Fills the header from the page options. HouseCount comes from the houses now held, and the stamp
// and description are cleared. VegCount and the trailer are left to AddPlantedTrees and
// MakeTrailer.
void HeaderFromSettings(Workspace& ws, const HeaderOptions& settings) {
    // Converted before anything changes, so a bad text leaves the header as it was.
    const float minHeight1 = HeightFromText(settings.MinHeight1, kSettingMinHeight1);
    const float maxHeight1 = HeightFromText(settings.MaxHeight1, kSettingMaxHeight1);
    const float minHeight2 = HeightFromText(settings.MinHeight2, kSettingMinHeight2);
    const float maxHeight2 = HeightFromText(settings.MaxHeight2, kSettingMaxHeight2);
    AgnHeader& h = ws.AgnHeader;
    h.Floors1to2 = settings.Floors1to2;
    h.Floors3to5 = settings.Floors3to5;
    h.Floors6to8 = settings.Floors6to8;
    h.Floors8to12 = settings.Floors8to12;
    h.HouseCount = static_cast<int32_t>(ws.AgnHouses.size());
    h.Stamp = 0;
    h.DescriptionLength = 0;
    h.Description.clear();
    h.VegType1 = settings.VegType1;
    h.VegType2 = settings.VegType2;
    h.RelativeDensity = settings.RelativeDensity;
    h.TreeDensity = settings.TreeDensity;
    h.MinHeight1 = minHeight1;
    h.MaxHeight1 = maxHeight1;
    h.MinHeight2 = minHeight2;
    h.MaxHeight2 = maxHeight2;
}

// Empties the records and the lists derived from them, and zeroes the header's counts. Floor
// settings, vegetation types, densities, heights and the stamp keep their values.
void ClearAgnRecords(Workspace& ws) {
    ws.AgnHeader.VegCount = 0;
    ws.AgnHeader.HouseCount = 0;
    ws.AgnHeader.DescriptionLength = 0;
    ws.AgnHeader.Description.clear();
    ws.AgnHouses.clear();
    ws.AgnVegRects.clear();
    ws.AutoTex.OldTrees.clear();
    ws.AutoTex.TreeRects.clear();
    ws.AutoTex.OldHouses.clear();
}

// The header is filled first, so a bad height throws from HeaderFromSettings before any record is
// cleared, and a failed reset changes nothing.
void ResetAgn(Workspace& ws, const HeaderOptions& settings) {
    HeaderFromSettings(ws, settings);
    ClearAgnRecords(ws);
}

// Replaces any trailer read from a file with kTrailerSize bytes that begin with kTrailerStart and
// are zero after it.
void MakeTrailer(AgnHeader& header) {
    header.Trailer.assign(kTrailerSize, 0);
    std::copy(std::begin(kTrailerStart), std::end(kTrailerStart), header.Trailer.begin());
}

// With preservation on, the first records are kept, as many as there are old trees. These are the
// records OldTreesFromRecords turned into OldTrees one by one; without preservation all are
// dropped. Each planted tree is converted from texels as Left / 255 - 0.5, so Left 0 gives -0.5,
// 51 gives -0.3 and 255 gives 0.5. VegCount then equals the records held.
void AddPlantedTrees(Workspace& ws, bool preserveOldTrees) {
    const std::size_t kept =
        preserveOldTrees ? std::min(ws.AutoTex.OldTrees.size(), ws.AgnVegRects.size()) : 0;
    ws.AgnVegRects.resize(kept);
    ws.AgnVegRects.reserve(kept + ws.AutoTex.TreeRects.size());
    for (const TreeRect& tree : ws.AutoTex.TreeRects) {
        ws.AgnVegRects.push_back({static_cast<float>(static_cast<double>(tree.Left) / 255.0 - 0.5),
                                  static_cast<float>(static_cast<double>(tree.Top) / 255.0 - 0.5),
                                  kPlantedTreeSize, kPlantedTreeSize});
    }
    ws.AgnHeader.VegCount = static_cast<int32_t>(ws.AgnVegRects.size());
}

OldTreeRect OldTreeFromRecord(const AgnVegRect& r) {
    // Maps a record back to texel-like units with a factor of 256: X = -0.5 gives 0 and X = 0
    // gives 128. The right edge is Width * 256 added to the rounded left, so Width 0.01 at left
    // 128 gives 130.56, rounded to 131; each edge is then clamped to 0..65535.
    const double left = NearestEven((static_cast<double>(r.X) + 0.5) * 256.0);
    const double top = NearestEven((static_cast<double>(r.Y) + 0.5) * 256.0);
    const double right = NearestEven(static_cast<double>(r.Width) * 256.0 + left);
    const double bottom = NearestEven(static_cast<double>(r.Height) * 256.0 + top);
    return {ToOldTreeCoordinate(left), ToOldTreeCoordinate(top), ToOldTreeCoordinate(right),
            ToOldTreeCoordinate(bottom)};
}

void OldTreesFromRecords(Workspace& ws) {
    // A header count below zero gives 0, and one above the records held is cut to them, so
    // indexing AgnVegRects stays in range.
    const std::size_t count = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(ws.AgnHeader.VegCount, 0)), ws.AgnVegRects.size());
    std::vector<OldTreeRect>& oldTrees = ws.AutoTex.OldTrees;
    oldTrees.clear();
    oldTrees.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        oldTrees.push_back(OldTreeFromRecord(ws.AgnVegRects[i]));
    }
}

// The angle is in radians, as std::cos and std::sin take it. For example, (1, 0) turned about (0,
// 0) by pi/2 gives (0, 1) up to rounding.
FloatPoint RotateAbout(FloatPoint point, FloatPoint pivot, double angle) {
    const double dx = static_cast<double>(point.X) - pivot.X;
    const double dy = static_cast<double>(point.Y) - pivot.Y;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {static_cast<float>(c * dx - s * dy + pivot.X),
            static_cast<float>(s * dx + c * dy + pivot.Y)};
}

// Each house's origin is at (X + 0.5) * 255 and its sides are SizeX * 255 and SizeY * 255. The
// other three corners are turned about the origin by the house's Angle, and all four are doubled
// and rounded for the display. For example, X = 0 gives 127.5, shown at 255.
void OutlinesFromHouses(Workspace& ws) {
    std::vector<HouseOutline>& outlines = ws.AutoTex.OldHouses;
    outlines.clear();
    outlines.reserve(ws.AgnHouses.size());
    for (const AgnHouse& house : ws.AgnHouses) {
        const float x0 = static_cast<float>((static_cast<double>(house.X) + 0.5) * 255.0);
        const float y0 = static_cast<float>((static_cast<double>(house.Y) + 0.5) * 255.0);
        const float w = static_cast<float>(static_cast<double>(house.SizeX) * 255.0);
        const float h = static_cast<float>(static_cast<double>(house.SizeY) * 255.0);
        const FloatPoint p0{x0, y0};
        const FloatPoint p1 = RotateAbout({x0 + w, y0}, p0, house.Angle);
        const FloatPoint p2 = RotateAbout({x0 + w, y0 + h}, p0, house.Angle);
        const FloatPoint p3 = RotateAbout({x0, y0 + h}, p0, house.Angle);
        auto display = [](float v) { return RoundToInt32(2.0 * static_cast<double>(v)); };
        outlines.push_back({display(p0.X), display(p0.Y), display(p1.X), display(p1.Y),
                            display(p2.X), display(p2.Y), display(p3.X), display(p3.Y), house.Extra,
                            house.Angle});
    }
}

// The name must end in kAgnNameEnding, compared without regard to case.
bool AgnNameOk(std::string_view fileName) {
    return EndsWithIgnoringCase(fileName, kAgnNameEnding);
}

// The counts and the description length written here come from the spans and the Description
// itself, not from HouseCount, VegCount or DescriptionLength, so the bytes always agree with the
// records that follow. out is cleared first, so one buffer can be reused between calls.
void EncodeAgn(const AgnHeader& header, std::span<const AgnHouse> houses,
               std::span<const AgnVegRect> vegRects, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(kAgnFixedSize + header.Description.size() + kAgnHouseSize * houses.size() +
                kAgnVegRectSize * vegRects.size() + header.Trailer.size());
    auto i32 = [&out](int32_t v) { PutU32(out, static_cast<uint32_t>(v)); };
    i32(header.Floors1to2);
    i32(header.Floors3to5);
    i32(header.Floors6to8);
    i32(header.Floors8to12);
    i32(static_cast<int32_t>(houses.size()));
    i32(static_cast<int32_t>(vegRects.size()));
    PutU32(out, header.Stamp);
    i32(static_cast<int32_t>(header.Description.size()));
    out.insert(out.end(), header.Description.begin(), header.Description.end());
    i32(header.VegType1);
    i32(header.VegType2);
    i32(header.RelativeDensity);
    i32(header.TreeDensity);
    PutF32(out, header.MinHeight1);
    PutF32(out, header.MaxHeight1);
    PutF32(out, header.MinHeight2);
    PutF32(out, header.MaxHeight2);
    for (const AgnHouse& house : houses) {
        PutF32(out, house.X);
        PutF32(out, house.Y);
        PutU32(out, house.Extra);
        PutF32(out, house.Angle);
        PutF32(out, house.SizeX);
        PutF32(out, house.SizeY);
    }
    for (const AgnVegRect& r : vegRects) {
        PutF32(out, r.X);
        PutF32(out, r.Y);
        PutF32(out, r.Width);
        PutF32(out, r.Height);
    }
    out.insert(out.end(), header.Trailer.begin(), header.Trailer.end());
}

std::vector<uint8_t> EncodeAgn(const AgnHeader& header, std::span<const AgnHouse> houses,
                               std::span<const AgnVegRect> vegRects) {
    std::vector<uint8_t> out;
    EncodeAgn(header, houses, vegRects, out);
    return out;
}

// The header is filled first, so a bad height throws before the trailer or the trees change. The
// result's stamp is zero; CommitAgnFile stamps the bytes only when they are written. The
// workspace's header and vegetation records are left as encoded.
std::vector<uint8_t> BuildAgnFile(Workspace& ws, const HeaderOptions& settings,
                                  bool preserveOldTrees) {
    HeaderFromSettings(ws, settings);
    MakeTrailer(ws.AgnHeader);
    AddPlantedTrees(ws, preserveOldTrees);
    return EncodeAgn(ws.AgnHeader, ws.AgnHouses, ws.AgnVegRects);
}

// Writes the stamp low byte first into the four bytes at kAgnStampOffset. The caller must provide
// them; CommitAgnFile checks the size against kAgnFixedSize before calling.
void StampAgnBytes(std::vector<uint8_t>& bytes, uint32_t stamp) {
    for (int i = 0; i < 4; ++i) {
        bytes[kAgnStampOffset + static_cast<std::size_t>(i)] =
            static_cast<uint8_t>(stamp >> (8 * i));
    }
}

std::optional<uint32_t> CommitAgnFile(const std::string& fileName, std::vector<uint8_t>& bytes,
                                      StampSequence& stamps, TileRegister& tileRegister,
                                      std::string& workingFolder, MessageSink& messages,
                                      Flush flush) {
    // A name without the annotation ending is refused with a message and nullopt, before any stamp
    // is drawn or anything is written.
    if (!AgnNameOk(fileName)) {
        messages.ShowMessage(std::string(kMsgFilenameError) + fileName);
        return std::nullopt;
    }
    if (bytes.size() < kAgnFixedSize) {
        throw std::invalid_argument("CommitAgnFile: not the bytes of an annotation file");
    }
    // The whole sequence is copied so that a failed write restores it, and the next file gets the
    // stamp this one would have had.
    const StampSequence before = stamps;
    const uint32_t stamp = stamps.Next();
    StampAgnBytes(bytes, stamp);
    try {
        // The write is handed to RegisterTile as a callback, so the register decides when the file
        // is written relative to its own file.
        tileRegister.RegisterTile(
            fileName, workingFolder, messages, [&] { WriteFileAtomically(fileName, bytes, flush); },
            flush);
    } catch (...) {
        stamps = before;  // stamps are drawn for written files only
        throw;
    }
    return stamp;
}

// Returns false only when the name is refused; input/output failures throw from CommitAgnFile. On
// success the header's Stamp matches the stamp in the written bytes.
bool WriteAgn(Workspace& ws, const std::string& fileName, const HeaderOptions& settings,
              bool preserveOldTrees, StampSequence& stamps, TileRegister& tileRegister,
              MessageSink& messages) {
    std::vector<uint8_t> bytes = BuildAgnFile(ws, settings, preserveOldTrees);
    const std::optional<uint32_t> stamp =
        CommitAgnFile(fileName, bytes, stamps, tileRegister, ws.AutoTex.Folder, messages);
    if (!stamp) {
        return false;
    }
    ws.AgnHeader.Stamp = *stamp;
    return true;
}

// Fields are read in the order EncodeAgn writes them, and each count is checked against the bytes
// left before anything is reserved for it. The values themselves are taken as they stand, and
// whatever follows the vegetation records, possibly nothing, becomes the trailer.
AgnData DecodeAgn(std::span<const uint8_t> bytes, const std::string& fileName) {
    AgnParser in(bytes, fileName);
    AgnData data;
    AgnHeader& h = data.Header;
    // The first fixed block is eight 4-byte fields: four floor settings, the house and vegetation
    // counts, the stamp and the description length.
    in.NeedHeader(32);
    h.Floors1to2 = in.I32();
    h.Floors3to5 = in.I32();
    h.Floors6to8 = in.I32();
    h.Floors8to12 = in.I32();
    h.HouseCount = in.I32();
    h.VegCount = in.I32();
    h.Stamp = in.U32();
    h.DescriptionLength = in.I32();
    const std::size_t descriptionLength =
        in.CheckedCount(h.DescriptionLength, 1, "description bytes");
    const auto description = in.Take(descriptionLength);
    h.Description.assign(description.begin(), description.end());
    // The second fixed block, after the description, is four 4-byte integers followed by four
    // heights as floats.
    in.NeedHeader(32);
    h.VegType1 = in.I32();
    h.VegType2 = in.I32();
    h.RelativeDensity = in.I32();
    h.TreeDensity = in.I32();
    h.MinHeight1 = in.F32();
    h.MaxHeight1 = in.F32();
    h.MinHeight2 = in.F32();
    h.MaxHeight2 = in.F32();
    const std::size_t houseCount = in.CheckedCount(h.HouseCount, kAgnHouseSize, "house records");
    data.Houses.reserve(houseCount);
    for (std::size_t i = 0; i < houseCount; ++i) {
        AgnHouse house;
        house.X = in.F32();
        house.Y = in.F32();
        house.Extra = in.U32();
        house.Angle = in.F32();
        house.SizeX = in.F32();
        house.SizeY = in.F32();
        data.Houses.push_back(house);
    }
    const std::size_t vegCount = in.CheckedCount(h.VegCount, kAgnVegRectSize, "vegetation records");
    data.VegRects.reserve(vegCount);
    for (std::size_t i = 0; i < vegCount; ++i) {
        AgnVegRect r;
        r.X = in.F32();
        r.Y = in.F32();
        r.Width = in.F32();
        r.Height = in.F32();
        data.VegRects.push_back(r);
    }
    const auto trailer = in.Take(in.Remaining());
    h.Trailer.assign(trailer.begin(), trailer.end());
    return data;
}

// Gives nullopt only when the path does not exist. A path that is there but cannot be read, is
// larger than kMaxAgnFileSize or does not decode throws SylvoraError naming it.
std::optional<AgnData> ReadAgn(const std::string& fileName) {
    if (!PathExists(fileName)) {
        return std::nullopt;
    }
    // Anything but a regular file (a FIFO, a folder) is an error naming it, never a wait.
    const std::vector<uint8_t> bytes = ReadWholeFile(fileName, kMaxAgnFileSize);
    return DecodeAgn(bytes, fileName);
}

// The derived lists describe the previous records, so they are emptied here. OldTreesFromRecords
// and OutlinesFromHouses are what fill them again from the new records.
void ApplyAgn(Workspace& ws, AgnData data) {
    ws.AgnHeader = std::move(data.Header);
    ws.AgnHouses = std::move(data.Houses);
    ws.AgnVegRects = std::move(data.VegRects);
    ws.AutoTex.OldTrees.clear();
    ws.AutoTex.TreeRects.clear();
    ws.AutoTex.OldHouses.clear();
}

// A vegetation type outside 0 to kVegetationTypeCount - 1 becomes -1, and each height becomes
// whole-number text, so 12.7 gives "13".
HeaderOptions SettingsFromHeader(const AgnHeader& header) {
    auto vegetationType = [](int32_t index) {
        return index >= 0 && index < kVegetationTypeCount ? index : -1;
    };
    HeaderOptions s;
    s.RelativeDensity = header.RelativeDensity;
    s.TreeDensity = header.TreeDensity;
    s.MinHeight1 = WholeNumberText(header.MinHeight1);
    s.MaxHeight1 = WholeNumberText(header.MaxHeight1);
    s.MinHeight2 = WholeNumberText(header.MinHeight2);
    s.MaxHeight2 = WholeNumberText(header.MaxHeight2);
    s.VegType1 = vegetationType(header.VegType1);
    s.VegType2 = vegetationType(header.VegType2);
    s.Floors1to2 = header.Floors1to2;
    s.Floors3to5 = header.Floors3to5;
    s.Floors6to8 = header.Floors6to8;
    s.Floors8to12 = header.Floors8to12;
    return s;
}

std::string HousesCaption(int32_t houseCount) {
    return std::string(kCaptionHousesPrefix) + std::to_string(houseCount);
}

std::string VegCountCaption(int32_t vegCount) {
    return std::string(kCaptionVegCountOpen) + std::to_string(vegCount) +
           std::string(kCaptionVegCountClose);
}

std::string DensityCaption(int density) {
    return "Density (" + std::to_string(density) + "%)";
}

std::string RelativeDensityCaption(int relativeDensity) {
    return "Relative Density (" + std::to_string(relativeDensity) + "%)";
}

}  // namespace sylvora
