// Batch throughput against the input/output floor, and the memory of a batch against
// the size of its folder, measured in one run.
//
// For each folder size (copies of the sample textures under tile names, hard-linked
// where the file system allows): a folder run with one job and with two, then the
// floor on the same folder: two threads reading every texture the way the reader does
// and writing as many new files, of the sizes the run wrote, through a temporary file
// renamed into place, without flushing. Printed: tiles per second of each, the wall
// time of two jobs over the floor (goal: at most 2.0), two jobs over one (goal: at
// least 1.8), the cost of the end-of-run flush per written file, and the peak resident
// memory of a two-job run at each folder size (goal: flat apart from the list of names).
// Then the cost of an exclusion file: one-job runs over the first folder size without
// areas and with 1,000 areas (a few over the folder's tiles, the rest anywhere on the
// earth), the best of three each (goal: at most 10 % more time).
//
// Usage: batch_throughput [--tiles N[,M...]] [--samples FOLDER] [--areas N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/batch.h"
#include "core/blocked_layer.h"
#include "core/file_io.h"
#include "core/texture.h"
#include "peak_memory.h"

namespace fs = std::filesystem;
using namespace sylvora;

using bench::PeakRssKiB;
using bench::ResetPeakRss;

namespace {

// Tile number i as 15 digits 0..3, so every copy has a valid texture name.
std::string Base4Digits(unsigned i) {
    std::string digits(15, '0');
    for (int d = 14; d >= 0 && i; --d, i /= 4) {
        digits[static_cast<std::size_t>(d)] = static_cast<char>('0' + i % 4);
    }
    return digits;
}

void ClearOutputs(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (ext == ".agn" || ext == ".adt" || ext == ".out") {
            fs::remove(e.path());
        }
    }
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Run {
    double seconds = 0;
    std::size_t written = 0;
    long peakKiB = 0;
    std::map<std::string, std::uintmax_t> sizes;
};

Run RunOnce(const fs::path& dir, unsigned jobs, const std::vector<GeoArea>& areas = {}) {
    ClearOutputs(dir);
    Workspace current;
    TileRegister tileRegister;
    StampSequence stamps;
    std::atomic<bool> abort{false};
    NullMessages messages;
    NullProgress progress;
    BatchObserver observer;
    BatchContext context{current, tileRegister, stamps, abort, messages, progress, observer};
    BatchRequest request;
    request.Folder = dir.string();
    request.Limit = FileLimit::None();
    request.Jobs = jobs;
    request.Planting.ExcludedAreas = areas;
    ResetPeakRss();
    const auto start = std::chrono::steady_clock::now();
    const BatchResult result = RunBatch(request, context);
    Run run;
    run.seconds = Seconds(std::chrono::steady_clock::now() - start);
    run.peakKiB = PeakRssKiB();
    run.written = result.Counts.FilesCreated;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".agn") {
            run.sizes[e.path().stem().string()] = e.file_size();
        }
    }
    return run;
}

