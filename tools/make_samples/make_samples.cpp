// make_samples: writes the sample ground textures of data/samples.
//
// The samples are one 1024 x 1024 landscape cut into a 4 x 4 block of neighbouring
// 256 x 256 tiles, so roads, the river and the big lake run on from tile to tile.
// Everything comes from hashed value noise with fixed seeds: the same bytes every run.
// Land is kept in the brightness bands the program relies on: forest dark (grey level
// about 20..50), fields, roads and roofs clearly brighter (about 80 and up). Water is
// written as fully transparent texels.

#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kTileSize = 256;
constexpr int kTilesAcross = 4;
constexpr int kWorldSize = kTileSize * kTilesAcross;
constexpr std::size_t kHeaderSize = 74;
constexpr std::size_t kBlockBytes = 32768;
constexpr float kPi = 3.14159265358979f;

// The first 13 digits shared by all samples; the last two pick the tile in the 4 x 4
// block (each digit a quadrant: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
constexpr std::string_view kAreaDigits = "0130010101010";

// ---------------------------------------------------------------------------------
// Noise

uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float Hash01(int x, int y, uint32_t seed) {
    return static_cast<float>(Hash(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

float Smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Value noise in 0..1 with one lattice point per unit.
float ValueNoise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = Smooth(x - fx);
    const float ty = Smooth(y - fy);
    const float a = Hash01(ix, iy, seed);
    const float b = Hash01(ix + 1, iy, seed);
    const float c = Hash01(ix, iy + 1, seed);
    const float d = Hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal sum of value noise, normalised to 0..1.
float Fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + static_cast<uint32_t>(i) * 101u);
        total += amplitude;
        amplitude *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / total;
}

// ---------------------------------------------------------------------------------
// Colours

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

Rgb Scale(Rgb c, float f) {
    return {c.r * f, c.g * f, c.b * f};
}
Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
float Grey(Rgb c) {
    return (c.r + c.g + c.b) / 3.0f;
}

// Pulls a colour's grey level into [lo, hi] keeping its hue.
Rgb ClampGrey(Rgb c, float lo, float hi) {
    const float g = Grey(c);
    if (g > hi) {
        return Scale(c, hi / g);
    }
    if (g < lo && g > 0.0f) {
        return Scale(c, lo / g);
    }
    return c;
}

enum class Season { Summer, Winter };

// ---------------------------------------------------------------------------------
// The landscape's fixed layers, in world pixels (x right, y down).

enum RoadKind : uint8_t { kNoRoad = 0, kMainRoad = 1, kMinorRoad = 2, kTrack = 3 };

struct Point {
    float x;
    float y;
};

struct Village {
    Point centre;
    float radius;
    int houses;
    uint32_t seed;
};

struct World {
    std::vector<uint8_t> water = std::vector<uint8_t>(kWorldSize * kWorldSize, 0);
    std::vector<uint8_t> road = std::vector<uint8_t>(kWorldSize * kWorldSize, kNoRoad);
    // 0 none; otherwise 1 + roof style * 2 + the roof half (for the ridge shading).
    std::vector<uint8_t> roof = std::vector<uint8_t>(kWorldSize * kWorldSize, 0);
    std::vector<uint8_t> village = std::vector<uint8_t>(kWorldSize * kWorldSize, 0);
    std::vector<uint8_t> island = std::vector<uint8_t>(kWorldSize * kWorldSize, 0);
    std::vector<uint8_t> shadow = std::vector<uint8_t>(kWorldSize * kWorldSize, 0);
    std::vector<float> waterDistance = std::vector<float>(kWorldSize * kWorldSize, 0.0f);

    static std::size_t At(int x, int y) {
        return static_cast<std::size_t>(y) * kWorldSize + static_cast<std::size_t>(x);
    }
    static bool Inside(int x, int y) {
        return x >= 0 && y >= 0 && x < kWorldSize && y < kWorldSize;
    }
};

// A uniform Catmull-Rom curve through the control points, sampled about every `step`
// pixels so that discs stamped along it join up.
std::vector<Point> SmoothCurve(const std::vector<Point>& control, float step) {
    std::vector<Point> out;
    for (std::size_t i = 0; i + 1 < control.size(); ++i) {
        const Point p0 = control[i == 0 ? 0 : i - 1];
        const Point p1 = control[i];
        const Point p2 = control[i + 1];
        const Point p3 = control[std::min(i + 2, control.size() - 1)];
        const float length = std::hypot(p2.x - p1.x, p2.y - p1.y);
        const int n = std::max(1, static_cast<int>(length / step));
        for (int k = 0; k < n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n);
            const float t2 = t * t;
            const float t3 = t2 * t;
            auto blend = [&](float a, float b, float c, float d) {
                return 0.5f * (2.0f * b + (-a + c) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                               (-a + 3.0f * b - 3.0f * c + d) * t3);
            };
            out.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    out.push_back(control.back());
    return out;
}

template <typename Fn>
void StampDisc(Point c, float radius, Fn&& fn) {
    const int x0 = static_cast<int>(std::floor(c.x - radius));
    const int x1 = static_cast<int>(std::ceil(c.x + radius));
    const int y0 = static_cast<int>(std::floor(c.y - radius));
    const int y1 = static_cast<int>(std::ceil(c.y + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - c.x;
            const float dy = static_cast<float>(y) + 0.5f - c.y;
            if (World::Inside(x, y) && dx * dx + dy * dy <= radius * radius) {
                fn(x, y);
            }
        }
    }
}

// A lake: a noisy disc. Returns true inside.
bool InLake(float x, float y, Point centre, float radius, float roughness, uint32_t seed) {
    const float d = std::hypot(x - centre.x, y - centre.y) / radius;
    const float n = Fbm(x / 45.0f, y / 45.0f, 4, seed) - 0.5f;
    return d + n * roughness < 1.0f;
}

void AddWater(World& w) {
    constexpr Point kBigLake{905.0f, 900.0f};
    constexpr Point kIsland{872.0f, 872.0f};
    constexpr Point kWestLake{118.0f, 878.0f};
    constexpr Point kPond{46.0f, 40.0f};
    for (int y = 0; y < kWorldSize; ++y) {
        for (int x = 0; x < kWorldSize; ++x) {
            const float fx = static_cast<float>(x) + 0.5f;
            const float fy = static_cast<float>(y) + 0.5f;
            bool water = InLake(fx, fy, kBigLake, 240.0f, 0.35f, 11) ||
                         InLake(fx, fy, kWestLake, 92.0f, 0.45f, 12) ||
                         InLake(fx, fy, kPond, 34.0f, 0.5f, 13);
            // A wooded island keeps the big lake's middle tile from being all water.
            if (InLake(fx, fy, kIsland, 27.0f, 0.5f, 14)) {
                water = false;
                w.island[World::At(x, y)] = 1;
            }
            w.water[World::At(x, y)] = water ? 1 : 0;
        }
    }
    // The river rises off the top edge and meanders down into the big lake.
    const std::vector<Point> river = SmoothCurve({{392, -20},
                                                  {410, 70},
                                                  {372, 150},
                                                  {400, 240},
                                                  {366, 330},
                                                  {420, 420},
                                                  {500, 470},
                                                  {540, 560},
                                                  {620, 610},
                                                  {660, 690},
                                                  {740, 730},
                                                  {800, 790}},
                                                 2.0f);
    for (const Point& p : river) {
        const float width = 6.0f + 2.5f * Fbm(p.x / 60.0f, p.y / 60.0f, 2, 15);
        StampDisc(p, width, [&](int x, int y) { w.water[World::At(x, y)] = 1; });
    }
}

// Chamfer distance from every land pixel to the nearest water pixel.
void ComputeWaterDistance(World& w) {
    constexpr float kBig = 1.0e6f;
    constexpr float kDiag = 1.41421356f;
    for (std::size_t i = 0; i < w.water.size(); ++i) {
        w.waterDistance[i] = w.water[i] ? 0.0f : kBig;
    }
    auto relax = [&](int x, int y, int nx, int ny, float cost) {
        if (World::Inside(nx, ny)) {
            float& d = w.waterDistance[World::At(x, y)];
            d = std::min(d, w.waterDistance[World::At(nx, ny)] + cost);
        }
    };
    for (int y = 0; y < kWorldSize; ++y) {
        for (int x = 0; x < kWorldSize; ++x) {
            relax(x, y, x - 1, y, 1.0f);
            relax(x, y, x, y - 1, 1.0f);
            relax(x, y, x - 1, y - 1, kDiag);
            relax(x, y, x + 1, y - 1, kDiag);
        }
    }
    for (int y = kWorldSize - 1; y >= 0; --y) {
        for (int x = kWorldSize - 1; x >= 0; --x) {
            relax(x, y, x + 1, y, 1.0f);
            relax(x, y, x, y + 1, 1.0f);
            relax(x, y, x + 1, y + 1, kDiag);
            relax(x, y, x - 1, y + 1, kDiag);
        }
    }
}

void AddRoads(World& w) {
    struct Road {
        RoadKind kind;
        float halfWidth;
        std::vector<Point> control;
    };
    // Roads are drawn over water, which makes the bridges over the river; the routes
    // keep clear of the lakes.
    const std::vector<Road> roads = {
        // Main road across the area, bridging the river.
        {kMainRoad,
         2.2f,
         {{-20, 338},
          {120, 326},
          {260, 322},
          {400, 312},
          {540, 300},
          {660, 306},
          {800, 282},
          {940, 262},
          {1044, 250}}},
        // North-south road in the west, passing east of the small lake.
        {kMinorRoad,
         1.6f,
         {{236, -20},
          {246, 120},
          {262, 322},
          {250, 500},
          {270, 640},
          {262, 760},
          {284, 900},
          {300, 1044}}},
        // Road from the north through the eastern village down towards the lake shore.
        {kMinorRoad,
         1.6f,
         {{880, -20},
          {872, 110},
          {830, 200},
          {800, 282},
          {742, 420},
          {690, 520},
          {600, 600},
          {470, 700},
          {300, 760},
          {262, 760}}},
        // Farm tracks.
        {kTrack, 1.2f, {{262, 322}, {200, 430}, {120, 520}, {-20, 560}}},
        {kTrack, 1.2f, {{540, 300}, {560, 180}, {620, 90}, {700, -20}}},
        {kTrack, 1.2f, {{120, 326}, {100, 200}, {130, 110}, {100, -20}}},
        {kTrack, 1.2f, {{470, 700}, {440, 820}, {470, 940}, {430, 1044}}},
    };
    for (const Road& road : roads) {
        for (const Point& p : SmoothCurve(road.control, 0.5f)) {
            StampDisc(p, road.halfWidth, [&](int x, int y) {
                // Where roads meet, the bigger one is drawn.
                uint8_t& r = w.road[World::At(x, y)];
                if (r == kNoRoad || road.kind < r) {
                    r = road.kind;
                }
            });
        }
    }
}

void AddVillages(World& w) {
    const std::vector<Village> villages = {
        {{262, 330}, 46.0f, 34, 21},  // at the crossroads in the west
        {{570, 300}, 40.0f, 26, 22},  // by the main road east of the river
        {{835, 230}, 44.0f, 30, 23},  // in the north-east
        {{300, 760}, 36.0f, 20, 24},  // near the small lake
        {{600, 600}, 28.0f, 12, 25},  // hamlet by the river
    };
    for (const Village& v : villages) {
        // Village ground: a noisy disc of gardens and yards.
        StampDisc(v.centre, v.radius * 1.25f, [&](int x, int y) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float d = std::hypot(fx - v.centre.x, fy - v.centre.y) / v.radius;
            if (d + (Fbm(fx / 20.0f, fy / 20.0f, 3, v.seed) - 0.5f) * 0.6f < 1.0f) {
                w.village[World::At(x, y)] = 1;
            }
        });
        // Houses: rotated rectangles with a ridge along their long side, kept off the
        // water and off the roads.
        int placed = 0;
        for (int attempt = 0; attempt < 400 && placed < v.houses; ++attempt) {
            const float a = Hash01(attempt, 1, v.seed) * 2.0f * kPi;
            const float r = std::sqrt(Hash01(attempt, 2, v.seed)) * v.radius;
            const Point c{v.centre.x + r * std::cos(a), v.centre.y + r * std::sin(a)};
            const float length = 7.0f + 5.0f * Hash01(attempt, 3, v.seed);
            const float width = 5.0f + 2.0f * Hash01(attempt, 4, v.seed);
            const float angle = (Hash01(attempt, 5, v.seed) < 0.5f ? 0.0f : kPi / 2.0f) +
                                (Hash01(attempt, 6, v.seed) - 0.5f) * 0.6f;
            // Mostly red tiles, some grey roofs, a few darker red ones.
            const float pick = Hash01(attempt, 7, v.seed);
            const int style = pick < 0.6f ? 0 : (pick < 0.85f ? 1 : 2);
            const float ca = std::cos(angle);
            const float sa = std::sin(angle);
            const float reach = 0.5f * std::hypot(length, width) + 2.0f;
            bool clear = true;
            std::vector<std::pair<int, int>> pixels;
            StampDisc(c, reach, [&](int x, int y) {
                const float dx = static_cast<float>(x) + 0.5f - c.x;
                const float dy = static_cast<float>(y) + 0.5f - c.y;
                const float along = std::fabs(dx * ca + dy * sa);
                const float across = std::fabs(-dx * sa + dy * ca);
                const std::size_t i = World::At(x, y);
                // At least one pixel of yard between a house and anything else.
                if (along <= length * 0.5f + 1.0f && across <= width * 0.5f + 1.0f &&
                    (w.water[i] || w.road[i] || w.roof[i] || w.waterDistance[i] < 4.0f)) {
                    clear = false;
                }
                if (along <= length * 0.5f && across <= width * 0.5f) {
                    pixels.emplace_back(x, y);
                }
            });
            if (!clear || pixels.empty()) {
                continue;
            }
            for (const auto& [x, y] : pixels) {
                const float dx = static_cast<float>(x) + 0.5f - c.x;
                const float dy = static_cast<float>(y) + 0.5f - c.y;
                const int half = (-dx * sa + dy * ca) < 0.0f ? 0 : 1;
                w.roof[World::At(x, y)] = static_cast<uint8_t>(1 + style * 2 + half);
            }
            // Low sun from the north-west: each house casts a short shadow south-east.
            for (const auto& [x, y] : pixels) {
                for (int s = 1; s <= 2; ++s) {
                    if (World::Inside(x + s, y + s)) {
                        w.shadow[World::At(x + s, y + s)] = 1;
                    }
                }
            }
            ++placed;
        }
    }
}

// ---------------------------------------------------------------------------------
// Rendering

bool IsForest(const World& w, int x, int y) {
    const std::size_t i = World::At(x, y);
    if (w.island[i]) {
        return true;
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    float f = Fbm(fx / 190.0f, fy / 190.0f, 6, 31);
    // Woods line stretches of the banks, so the shore band has vegetation to keep clear.
    const float banks = std::clamp((Fbm(fx / 70.0f, fy / 70.0f, 2, 33) - 0.45f) * 4.0f, 0.0f, 1.0f);
    f += (0.06f + 0.22f * banks) * std::exp(-w.waterDistance[i] / 18.0f);
    return f > 0.61f;
}

Rgb ForestColour(int x, int y, Season season) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // Tree crowns a few pixels across with a finer speckle, over larger mixed stands.
    const float crowns = ValueNoise(fx / 2.2f, fy / 2.2f, 41);
    const float crownsFine = ValueNoise(fx / 1.1f, fy / 1.1f, 42);
    const float stand = Fbm(fx / 40.0f, fy / 40.0f, 3, 43);
    Rgb conifer{22.0f, 38.0f, 28.0f};
    Rgb broadleaf{36.0f, 54.0f, 26.0f};
    if (season == Season::Winter) {
        conifer = {24.0f, 34.0f, 34.0f};
        broadleaf = {30.0f, 38.0f, 36.0f};
    }
    Rgb c = Mix(conifer, broadleaf, std::clamp((stand - 0.35f) * 2.5f, 0.0f, 1.0f));
    c = Scale(c, 0.72f + 0.45f * crowns + 0.18f * crownsFine);
    return ClampGrey(c, 20.0f, 47.0f);
}

// Field cells: a jittered grid of seed points, the nearest one owning the pixel.
struct FieldHit {
    uint32_t cell;
    float edge;  // distance-like measure to the cell border
};

FieldHit NearestField(float x, float y) {
    constexpr float kCell = 62.0f;
    const int cx = static_cast<int>(std::floor(x / kCell));
    const int cy = static_cast<int>(std::floor(y / kCell));
    float best = 1.0e9f;
    float second = 1.0e9f;
    uint32_t bestCell = 0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const int gx = cx + i;
            const int gy = cy + j;
            // Stretch the cells a little, as fields tend to be longer than wide.
            const float px = (static_cast<float>(gx) + 0.15f + 0.7f * Hash01(gx, gy, 51)) * kCell;
            const float py = (static_cast<float>(gy) + 0.15f + 0.7f * Hash01(gx, gy, 52)) * kCell;
            const float dx = (x - px) * 0.8f;
            const float dy = y - py;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                second = best;
                best = d;
                bestCell = Hash(gx, gy, 53);
            } else if (d < second) {
                second = d;
            }
        }
    }
    return {bestCell, (second - best) * 0.5f};
}

