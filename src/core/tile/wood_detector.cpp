/*
 * Decides, colour by colour, whether a texel is wood, and builds that decision from marked patches
 * of textures. Training sums the colour moments of each wood and not-wood patch, FitGaussian turns
 * each class's pooled sums into a mean and covariance, and TestOf turns the two Gaussians into one
 * quadratic test. A detector evaluates its test once per colour cell into the notWood_ table, so
 * judging a pixel later is a lookup. WoodTraining keeps one sum per patch as patches are added,
 * while TrainWoodModel and JudgePatches read each texture once through ForEachPatch.
 */
#include "core/tile/wood_detector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"

namespace sylvora {

namespace {

// Side of a texture; ParseWoodPatch keeps every patch inside a kSize x kSize square.
constexpr int kSize = 256;
constexpr uint32_t kCellCount = 65536;

// The spread of the colours in one cell: red and blue steps of 8, green steps of 4
// (the variance of a uniform step s is s^2 / 12).
constexpr double kCellVarianceRedBlue = 64.0 / 12.0;
// Added to the covariance diagonal in FitGaussian, so even a class whose texels all share one
// colour gets a positive definite covariance.
constexpr double kCellVarianceGreen = 16.0 / 12.0;

constexpr std::string_view kNotPositiveModel = "the detector's covariance is not positive definite";
constexpr std::string_view kNotFinite = "the detector's numbers must be finite";
constexpr std::string_view kNoWoodTexel = "no texel of a wood patch to train on";
constexpr std::string_view kNoOtherTexel = "no texel of a not-wood patch to train on";
constexpr std::string_view kBadPatch = "should be TEXTURE:X,Y,W,H with whole numbers (got '";
constexpr std::string_view kPatchOff = " reaches off the 256 x 256 texture";
constexpr std::string_view kNoSuchTexture = "no such file";

// The inverse and the log determinant of a covariance, or nothing when it is not
// positive definite.
struct Precision {
    std::array<double, 6> Inverse{};  // rr, rg, rb, gg, gb, bb
    double LogDeterminant = 0;
};

// The covariance is read as a = rr, b = rg, d = rb, e = gg, f = gb, g = bb. i00, i01 and i02 are
// the cofactors of the first row, and det is expanded along that row. With the identity
// {1,0,0,1,0,1}, m2 = 1 and det = 1, the inverse is the identity and the log determinant is 0.
std::optional<Precision> PrecisionOf(const std::array<double, 6>& c) {
    const double a = c[0], b = c[1], d = c[2], e = c[3], f = c[4], g = c[5];
    for (const double v : c) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    // Leading minors positive: positive definite (Sylvester).
    const double m2 = a * e - b * b;
    const double i00 = e * g - f * f;
    const double i01 = d * f - b * g;
    const double i02 = b * f - d * e;
    const double det = a * i00 + b * i01 + d * i02;
    // Written as negations so that a NaN fails the test as well.
    if (!(a > 0) || !(m2 > 0) || !(det > 0) || !std::isfinite(det)) {
        return std::nullopt;
    }
    Precision p;
    p.Inverse = {i00 / det, i01 / det, i02 / det, (a * g - d * d) / det, (b * d - a * f) / det,
                 m2 / det};
    p.LogDeterminant = PortableLog(det);
    return p;
}

// The squared Mahalanobis distance. The off-diagonal terms are doubled because the precision is
// symmetric. With an identity precision and mean 0, the colour (3, 4, 0) gives 25.
double Mahalanobis(const std::array<double, 3>& mean, const Precision& p, double r, double g,
                   double b) {
    const double x = r - mean[0], y = g - mean[1], z = b - mean[2];
    const auto& i = p.Inverse;
    return i[0] * x * x + i[3] * y * y + i[5] * z * z +
           2 * (i[1] * x * y + i[2] * x * z + i[4] * y * z);
}

// The verdict of a model as a test on one colour: wood when
// d(other) - d(wood) > 2 margin + ln det(wood) - ln det(other).
struct ModelTest {
    Precision Wood, Other;
    double Limit = 0;
};

// Throws SylvoraError on a non-finite mean or margin, or on either covariance not being positive
// definite. Limit comes from comparing the two Gaussian log densities: wood wins by more than
// margin when -dw/2 - ln det(wood)/2 > -do/2 - ln det(other)/2 + margin, which rearranges to the
// stored limit.
ModelTest TestOf(const WoodModel& m) {
    for (const double v : m.Wood.Mean) {
        if (!std::isfinite(v)) {
            throw SylvoraError(std::string(kNotFinite));
        }
    }
    for (const double v : m.Other.Mean) {
        if (!std::isfinite(v)) {
            throw SylvoraError(std::string(kNotFinite));
        }
    }
    if (!std::isfinite(m.Margin)) {
        throw SylvoraError(std::string(kNotFinite));
    }
    const std::optional<Precision> wood = PrecisionOf(m.Wood.Covariance);
    const std::optional<Precision> other = PrecisionOf(m.Other.Covariance);
    if (!wood || !other) {
        throw SylvoraError(std::string(kNotPositiveModel));
    }
    return {*wood, *other, 2 * m.Margin + wood->LogDeterminant - other->LogDeterminant};
}

// The comparison is strict, so a colour exactly on the boundary is not wood.
bool Says(const WoodModel& m, const ModelTest& t, uint32_t red, uint32_t green, uint32_t blue) {
    const double r = red, g = green, b = blue;
    return Mahalanobis(m.Other.Mean, t.Other, r, g, b) - Mahalanobis(m.Wood.Mean, t.Wood, r, g, b) >
           t.Limit;
}

// The whole text must be consumed, so "12x" and " 12" give nothing. A value outside int32 gives
// nothing too, but "-3" is accepted here.
std::optional<int32_t> WholeNumber(std::string_view s) {
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

struct ClassSums {
    ColourSums Wood, Other;
};

// patches and sums are parallel: entry i of sums belongs to patch i.
ClassSums SumsByClass(std::span<const WoodPatch> patches, std::span<const ColourSums> sums) {
    ClassSums out;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        (patches[i].Wood ? out.Wood : out.Other).Add(sums[i]);
    }
    return out;
}

// Calls visit(colour) for every texel of the patch that is not black (water in a batch
// decode, and pure black).
template <typename Visit>
void ForEachColour(const Image32& texture, const WoodPatch& p, Visit visit) {
    for (int32_t y = p.Y; y < p.Y + p.Height; ++y) {
        const uint32_t* row = texture.Row(y);
        for (int32_t x = p.X; x < p.X + p.Width; ++x) {
            if (row[x] != kBlack) {
                visit(row[x]);
            }
        }
    }
}

// The model of patches whose colours sum to sums (one entry a patch).
WoodModel FitModel(std::vector<WoodPatch> patches, std::span<const ColourSums> sums) {
    const ClassSums s = SumsByClass(patches, sums);
    if (s.Wood.Count == 0) {
        throw SylvoraError(std::string(kNoWoodTexel));
    }
    if (s.Other.Count == 0) {
        throw SylvoraError(std::string(kNoOtherTexel));
    }
    WoodModel model;
    model.Wood = FitGaussian(s.Wood);
    model.Other = FitGaussian(s.Other);
    model.Patches = std::move(patches);
    return model;
}

// Calls visit(texture, patch) for every patch, each texture read and decoded once (its
// colours as a batch decodes them), whatever the order of its patches.
template <typename Visit>
void ForEachPatch(std::span<const WoodPatch> patches, Visit visit) {
    // The map orders the textures by path, and each texture's patches keep their input order. The
    // pointers point into patches, which must outlive the call. A load failure throws with the
    // path and the loader's first message.
    std::map<std::string, std::vector<const WoodPatch*>> byTexture;
    for (const WoodPatch& p : patches) {
        byTexture[p.Texture].push_back(&p);
    }
    std::vector<uint8_t> buffer;
    Image32 texture;
    for (const auto& [path, list] : byTexture) {
        CollectMessages messages;
        if (!LoadTextureBytes(path, buffer, messages)) {
            const std::string why =
                messages.texts.empty() ? std::string(kNoSuchTexture) : messages.texts.front();
            throw SylvoraError(path + ": " + why);
        }
        // The decoded colours start after the texture header.
        DecodeColours(std::span<const uint8_t>(buffer).subspan(kTextureHeaderSize), texture);
        for (const WoodPatch* p : list) {
            visit(texture, *p);
        }
    }
}

}  // namespace

bool PositiveDefinite(const std::array<double, 6>& covariance) {
    return PrecisionOf(covariance).has_value();
}

// Expects a positive finite x. For x = 1, frexp gives m = 0.5 and e = 1, which is adjusted to m =
// 1 and e = 0. Then s = 0, the first term leaves the sum unchanged, and the result is 0.
double PortableLog(double x) {
    // x = m 2^e with m in [1/2, 1); ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 1/3,
    // summed until the terms no longer change it. Only +, -, *, / and frexp, which
    // every system rounds alike.
    int e = 0;
    double m = std::frexp(x, &e);
    // After this step |s| is at most about 0.172, so the series settles well within the 30 odd
    // terms allowed.
    if (m < 0.7071067811865476) {  // keep |s| small: m in [0.707, 1.414)
        m *= 2;
        --e;
    }
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double term = s;
    double sum = 0;
    for (int k = 1; k < 60; k += 2) {
        const double next = sum + term / k;
        if (next == sum) {
            break;
        }
        sum = next;
        term *= s2;
    }
    constexpr double kLn2 = 0.6931471805599453;
    return 2 * sum + e * kLn2;
}

// The table is built once, on the first call, and every call returns the same shared pointer.
// Cells that IsGreen rejects are marked not wood.
std::shared_ptr<const WoodDetector> WoodDetector::BuiltIn() {
    // One table for every run of the program: it depends on nothing.
    static const std::shared_ptr<const WoodDetector> builtIn = [] {
        std::shared_ptr<WoodDetector> d(new WoodDetector());
        for (uint32_t cell = 0; cell < kCellCount; ++cell) {
            const uint32_t p = CellPixel(cell);
            if (!IsGreen(PixelRed(p), PixelGreen(p), PixelBlue(p))) {
                d->notWood_[cell] = 0x0F;
            }
        }
        return std::shared_ptr<const WoodDetector>(std::move(d));
    }();
    return builtIn;
}

// TestOf throws before any table is built, so an invalid model yields no detector.
std::shared_ptr<const WoodDetector> WoodDetector::Trained(WoodModel model) {
    const ModelTest test = TestOf(model);
    std::shared_ptr<WoodDetector> d(new WoodDetector());
    d->trained_ = true;
    for (uint32_t cell = 0; cell < kCellCount; ++cell) {
        const uint32_t p = CellPixel(cell);
        // Black is never wood.
        if (cell == 0 || !Says(model, test, PixelRed(p), PixelGreen(p), PixelBlue(p))) {
            d->notWood_[cell] = 0x0F;
        }
    }
    d->model_ = std::move(model);
    return d;
}

// Judges the exact colour rather than its table cell, and rebuilds the test on every call; an
// invalid model throws here too.
bool ModelSaysWood(const WoodModel& model, uint32_t red, uint32_t green, uint32_t blue) {
    if (red == 0 && green == 0 && blue == 0) {
        return false;
    }
    return Says(model, TestOf(model), red, green, blue);
}

// Raw moments in uint64, with the Product order matching the Covariance order. Each square is at
// most 65,025.
void ColourSums::Add(uint32_t pixel) {
    const uint64_t r = PixelRed(pixel), g = PixelGreen(pixel), b = PixelBlue(pixel);
    ++Count;
    Sum[0] += r;
    Sum[1] += g;
    Sum[2] += b;
    Product[0] += r * r;
    Product[1] += r * g;
    Product[2] += r * b;
    Product[3] += g * g;
    Product[4] += g * b;
    Product[5] += b * b;
}

// Pooling sums this way gives FitGaussian the same result as summing all the texels together.
void ColourSums::Add(const ColourSums& other) {
    Count += other.Count;
    for (std::size_t i = 0; i < 3; ++i) {
        Sum[i] += other.Sum[i];
    }
    for (std::size_t i = 0; i < 6; ++i) {
        Product[i] += other.Product[i];
    }
}

// Population covariance E[xy] - mean_i mean_j plus the cell spread. Two texels with green 100 and
// 104 give a green mean of 102 and a variance of 10408 - 10404 = 4, plus 16/12. Zero texels return
// the default Gaussian.
ColourGaussian FitGaussian(const ColourSums& s) {
    ColourGaussian g;
    if (s.Count == 0) {
        return g;
    }
    const double n = static_cast<double>(s.Count);
    for (std::size_t i = 0; i < 3; ++i) {
        g.Mean[i] = static_cast<double>(s.Sum[i]) / n;
    }
    constexpr std::array<std::array<std::size_t, 2>, 6> kPairs = {
        {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto [i, j] = kPairs[k];
        g.Covariance[k] = static_cast<double>(s.Product[k]) / n - g.Mean[i] * g.Mean[j];
    }
    g.Covariance[0] += kCellVarianceRedBlue;
    g.Covariance[3] += kCellVarianceGreen;
    g.Covariance[5] += kCellVarianceRedBlue;
    return g;
}

void AddPatchColours(const Image32& texture, const WoodPatch& p, ColourSums& sums) {
    ForEachColour(texture, p, [&](uint32_t colour) { sums.Add(colour); });
}

// The black test ignores the fourth byte. For the colour (30, 90, 60), grey is 60, so with a limit
// of 80 and no detector it counts as vegetation.
bool IsVegetation(uint32_t pixel, int64_t greyLimit, const WoodDetector* detector) {
    if ((pixel & kWhite) == kBlack) {
        return false;
    }
    const int64_t grey = (PixelRed(pixel) + PixelGreen(pixel) + PixelBlue(pixel)) / 3;
    return grey <= greyLimit && (detector == nullptr || detector->IsWoodPixel(pixel));
}

// The sums are taken once, when the patch is added, so Ready and Model never re-read a texture.
void WoodTraining::Add(const WoodPatch& patch, const Image32& colours) {
    ColourSums sums;
    AddPatchColours(colours, patch, sums);
    patches_.push_back(patch);
    sums_.push_back(sums);
}

// Pops both vectors so that they stay parallel; does nothing when there are no patches.
void WoodTraining::RemoveLast() {
    if (!patches_.empty()) {
        patches_.pop_back();
        sums_.pop_back();
    }
}

void WoodTraining::Clear() {
    patches_.clear();
    sums_.clear();
}

int WoodTraining::WoodPatches() const {
    return static_cast<int>(
        std::count_if(patches_.begin(), patches_.end(), [](const WoodPatch& p) { return p.Wood; }));
}

int WoodTraining::OtherPatches() const {
    return static_cast<int>(patches_.size()) - WoodPatches();
}

// True exactly when Model would not throw for a missing class.
bool WoodTraining::Ready() const {
    const ClassSums s = SumsByClass(patches_, sums_);
    return s.Wood.Count > 0 && s.Other.Count > 0;
}

WoodModel WoodTraining::Model() const {
    return FitModel(patches_, sums_);
}

// Each patch's index is recovered from its address, which works because ForEachPatch gets pointers
// into this vector and the vector is not resized before the move.
WoodModel TrainWoodModel(std::vector<WoodPatch> patches) {
    // The patches keep their order in the model, whatever the order of the textures read.
    std::vector<ColourSums> sums(patches.size());
    ForEachPatch(patches, [&](const Image32& texture, const WoodPatch& p) {
        AddPatchColours(texture, p, sums[static_cast<std::size_t>(&p - patches.data())]);
    });
    return FitModel(std::move(patches), sums);
}

// Wood and Other count the judged texels of each class; WoodAsWood and OtherAsWood count those the
// detector calls wood. Black texels are skipped.
WoodJudgement JudgePatches(const WoodDetector& detector, std::span<const WoodPatch> patches) {
    WoodJudgement j;
    ForEachPatch(patches, [&](const Image32& texture, const WoodPatch& p) {
        uint64_t& count = p.Wood ? j.Wood : j.Other;
        uint64_t& wood = p.Wood ? j.WoodAsWood : j.OtherAsWood;
        ForEachColour(texture, p, [&](uint32_t colour) {
            ++count;
            wood += detector.IsWoodPixel(colour) ? 1u : 0u;
        });
    });
    return j;
}

// rfind lets the texture path contain colons: "C:\t.bmp:10,20,5,5" names the texture "C:\t.bmp". A
// colon at position 0 means an empty path and is rejected.
WoodPatch ParseWoodPatch(std::string_view text, bool wood) {
    const std::size_t colon = text.rfind(':');
    const auto bad = [&] {
        return SylvoraError(std::string(kBadPatch) + std::string(text) + "')");
    };
    if (colon == std::string_view::npos || colon == 0) {
        throw bad();
    }
    std::array<int32_t, 4> v{};
    std::string_view rest = text.substr(colon + 1);
    for (std::size_t k = 0; k < 4; ++k) {
        // The fourth field takes the rest of the text, so "1,2,3,4,5" fails on "4,5".
        const std::size_t comma = k < 3 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos) {
            throw bad();
        }
        const std::optional<int32_t> n = WholeNumber(rest.substr(0, comma));
        if (!n) {
            throw bad();
        }
        v[k] = *n;
        rest = k < 3 ? rest.substr(comma + 1) : std::string_view();
    }
    WoodPatch p{std::string(text.substr(0, colon)), v[0], v[1], v[2], v[3], wood};
    // Comparing X with kSize - Width avoids computing X + Width. X = 250 with Width = 10 gives 250
    // > 246 and throws.
    if (p.X < 0 || p.Y < 0 || p.Width < 1 || p.Height < 1 || p.X > kSize - p.Width ||
        p.Y > kSize - p.Height) {
        throw SylvoraError(WoodPatchText(p) + std::string(kPatchOff));
    }
    return p;
}

// Writes the TEXTURE:X,Y,W,H form that ParseWoodPatch reads, without the wood flag.
std::string WoodPatchText(const WoodPatch& p) {
    return p.Texture + ":" + std::to_string(p.X) + "," + std::to_string(p.Y) + "," +
           std::to_string(p.Width) + "," + std::to_string(p.Height);
}

}  // namespace sylvora