// What the disk and the system alone cost for the run's files: two threads, each
// reading every other texture and writing the new files of its tiles.
double IoFloor(const fs::path& dir, unsigned tiles,
               const std::map<std::string, std::uintmax_t>& sizes) {
    ClearOutputs(dir);
    auto work = [&](unsigned first) {
        std::vector<uint8_t> buffer(kMinTextureFileSize + 1);
        std::vector<uint8_t> out;
        for (unsigned i = first; i < tiles; i += 2) {
            const std::string digits = Base4Digits(i);
            std::FILE* f = std::fopen((dir / (digits + "Su.bmp")).string().c_str(), "rb");
            if (f) {
                const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
                std::fclose(f);
                (void)got;
            }
            const auto it = sizes.find(digits + "an");
            if (it != sizes.end()) {
                out.assign(static_cast<std::size_t>(it->second), static_cast<uint8_t>(i));
                const fs::path target = dir / (digits + "an.out");
                const fs::path temp = dir / (digits + "an.out.tmp1");
                std::FILE* o = std::fopen(temp.string().c_str(), "wb");
                if (o) {
                    std::fwrite(out.data(), 1, out.size(), o);
                    std::fclose(o);
                    std::error_code ec;
                    fs::rename(temp, target, ec);
                }
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::thread other(work, 1u);
    work(0);
    other.join();
    return Seconds(std::chrono::steady_clock::now() - start);
}

fs::path MakeFolder(const std::vector<fs::path>& sources, unsigned tiles) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("sylvora-throughput-" + std::to_string(::time(nullptr)) + "-" + std::to_string(tiles));
    fs::create_directories(dir);
    for (unsigned i = 0; i < tiles; ++i) {
        const fs::path source = sources[i % sources.size()];
        const fs::path copy = dir / (Base4Digits(i) + "Su.bmp");
        std::error_code ec;
        fs::create_hard_link(source, copy, ec);
        if (ec) {
            fs::copy_file(source, copy);
        }
    }
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {2000, 20000};
    unsigned areaCount = 1000;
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
        } else if (a == "--samples" && i + 1 < argc) {
            samples = argv[++i];
        } else if (a == "--areas" && i + 1 < argc) {
            areaCount = static_cast<unsigned>(std::stoul(argv[++i]));
        } else {
            std::cerr << "Usage: batch_throughput [--tiles N[,M...]] [--samples FOLDER] "
                         "[--areas N]\n"
                         "  --tiles   folder sizes to measure (default 2000,20000)\n"
                         "  --samples folder of sample textures (*Su.bmp) to copy\n"
                         "  --areas   areas of the exclusion run (default 1000)\n";
            return 2;
        }
    }
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(samples)) {
        if (e.path().extension() == ".bmp" &&
            e.path().filename().string().find("Su.bmp") != std::string::npos) {
            sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty() || sizes.empty()) {
        std::cerr << "no sample textures in " << samples << '\n';
        return 1;
    }

    std::printf("%8s %10s %10s %10s %9s %9s %12s %10s\n", "tiles", "jobs 1/s", "jobs 2/s",
                "floor/s", "2j/floor", "2j/1j", "flush us/f", "peak RSS");
    bool same = true;
    for (const unsigned tiles : sizes) {
        const fs::path dir = MakeFolder(sources, tiles);
        RunOnce(dir, 1);  // warm the page cache
        const Run one = RunOnce(dir, 1);
        const Run two = RunOnce(dir, 2);
        same = same && one.written == two.written && one.sizes == two.sizes;
        const double floor = IoFloor(dir, tiles, one.sizes);
        // The flush a run ends with, on the files the floor just wrote.
        const auto flushStart = std::chrono::steady_clock::now();
        FlushFolder(dir.string());
        const double flush = Seconds(std::chrono::steady_clock::now() - flushStart);
        ClearOutputs(dir);
        fs::remove_all(dir);
        std::printf(
            "%8u %10.0f %10.0f %10.0f %9.2f %9.2f %12.1f %7ld KiB\n", tiles, tiles / one.seconds,
            tiles / two.seconds, tiles / floor, two.seconds / floor, one.seconds / two.seconds,
            one.written ? 1e6 * flush / static_cast<double>(one.written) : 0.0, two.peakKiB);
    }
    std::printf(
        "goals: 2j/floor <= 2.0 (wall time of two jobs over the floor), 2j/1j >= 1.8, "
        "peak RSS flat across folder sizes\n");
    std::printf("runs with 1 and 2 jobs wrote the same files: %s\n", same ? "yes" : "NO");

    // The exclusion file's cost: areas of 0.01 to 0.5 degrees anywhere, and one in a
    // hundred over the folder's first tiles (in the north-west corner of the grid).
    std::vector<GeoArea> areas;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> lat(-89.0, 89.0), lon(-179.0, 179.0), size(0.01, 0.5);
    const TileBounds first = *TileBoundsOfDigits(Base4Digits(0));
    for (unsigned i = 0; i < areaCount; ++i) {
        const double la = i % 100 == 0 ? first.North - 0.02 * (i / 100) : lat(rng);
        const double lo = i % 100 == 0 ? first.West + 0.01 * (i / 100) : lon(rng);
        areas.push_back({la - 0.005, lo, la, lo + (i % 100 == 0 ? 0.005 : size(rng))});
    }
    const fs::path dir = MakeFolder(sources, sizes.front());
    RunOnce(dir, 1);
    double without = 1e30, with = 1e30;
    std::size_t writtenWithout = 0, writtenWith = 0;
    for (int round = 0; round < 3; ++round) {
        const Run plain = RunOnce(dir, 1);
        const Run excluded = RunOnce(dir, 1, areas);
        without = std::min(without, plain.seconds);
        with = std::min(with, excluded.seconds);
        writtenWithout = plain.written;
        writtenWith = excluded.written;
    }
    ClearOutputs(dir);
    fs::remove_all(dir);
    std::printf(
        "exclusion: %u tiles, %zu areas: %.0f tiles/s without, %.0f with, %+.1f %% "
        "time (goal <= +10 %%); files written %zu / %zu\n",
        sizes.front(), areas.size(), sizes.front() / without, sizes.front() / with,
        100.0 * (with / without - 1.0), writtenWithout, writtenWith);
    return same ? 0 : 1;
}