Rgb FieldColour(int x, int y, Season season) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const FieldHit hit = NearestField(fx, fy);
    struct Crop {
        Rgb colour;
        float stripes;    // furrow contrast
        float snowShows;  // how much of the crop shows through snow
    };
    static constexpr std::array<Crop, 7> kCrops = {{
        {{104, 138, 74}, 0.02f, 0.0f},    // meadow
        {{126, 156, 82}, 0.05f, 0.05f},   // young crop
        {{192, 176, 108}, 0.06f, 0.1f},   // ripe wheat
        {{152, 122, 92}, 0.10f, 0.35f},   // ploughed, light soil
        {{124, 104, 84}, 0.08f, 0.45f},   // ploughed, dark soil
        {{186, 172, 140}, 0.05f, 0.15f},  // stubble
        {{150, 160, 86}, 0.04f, 0.05f},   // maize
    }};
    const Crop& crop = kCrops[(hit.cell >> 4) % kCrops.size()];
    const float angle = static_cast<float>((hit.cell >> 12) % 180) * kPi / 180.0f;
    const float period = 3.0f + static_cast<float>((hit.cell >> 20) % 4);
    const float along = fx * std::cos(angle) + fy * std::sin(angle);
    const float furrow = std::sin(along * 2.0f * kPi / period);
    const float patch = Fbm(fx / 25.0f, fy / 25.0f, 3, 61) - 0.5f;
    const float grain = Hash01(x, y, 62) - 0.5f;
    const float cellShade = 0.92f + 0.16f * static_cast<float>((hit.cell >> 24) & 15) / 15.0f;
    // A thin grassy margin between fields.
    const float margin = hit.edge < 1.2f ? 0.88f : 1.0f;

    if (season == Season::Winter) {
        const Rgb snow{226, 229, 236};
        Rgb c = Scale(snow, 0.95f + 0.06f * patch * 2.0f + 0.02f * grain);
        const float show = crop.snowShows * (0.5f + 0.5f * furrow) * (0.6f + patch);
        c = Mix(c, Scale(crop.colour, 1.1f), std::clamp(show, 0.0f, 1.0f));
        return Scale(c, margin);
    }
    Rgb c = Scale(crop.colour, cellShade * margin *
                                   (1.0f + crop.stripes * furrow + 0.10f * patch + 0.04f * grain));
    return ClampGrey(c, 82.0f, 185.0f);
}

