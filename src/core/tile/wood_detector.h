// Vegetation detectors beside the grey rule: which colours are wood.
//
// The grey rule (a texel is vegetation when its merged grey level is dark enough) is the
// default and lives in vegetation_mask.h and tile_kernels.h; a planting without a
// detector is exactly that rule. A detector adds one question, "is this colour wood?",
// and a texel is free for a tree only when the answer is yes (water, its band, pure black
// and the blocked layer stay blocked as before).
//
// A detector judges a colour by its 5-6-5 cell: red and blue cut to 5 bits, green to 6,
// the cell's colour being (R5 * 8, G6 * 4, B5 * 8). The two key colours of a DXT1 block
// are such colours exactly, and the verdicts of all 65,536 cells fit a table of 64 KB
// that the lean path reads once per palette entry, so a tile costs about what the grey
// rule costs.
//
// Two detectors:
// - Colour, built in: the colour is green by excess green minus excess red on chromatic
//   coordinates (3G - 2.4R - B > 0, that is 15G > 12R + 5B), and the grey rule still
//   sets how dark it must be: the Planting and Resolution positions keep their meaning.
// - Trained: one Gaussian in RGB fitted to the texels of the patches marked wood and one
//   to those marked not wood; a colour is wood when ln p(colour | wood) - ln p(colour |
//   not wood) exceeds the margin. The Planting and Resolution positions do not apply:
//   the model alone decides.
//
// The verdicts use only +, -, * and / on the model's numbers (and a logarithm of our
// own), so a model gives the same table, and the same trees, on every system. Its file
// is files/detector_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/report.h"

namespace sylvora {

// The margin a trained model gets: a colour must be e^2 (about 7.4) times likelier wood
// than not. Chosen by measurement on the labelled set (docs/woods-detector.md).
inline constexpr double kDefaultWoodMargin = 2.0;

// The grey limit under a detector that sets no darkness: every grey level below 255
// (water, its band and pure black, which the scan makes white) is dark enough.
inline constexpr int64_t kNoDarknessLimit = 254;

// The 5-6-5 cell of a colour, and the colour of a cell.
constexpr uint32_t ColourCell(uint32_t red, uint32_t green, uint32_t blue) {
    return ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3);
}
constexpr uint32_t PixelCell(uint32_t pixel) {
    return ColourCell(PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel));
}
constexpr uint32_t CellPixel(uint32_t cell) {
    return MakePixel(((cell >> 11) & 0x1Fu) * 8, ((cell >> 5) & 0x3Fu) * 4, (cell & 0x1Fu) * 8);
}

// Green by excess green minus excess red.
constexpr bool IsGreen(uint32_t red, uint32_t green, uint32_t blue) {
    return 15 * green > 12 * red + 5 * blue;
}

// A Gaussian over colours (red, green, blue, each 0..255).
struct ColourGaussian {
    std::array<double, 3> Mean{};
    // rr, rg, rb, gg, gb, bb
    std::array<double, 6> Covariance{};
};

// A rectangle of a texture marked wood or not wood, in texels from the picture's top
// left corner. Texture is the path as given.
struct WoodPatch {
    std::string Texture;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Wood = true;
    friend bool operator==(const WoodPatch&, const WoodPatch&) = default;
};

struct WoodModel {
    ColourGaussian Wood;
    ColourGaussian Other;  // not wood
    double Margin = kDefaultWoodMargin;
    std::vector<WoodPatch> Patches;  // what the model was trained on, in the order given
};

// One detector, immutable once made: its verdict on each of the 65,536 colour cells.
// Shared by every worker of a run.
class WoodDetector {
  public:
    // The built-in colour detector.
    static std::shared_ptr<const WoodDetector> BuiltIn();
    // A trained detector. Throws SylvoraError when a covariance is not positive
    // definite or a number is not finite.
    static std::shared_ptr<const WoodDetector> Trained(WoodModel model);

    // The Planting and Resolution positions still limit how dark wood is (the built-in
    // detector); a trained one sets no darkness.
    bool UsesGreyLimit() const { return !trained_; }
    // The trained model; empty numbers for the built-in detector.
    const WoodModel& Model() const { return model_; }

