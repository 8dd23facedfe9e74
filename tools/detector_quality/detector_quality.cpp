// detector_quality: how well each vegetation detector finds the woods of the labelled
// set (data/labelled): the rectangles marked by hand as wood, field, grass, road, roof
// or shadow on real tiles.
//
// Every tile of the set is planted with each detector at the start settings, one
// planter pass (the first pass of every build; later passes only thin it out), so that
// the trees in a rectangle depend on its own texels and not on how much wood the rest
// of its tile holds. A tree stands in a rectangle when the middle texel of its 3 x 3
// block does. For each detector it prints the trees in each class and two shares:
//   on not wood  the trees in not-wood rectangles, of all the trees in the rectangles
//   wood kept    the trees in wood rectangles, of those the grey rule plants there
// and the texels of each class (and of all not-wood ones) that the detector takes for
// vegetation. The trained
// detector is measured twice: trained on every rectangle, and cross-validated (trained
// on every other rectangle of each class and tile, measured on the rest, and the other
// way round, the counts added).
//
// --check exits with 1 unless the cross-validated trained detector keeps at most 3 % of
// the trees on not wood and at least 90 % of the grey rule's trees in wood.
// --margins A,B,... measures the trained detector with each margin.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/wood_detector.h"

namespace sylvora {
namespace {

constexpr std::array<std::string_view, 6> kClasses = {"wood", "field", "grass",
                                                      "road", "roof",  "shadow"};
constexpr double kMostOnNotWood = 3.0;  // per cent
constexpr double kLeastWoodKept = 90.0;

struct Labelled {
    WoodPatch Patch;    // Texture is the texture's path
    std::size_t Class;  // index into kClasses
    std::size_t Fold;   // 0 or 1: every other rectangle of its class and tile
};

struct Tile {
    std::vector<uint8_t> Blocks;
    Image32 Colours;  // as a batch decodes them
};

std::vector<Labelled> ReadPatches(const std::string& folder) {
    const std::string list = (std::filesystem::path(folder) / "patches.txt").string();
    std::ifstream in(list);
    if (!in) {
        throw SylvoraError("cannot read " + list);
    }
    std::vector<Labelled> out;
    std::map<std::pair<std::string, std::size_t>, std::size_t> seen;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string where, what;
        if (!(words >> where)) {
            continue;
        }
        words >> what;
        const auto cls = std::find(kClasses.begin(), kClasses.end(), what);
        if (cls == kClasses.end()) {
            throw SylvoraError(list + ":" + std::to_string(number) + ": unknown class '" + what +
                               "'");
        }
        const std::size_t c = static_cast<std::size_t>(cls - kClasses.begin());
        WoodPatch p = ParseWoodPatch(where, c == 0);
        p.Texture = (std::filesystem::path(folder) / p.Texture).string();
        const std::size_t fold = seen[{p.Texture, c}]++ % 2;
        out.push_back({p, c, fold});
    }
    return out;
}

struct Figures {
    std::array<int64_t, kClasses.size()> Trees{};
    std::array<uint64_t, kClasses.size()> Texels{};
    std::array<uint64_t, kClasses.size()> Vegetation{};
    void Add(const Figures& o) {
        for (std::size_t c = 0; c < kClasses.size(); ++c) {
            Trees[c] += o.Trees[c];
            Texels[c] += o.Texels[c];
            Vegetation[c] += o.Vegetation[c];
        }
    }
    int64_t AllTrees() const {
        int64_t n = 0;
        for (const int64_t t : Trees) {
            n += t;
        }
        return n;
    }
    double OnNotWood() const {
        const int64_t all = AllTrees();
        return all == 0 ? 0.0
                        : 100.0 * static_cast<double>(all - Trees[0]) / static_cast<double>(all);
    }
};

// Plants every tile with opts (one pass) and counts the trees and vegetation texels of
// the patches of the given fold (both folds when fold is 2).
Figures Measure(const std::map<std::string, Tile>& tiles, const std::vector<Labelled>& patches,
                const PlantingOptions& opts, std::size_t fold) {
    Figures f;
    auto lean = std::make_unique<LeanTile>();
    std::vector<TreeRect> trees;
    const int64_t limit = GreyLimit(opts);
    for (const auto& [path, tile] : tiles) {
        lean->Decode(tile.Blocks, opts);
        lean->Prepare(opts);
        lean->PlantPass(1, TreeClearances(opts.Spacing), trees);
        for (const Labelled& l : patches) {
            if (l.Patch.Texture != path || (fold != 2 && l.Fold != fold)) {
                continue;
            }
            const WoodPatch& p = l.Patch;
            for (const TreeRect& t : trees) {
                const int x = static_cast<int>(t.Left) + 1;
                const int y = static_cast<int>(t.Top) + 1;
                if (x >= p.X && x < p.X + p.Width && y >= p.Y && y < p.Y + p.Height) {
                    ++f.Trees[l.Class];
                }
            }
            for (int y = p.Y; y < p.Y + p.Height; ++y) {
                for (int x = p.X; x < p.X + p.Width; ++x) {
                    const uint32_t colour = tile.Colours.At(x, y);
                    if (colour == kBlack) {
                        continue;  // water
                    }
                    ++f.Texels[l.Class];
                    f.Vegetation[l.Class] +=
                        IsVegetation(colour, limit, opts.Detector.get()) ? 1 : 0;
                }
            }
        }
    }
    return f;
}

std::string Percent(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", v);
    return text;
}

void PrintRow(std::string_view name, const Figures& f, const Figures& grey) {
    const double kept = grey.Trees[0] == 0 ? 0.0
                                           : 100.0 * static_cast<double>(f.Trees[0]) /
                                                 static_cast<double>(grey.Trees[0]);
    std::cout << "| " << name << " | " << Percent(f.OnNotWood()) << " | " << Percent(kept);
    for (std::size_t c = 0; c < kClasses.size(); ++c) {
        std::cout << " | " << f.Trees[c];
    }
    std::cout << " |";
    uint64_t otherTexels = 0, otherTaken = 0;
    for (std::size_t c = 0; c < kClasses.size(); ++c) {
        const double share = f.Texels[c] == 0 ? 0.0
                                              : 100.0 * static_cast<double>(f.Vegetation[c]) /
                                                    static_cast<double>(f.Texels[c]);
        std::cout << ' ' << Percent(share) << " |";
        if (c != 0) {
            otherTexels += f.Texels[c];
            otherTaken += f.Vegetation[c];
        }
    }
    const double other = otherTexels == 0 ? 0.0
                                          : 100.0 * static_cast<double>(otherTaken) /
                                                static_cast<double>(otherTexels);
    std::cout << ' ' << Percent(other) << " |\n";
}

std::vector<WoodPatch> PatchesOf(const std::vector<Labelled>& all, std::size_t fold) {
    std::vector<WoodPatch> out;
    for (const Labelled& l : all) {
        if (fold == 2 || l.Fold == fold) {
            out.push_back(l.Patch);
        }
    }
    return out;
}

int Run(int argc, char** argv) {
    std::string folder = SYLVORA_LABELLED_DIR;
    bool check = false;
    std::vector<double> margins = {kDefaultWoodMargin};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (arg == "--margins" && i + 1 < argc) {
            margins.clear();
            std::istringstream list(argv[++i]);
            for (std::string m; std::getline(list, m, ',');) {
                margins.push_back(std::stod(m));
            }
        } else {
            folder = arg;
        }
    }
    const std::vector<Labelled> patches = ReadPatches(folder);
    std::map<std::string, Tile> tiles;
    NullMessages quiet;
    for (const Labelled& l : patches) {
        if (tiles.contains(l.Patch.Texture)) {
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!LoadTextureBytes(l.Patch.Texture, bytes, quiet)) {
            throw SylvoraError("cannot read the texture " + l.Patch.Texture);
        }
        Tile& t = tiles[l.Patch.Texture];
        t.Blocks.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kTextureHeaderSize),
                        bytes.end());
        DecodeColours(t.Blocks, t.Colours);
    }

    std::cout << "| detector | on not wood | wood kept";
    for (const std::string_view c : kClasses) {
        std::cout << " | trees: " << c;
    }
    std::cout << " |";
    for (const std::string_view c : kClasses) {
        std::cout << " texels taken: " << c << " |";
    }
    std::cout << " texels taken: not wood "
                 "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";

    PlantingOptions opts;
    const Figures grey = Measure(tiles, patches, opts, 2);
    PrintRow("grey rule", grey, grey);
    opts.Detector = WoodDetector::BuiltIn();
    PrintRow("colour (built in)", Measure(tiles, patches, opts, 2), grey);
    bool met = true;
    for (const double margin : margins) {
        WoodModel all = TrainWoodModel(PatchesOf(patches, 2));
        all.Margin = margin;
        opts.Detector = WoodDetector::Trained(all);
        char marginText[32];
        std::snprintf(marginText, sizeof marginText, ", margin %g", margin);
        const std::string suffix = margins.size() > 1 ? marginText : "";
        PrintRow("trained on all" + suffix, Measure(tiles, patches, opts, 2), grey);
        Figures crossed;
        for (std::size_t fold = 0; fold < 2; ++fold) {
            WoodModel half = TrainWoodModel(PatchesOf(patches, fold));
            half.Margin = margin;
            opts.Detector = WoodDetector::Trained(half);
            crossed.Add(Measure(tiles, patches, opts, 1 - fold));
        }
        PrintRow("trained, cross-validated" + suffix, crossed, grey);
        // Trained on the other tiles only: a detector on imagery it never saw.
        Figures others;
        for (const auto& entry : tiles) {
            std::vector<WoodPatch> rest;
            std::vector<Labelled> own;
            for (const Labelled& l : patches) {
                if (l.Patch.Texture == entry.first) {
                    own.push_back(l);
                } else {
                    rest.push_back(l.Patch);
                }
            }
            WoodModel model = TrainWoodModel(rest);
            model.Margin = margin;
            opts.Detector = WoodDetector::Trained(model);
            others.Add(Measure(tiles, own, opts, 2));
        }
        PrintRow("trained on the other tiles" + suffix, others, grey);
        const double kept = grey.Trees[0] == 0 ? 0.0
                                               : 100.0 * static_cast<double>(crossed.Trees[0]) /
                                                     static_cast<double>(grey.Trees[0]);
        if (margin == kDefaultWoodMargin) {
            met = crossed.OnNotWood() <= kMostOnNotWood && kept >= kLeastWoodKept;
        }
    }
    if (check && !met) {
        std::cerr << "the trained detector misses its goals (at most 3 % on not wood, at least 90 "
                     "% of the wood kept)\n";
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace sylvora

int main(int argc, char** argv) {
    try {
        return sylvora::Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "detector_quality: " << e.what() << '\n';
        return 1;
    }
}