Rgb VillageGround(int x, int y, Season season) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float n = Fbm(fx / 6.0f, fy / 6.0f, 3, 71);
    const float grain = Hash01(x, y, 72) - 0.5f;
    if (season == Season::Winter) {
        return Scale(Rgb{214, 216, 222}, 0.94f + 0.08f * n + 0.03f * grain);
    }
    // Gardens and lawns mixed with paved yards.
    const Rgb garden{112, 140, 86};
    const Rgb yard{168, 162, 150};
    Rgb c = Mix(garden, yard, std::clamp((n - 0.45f) * 3.0f, 0.0f, 1.0f));
    return ClampGrey(Scale(c, 1.0f + 0.06f * grain), 90.0f, 180.0f);
}

// A few garden trees in villages: small dark crowns.
bool IsGardenTree(int x, int y) {
    const int cx = x / 9;
    const int cy = y / 9;
    if (Hash01(cx, cy, 81) > 0.22f) {
        return false;
    }
    const float tx = static_cast<float>(cx * 9) + 2.0f + 5.0f * Hash01(cx, cy, 82);
    const float ty = static_cast<float>(cy * 9) + 2.0f + 5.0f * Hash01(cx, cy, 83);
    return std::hypot(static_cast<float>(x) - tx, static_cast<float>(y) - ty) < 1.8f;
}

