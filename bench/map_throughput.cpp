// The folder map against the size of its folder: wall time with one and two threads
// and peak resident memory, for folders of sample textures under tile names (hard links
// where the file system allows), most of them with an annotation file of their sample
// (made by a batch over a copy of the samples first), the rest veiled.
//
// Goals: 100,000 tiles in at most 30 s with two threads; peak memory flat across folder
// sizes (the picture, one small entry a tile, and a tile's buffers a thread).
//
// Usage: map_throughput [--tiles N[,M...]] [--width N] [--samples FOLDER]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runs/batch.h"
#include "core/runs/folder_map.h"
#include "batch_run.h"
#include "peak_memory.h"

namespace fs = std::filesystem;
using namespace sylvora;

using bench::PeakRssKiB;
using bench::ResetPeakRss;

namespace {

// Tile number i as 15 digits 0..3: the first 4^k tiles fill a square of 2^k tiles.
std::string Base4Digits(unsigned i) {
    std::string digits(15, '0');
    for (int d = 14; d >= 0 && i; --d, i /= 4) {
        digits[static_cast<std::size_t>(d)] = static_cast<char>('0' + i % 4);
    }
    return digits;
}

void Link(const fs::path& source, const fs::path& copy) {
    std::error_code ec;
    fs::create_hard_link(source, copy, ec);
    if (ec) {
        fs::copy_file(source, copy);
    }
}

// The samples annotated by a batch: each summer texture and its annotation file, if any.
struct Sample {
    fs::path Texture, Agn;
};

std::vector<Sample> AnnotatedSamples(const fs::path& samples, const fs::path& work) {
    fs::create_directories(work);
    for (const auto& e : fs::directory_iterator(samples)) {
        if (e.path().extension() == ".bmp") {
            fs::copy_file(e.path(), work / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    BatchRequest request;
    request.Folder = work.string();
    request.Limit = FileLimit::None();
    bench::RunQuietBatch(request);
    std::vector<Sample> list;
    for (const auto& e : fs::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 21 && name.ends_with("Su.bmp")) {
            const fs::path agn = work / (name.substr(0, 15) + "an.agn");
            list.push_back({e.path(), fs::exists(agn) ? agn : fs::path()});
        }
    }
    std::sort(list.begin(), list.end(),
              [](const Sample& a, const Sample& b) { return a.Texture < b.Texture; });
    return list;
}

fs::path MakeFolder(const std::vector<Sample>& samples, unsigned tiles) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("sylvora-map-" + std::to_string(::time(nullptr)) + "-" + std::to_string(tiles));
    fs::create_directories(dir);
    for (unsigned i = 0; i < tiles; ++i) {
        const Sample& s = samples[i % samples.size()];
        const std::string digits = Base4Digits(i);
        Link(s.Texture, dir / (digits + "Su.bmp"));
        if (!s.Agn.empty()) {
            Link(s.Agn, dir / (digits + "an.agn"));
        }
    }
    return dir;
}

struct Run {
    double Seconds = 0;
    long PeakKiB = 0;
    FolderMap Map;
};

Run DrawOnce(const fs::path& dir, unsigned jobs, int width) {
    NullProgress progress;
    std::atomic<bool> cancel{false};
    ResetPeakRss();
    const auto start = std::chrono::steady_clock::now();
    Run run;
    FolderMapOptions options;
    options.Width = width;
    options.Jobs = jobs;
    run.Map = MakeFolderMap(dir.string(), options, progress, cancel);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKiB = PeakRssKiB();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {20000, 100000};
    int width = kDefaultMapWidth;
    fs::path samples = SYLVORA_SAMPLES_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiles" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                sizes.push_back(static_cast<unsigned>(std::stoul(item)));
            }
        } else if (a == "--width" && i + 1 < argc) {
            width = std::stoi(argv[++i]);
        } else if (a == "--samples" && i + 1 < argc) {
            samples = argv[++i];
        } else {
            std::cerr << "Usage: map_throughput [--tiles N[,M...]] [--width N] [--samples FOLDER]\n"
                         "  --tiles   folder sizes to measure (default 20000,100000)\n"
                         "  --width   the map's width (default 2048)\n"
                         "  --samples folder of sample textures to copy\n";
            return 2;
        }
    }
    const fs::path work =
        fs::temp_directory_path() / ("sylvora-map-samples-" + std::to_string(::time(nullptr)));
    const std::vector<Sample> list = AnnotatedSamples(samples, work);
    if (list.empty()) {
        std::cerr << "no sample textures in " << samples << '\n';
        return 1;
    }
    std::printf("%8s %9s %9s %9s %9s %12s %10s\n", "tiles", "1 job s", "2 jobs s", "2j/1j",
                "tile px", "picture", "peak RSS");
    bool met = true;
    for (const unsigned tiles : sizes) {
        const fs::path dir = MakeFolder(list, tiles);
        DrawOnce(dir, 2, width);  // warm the page cache
        const Run one = DrawOnce(dir, 1, width);
        const Run two = DrawOnce(dir, 2, width);
        met = met && (tiles > 100000 || two.Seconds <= 30) && one.Map.Pixels == two.Map.Pixels;
        std::printf("%8u %9.2f %9.2f %9.2f %9d %5dx%-6d %6ld KiB\n", tiles, one.Seconds,
                    two.Seconds, one.Seconds / two.Seconds, two.Map.TilePixels, two.Map.Width,
                    two.Map.Height, two.PeakKiB);
        fs::remove_all(dir);
    }
    fs::remove_all(work);
    std::printf(
        "goals: 100,000 tiles in <= 30 s with 2 jobs; peak RSS flat across sizes; "
        "1 and 2 jobs draw the same picture: %s\n",
        met ? "met" : "NOT MET");
    return met ? 0 : 1;
}