    bool IsWoodCell(uint32_t cell) const { return notWood_[cell & 0xFFFFu] == 0; }
    bool IsWoodPixel(uint32_t pixel) const { return IsWoodCell(PixelCell(pixel)); }
    // Byte c is 0x0F when cell c is not wood, else 0: AND-ed with the verdict bit of a
    // palette entry, it is that entry's "blocked" bit (one look-up and one AND an entry).
    std::span<const uint8_t, 65536> NotWood() const { return notWood_; }

  private:
    WoodDetector() = default;
    bool trained_ = false;
    WoodModel model_;
    std::array<uint8_t, 65536> notWood_{};
};

// Whether a texel of colour pixel may get a tree by its colour alone (water, its band and
// the blocked layer aside): not pure black, (red + green + blue) div 3 at most greyLimit
// (GreyLimit of the options: 254 under a trained detector), and, when there is a
// detector, its verdict on the colour's cell. The plain, texel-by-texel statement of
// what the work images and the lean path compute.
bool IsVegetation(uint32_t pixel, int64_t greyLimit, const WoodDetector* detector);

// The plain verdict of a model on one colour, as the detector's table holds it for a
// cell's colour. Throws SylvoraError for a model whose covariance is not positive definite.
bool ModelSaysWood(const WoodModel& model, uint32_t red, uint32_t green, uint32_t blue);

// The sums of a set of colours, from which a Gaussian is fitted.
struct ColourSums {
    uint64_t Count = 0;
    std::array<uint64_t, 3> Sum{};      // r, g, b
    std::array<uint64_t, 6> Product{};  // rr, rg, rb, gg, gb, bb
    void Add(uint32_t pixel);
    void Add(const ColourSums& other);
};

// The Gaussian of the sums, its variances widened by the spread of a colour cell (so a
// patch of one colour still gives a usable model).
ColourGaussian FitGaussian(const ColourSums& sums);

// Adds the colours of the texels of patch (x, y, width, height) in texture (a decoded
// picture, row 0 on top), leaving out black texels (water in a batch decode, and pure
// black). The rectangle must lie on the picture.
void AddPatchColours(const Image32& texture, const WoodPatch& patch, ColourSums& sums);

// The patches of a training under way and the sums of their colours, so that a model
// is fitted again at once whenever a patch comes or goes (the window's "Train" mode).
class WoodTraining {
  public:
    // Adds patch, whose texture's colours are colours (as a batch decodes them:
    // transparent texels black). The rectangle must lie on the picture.
    void Add(const WoodPatch& patch, const Image32& colours);
    void RemoveLast();
    void Clear();

    std::span<const WoodPatch> Patches() const { return patches_; }
    int WoodPatches() const;
    int OtherPatches() const;
    // There are wood and not-wood texels to fit.
    bool Ready() const;
    // The model of the patches so far (Ready() must hold), with kDefaultWoodMargin.
    WoodModel Model() const;

  private:
    std::vector<WoodPatch> patches_;
    std::vector<ColourSums> sums_;
};

// Trains a model on patches: reads each texture once (its colours as a batch decodes
// them), fits the wood and the not-wood Gaussians. Throws SylvoraError naming the
// texture when it cannot be read or is no DXT1 texture, or naming the patch when it
// reaches off the texture; and when there is no wood or no not-wood texel at all.
WoodModel TrainWoodModel(std::vector<WoodPatch> patches);

// How much of the patches' texels (black ones left out) a detector calls wood.
struct WoodJudgement {
    uint64_t Wood = 0, WoodAsWood = 0;    // texels of wood patches, and those judged wood
    uint64_t Other = 0, OtherAsWood = 0;  // texels of not-wood patches, and those judged wood
};
// Reads the patches' textures as TrainWoodModel does (and throws as it does).
WoodJudgement JudgePatches(const WoodDetector& detector, std::span<const WoodPatch> patches);

// Parses "TEXTURE:X,Y,W,H" (texels; the texture's name may itself hold colons: the
// rectangle follows the last one). Throws SylvoraError saying what is wrong when the
// text is no such rectangle or the rectangle does not lie on a 256 x 256 texture.
WoodPatch ParseWoodPatch(std::string_view text, bool wood);
std::string WoodPatchText(const WoodPatch& patch);

// A covariance (rr, rg, rb, gg, gb, bb) a model can use: finite and positive definite.
bool PositiveDefinite(const std::array<double, 6>& covariance);

// ln x for x > 0, the same on every system.
double PortableLog(double x);

}  // namespace sylvora