Rgb RoofColour(uint8_t roof, int x, int y, Season season) {
    const int style = (roof - 1) / 2;
    const int half = (roof - 1) % 2;
    const float grain = Hash01(x, y, 91) - 0.5f;
    static constexpr std::array<Rgb, 3> kRoofs = {{
        {200, 112, 88},   // red tiles
        {176, 176, 172},  // grey slate or concrete
        {182, 96, 78},    // darker red tiles
    }};
    Rgb c = kRoofs[static_cast<std::size_t>(style)];
    if (season == Season::Winter) {
        c = style == 1 ? Rgb{208, 210, 216} : Rgb{222, 220, 224};
    }
    // The sunlit half of the roof is lighter.
    return Scale(c, (half == 0 ? 1.06f : 0.90f) + 0.04f * grain);
}

Rgb RoadColour(uint8_t kind, int x, int y, Season season) {
    const float grain = Hash01(x, y, 101) - 0.5f;
    Rgb c;
    switch (kind) {
        case kMainRoad:
            c = season == Season::Winter ? Rgb{150, 150, 156} : Rgb{186, 186, 182};
            break;
        case kMinorRoad:
            c = season == Season::Winter ? Rgb{166, 166, 172} : Rgb{172, 168, 158};
            break;
        default:
            c = season == Season::Winter ? Rgb{196, 194, 196} : Rgb{178, 164, 136};
            break;
    }
    return Scale(c, 1.0f + 0.05f * grain);
}

