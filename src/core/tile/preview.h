// The planting preview: the texture shown at twice its size (512 x 512) with the
// planted trees, the old trees and the houses of the tile drawn over it, and the
// interface through which the planter and the mask preparation drive the window.
//
// Display pixels are twice texture pixels: texel (x, y) covers display pixels
// (2x .. 2x + 1, 2y .. 2y + 1). A tree entry (Left, Top, Right, Bottom) is drawn as the
// one-pixel frame of columns X1 .. X2 - 1 and rows Y1 .. Y2 - 1, where X1 = round(2 Left),
// Y1 = round(2 Top), X2 = round(2 Right), Y2 = round(2 Bottom), halves to even; a tree
// planted at (x, y) therefore shows as a 7 x 7 frame from (2x, 2y) to (2x + 6, 2y + 6).
// Houses are filled polygons (even-odd rule, pixel centres), outlined in the fill
// colour, with their front edge (corner 0 to corner 1) drawn in white; lines are
// Bresenham lines that include both end points.
//
// Colours: the window toolkit names colours as 0x00BBGGRR values; a PreviewImage holds
// 0x00RRGGBB like the work images, so the constants below are given by their channels.
// Nothing here keeps state between calls: every picture is made from the workspace as
// it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kTreesPlantedCaption = "Trees planted  ";

inline constexpr uint32_t kPlantedTreeColour = MakePixel(0, 240, 0);  // toolkit 0x00F000
inline constexpr uint32_t kOldTreeColour = MakePixel(240, 240, 0);    // toolkit 0x00F0F0
inline constexpr uint32_t kHouseColour = MakePixel(240, 0, 0);        // toolkit 0x0000F0
inline constexpr uint32_t kHouseFrontColour = kWhite;                 // toolkit 0xFFFFFF
// The edge of what is kept clear around the houses, and the tint of excluded texels.
inline constexpr uint32_t kHouseClearanceColour = MakePixel(255, 0, 255);
inline constexpr uint32_t kExcludedColour = MakePixel(255, 255, 255);
inline constexpr uint32_t kVectorFreeColour = MakePixel(255, 220, 0);
inline constexpr uint32_t kVectorWaterColour = MakePixel(0, 200, 255);

// The 512 x 512 picture of the main view, 0x00RRGGBB pixels, row 0 on top. The buffer
// is allocated once by the constructor.
class PreviewImage {
  public:
    static constexpr int kSize = 512;

    PreviewImage() : pixels_(static_cast<std::size_t>(kSize) * kSize, kBlack) {}

    uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * kSize; }
    const uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * kSize;
    }
    uint32_t& At(int x, int y) { return Row(y)[x]; }
    uint32_t At(int x, int y) const { return Row(y)[x]; }
    std::span<uint32_t> Pixels() { return pixels_; }
    std::span<const uint32_t> Pixels() const { return pixels_; }
    void Fill(uint32_t value) { std::fill(pixels_.begin(), pixels_.end(), value); }

  private:
    std::vector<uint32_t> pixels_;
};

// A corner of a house outline, display pixels.
struct PreviewPoint {
    int64_t X = 0, Y = 0;
};

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). Values beyond
// +-2^40 (and NaN, as 0) are clamped: nothing that far off is ever on the picture.
int64_t RoundHalfEven(double value);

// The label text under the view: "Trees planted  " followed by the count.
std::string TreesPlantedCaption(int32_t treeCount);

// Draws the texture stretched over the whole picture, each texel as 2 x 2 pixels.
void PaintTexture(PreviewImage& image, const Image32& texture);

// The one-pixel frame of columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (corners given in
// either order); the parts off the picture are skipped.
void DrawFrame(PreviewImage& image, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
               uint32_t colour);

// A Bresenham line from (x0, y0) to (x1, y1), both ends included, clipped to the
// picture. A line with an end point farther than 2^24 pixels from the picture is not
// drawn at all (no real house lies there; the limit keeps the arithmetic exact).
void DrawLine(PreviewImage& image, PreviewPoint from, PreviewPoint to, uint32_t colour);

// Fills the polygon through the four corners by the even-odd rule: a pixel is inside
// when its centre is, edges being half-open (left and top edges in, right and bottom
// out). Then outlines it with the same colour, as a pen of that colour would.
void FillPolygon(PreviewImage& image, const std::array<PreviewPoint, 4>& corners, uint32_t colour);

// Draws the planted trees of ws.AutoTex.TreeRects in green and, when preserveOldTrees is
// set, the old trees of ws.AutoTex.OldTrees in yellow over them. Returns the caption of
// ws.TreeCount(), which the window shows under the view.
std::string DrawTrees(PreviewImage& image, const Workspace& ws, bool preserveOldTrees);

// Draws each house outline as a red polygon with its front edge in white.
void DrawHouses(PreviewImage& image, std::span<const HouseOutline> houses);

// The blocked layer: excluded texels hatched with kExcludedColour, and the edge of
// the texels kept clear around the houses (blocked texels with a free neighbour or on
// the tile's edge) in kHouseClearanceColour.
void DrawBlockedLayer(PreviewImage& image, const BlockedLayer& layer);

// The whole picture as the window shows it after a build: the texture, the trees, the
// blocked layer and the houses. Returns the trees-planted caption.
std::string DrawPreview(PreviewImage& image, const Workspace& ws, bool preserveOldTrees);

// Waits ms milliseconds on a steady clock (a negative count returns at once). Handles
// no events; only the window's batch preview pause uses it.
void Delay(int64_t ms);

// What the planter and the mask preparation show in the window besides the progress
// captions and positions. Every method does nothing by default, so a front end
// overrides only what it shows; core never waits or draws through anything else.
class PreviewSink {
  public:
    virtual ~PreviewSink() = default;
    // The processing panel over the view.
    virtual void ShowProcessPanel() {}
    virtual void HideProcessPanel() {}
    // Shows the texture, or hides the view while no texture is loaded.
    virtual void PaintTexture(const Workspace& /*ws*/) {}
    // Draws the trees over what the view shows and sets the trees-planted caption.
    virtual void DrawTrees(const Workspace& /*ws*/, bool /*preserveOldTrees*/) {}
    // Draws the blocked layer and the houses.
    virtual void DrawHouses(const Workspace& /*ws*/) {}
    // The mask was prepared anew: the window unchecks "Auto update".
    virtual void UncheckAutoUpdate() {}
    // The batch preview pause. The window waits here (with sylvora::Delay); tests and
    // the command line do not.
    virtual void Delay(int64_t /*ms*/) {}
};

// A PreviewSink that draws into its own picture, exactly as the window's view would;
// the command line writes it out and the window can show it as it stands.
class PreviewPicture : public PreviewSink {
  public:
    void PaintTexture(const Workspace& ws) override;
    void DrawTrees(const Workspace& ws, bool preserveOldTrees) override;
    void DrawHouses(const Workspace& ws) override;

    const PreviewImage& Image() const { return image_; }
    // The caption of the last DrawTrees, empty before the first.
    const std::string& Caption() const { return caption_; }

  private:
    PreviewImage image_;
    std::string caption_;
};

}  // namespace sylvora