// One world pixel as RGBA; water is transparent.
std::array<uint8_t, 4> WorldPixel(const World& w, int x, int y, Season season) {
    const std::size_t i = World::At(x, y);
    if (w.water[i] && w.road[i] == kNoRoad) {
        return {40, 70, 90, 0};
    }
    Rgb c;
    if (w.road[i] != kNoRoad) {
        c = RoadColour(w.road[i], x, y, season);
    } else if (w.roof[i] != 0) {
        c = RoofColour(w.roof[i], x, y, season);
    } else if (w.village[i]) {
        c = IsGardenTree(x, y) ? ForestColour(x, y, season) : VillageGround(x, y, season);
    } else if (IsForest(w, x, y)) {
        c = ForestColour(x, y, season);
    } else {
        c = FieldColour(x, y, season);
    }
    if (w.shadow[i] && w.roof[i] == 0) {
        c = Scale(c, 0.62f);
    }
    auto channel = [](float v) {
        // Land is never pure black.
        return static_cast<uint8_t>(std::clamp(std::lround(v), 8L, 255L));
    };
    return {channel(c.r), channel(c.g), channel(c.b), 255};
}

// ---------------------------------------------------------------------------------
// Texture files

void Put16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        out[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// Header and DXT1 blocks of one tile. The file stores block rows bottom-up and each
// block's rows bottom-up, which is the ordinary top-down block order of the image
// flipped upside down; so the tile is flipped before it goes to the encoder.
std::vector<uint8_t> EncodeTile(const std::vector<uint8_t>& rgbaTopDown) {
    std::vector<uint8_t> flipped(rgbaTopDown.size());
    const std::size_t rowBytes = static_cast<std::size_t>(kTileSize) * 4;
    for (int row = 0; row < kTileSize; ++row) {
        std::copy_n(
            rgbaTopDown.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes,
            flipped.begin() + static_cast<std::ptrdiff_t>((kTileSize - 1 - row) * rowBytes));
    }
    std::vector<uint8_t> file(kHeaderSize + kBlockBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(kHeaderSize));
    Put32(file, 14, 40);
    Put32(file, 18, kTileSize);
    Put32(file, 22, kTileSize);
    Put16(file, 26, 1);
    Put16(file, 28, 4);  // DXT1 holds four bits per texel
    file[30] = 'D';
    file[31] = 'X';
    file[32] = 'T';
    file[33] = '1';
    Put32(file, 34, static_cast<uint32_t>(kBlockBytes));
    // Texels with alpha below 128 become the transparent index of three-colour blocks.
    squish::CompressImage(flipped.data(), kTileSize, kTileSize, file.data() + kHeaderSize,
                          squish::kDxt1 | squish::kColourIterativeClusterFit);
    return file;
}

struct Sample {
    int tileX;
    int tileY;
    Season season;
    std::string name;
};

std::string TileName(int tileX, int tileY, Season season) {
    const int outer = (tileX / 2) + 2 * (tileY / 2);
    const int inner = (tileX % 2) + 2 * (tileY % 2);
    std::string name(kAreaDigits);
    name.push_back(static_cast<char>('0' + outer));
    name.push_back(static_cast<char>('0' + inner));
    name += season == Season::Winter ? "Wi.bmp" : "Su.bmp";
    return name;
}

void PrintHelp() {
    std::cout << "Usage: make_samples OUTPUT_FOLDER\n"
                 "\n"
                 "Writes the generated sample ground textures (256 x 256 DXT1, 74-byte\n"
                 "header) into OUTPUT_FOLDER, creating it if needed: a 4 x 4 block of\n"
                 "neighbouring summer tiles with fields, dark forest, roads, villages, a river\n"
                 "and lakes (water is transparent), plus a winter version of one tile.\n"
                 "The output is the same bytes on every run.\n"
                 "\n"
                 "The shipped samples are made with: build/bin/make_samples data/samples\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        PrintHelp();
        return 0;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        PrintHelp();
        return 2;
    }
    const std::filesystem::path folder{std::string(args[0])};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::cerr << "make_samples: cannot create " << folder.string() << ": " << ec.message()
                  << "\n";
        return 1;
    }

    World world;
    AddWater(world);
    ComputeWaterDistance(world);
    AddRoads(world);
    AddVillages(world);

    std::vector<Sample> samples;
    for (int ty = 0; ty < kTilesAcross; ++ty) {
        for (int tx = 0; tx < kTilesAcross; ++tx) {
            samples.push_back({tx, ty, Season::Summer, TileName(tx, ty, Season::Summer)});
        }
    }
    // The winter tile: river, village, forest and fields all in one.
    samples.push_back({1, 1, Season::Winter, TileName(1, 1, Season::Winter)});

    for (const Sample& s : samples) {
        std::vector<uint8_t> rgba(static_cast<std::size_t>(kTileSize) * kTileSize * 4);
        int transparent = 0;
        for (int y = 0; y < kTileSize; ++y) {
            for (int x = 0; x < kTileSize; ++x) {
                const auto px =
                    WorldPixel(world, s.tileX * kTileSize + x, s.tileY * kTileSize + y, s.season);
                std::copy(px.begin(), px.end(),
                          rgba.begin() + (static_cast<std::ptrdiff_t>(y) * kTileSize + x) * 4);
                transparent += px[3] < 128 ? 1 : 0;
            }
        }
        const std::vector<uint8_t> file = EncodeTile(rgba);
        const std::filesystem::path path = folder / s.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        out.close();
        if (!out) {
            std::cerr << "make_samples: cannot write " << path.string() << "\n";
            return 1;
        }
        std::printf("%s  %5d transparent texels (%4.1f%%)\n", s.name.c_str(), transparent,
                    100.0 * transparent / (kTileSize * kTileSize));
    }
    return 0;
}
