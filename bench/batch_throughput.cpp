// Batch throughput: tiles per second of a folder run with one and with two jobs, and
// the input/output floor on the same folder (reading every texture and writing as many
// bytes of output files as the run wrote), so the figures can be read against what the
// disk alone costs.
//
// Usage: batch_throughput [--tiles N] [--samples FOLDER]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/batch.h"
#include "core/file_io.h"
#include "core/texture.h"

namespace fs = std::filesystem;
using namespace sylvora;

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

double RunOnce(const fs::path& dir, unsigned jobs, std::size_t& written,
               std::map<std::string, std::uintmax_t>& sizes) {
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
    request.LimitIndex = 4;
    request.Jobs = jobs;
    const auto start = std::chrono::steady_clock::now();
    const BatchResult result = RunBatch(request, context);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    written = result.Counts.FilesCreated;
    sizes.clear();
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".agn") {
            sizes[e.path().stem().string()] = e.file_size();
        }
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned tiles = 2000;
    fs::path samples = SYLVORA_SAMPLES_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiles" && i + 1 < argc) {
            tiles = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (a == "--samples" && i + 1 < argc) {
            samples = argv[++i];
        } else {
            std::cerr << "Usage: batch_throughput [--tiles N] [--samples FOLDER]\n";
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
    if (sources.empty()) {
        std::cerr << "no sample textures in " << samples << '\n';
        return 1;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("sylvora-throughput-" + std::to_string(::time(nullptr)));
    fs::create_directories(dir);
    for (unsigned i = 0; i < tiles; ++i) {
        fs::copy_file(sources[i % sources.size()], dir / (Base4Digits(i) + "Su.bmp"));
    }

    std::size_t written1 = 0, written2 = 0;
    std::map<std::string, std::uintmax_t> sizes1, sizes2;
    RunOnce(dir, 1, written1, sizes1);  // warm the page cache
    const double one = RunOnce(dir, 1, written1, sizes1);
    const double two = RunOnce(dir, 2, written2, sizes2);

    // The floor: read every texture as the reader does and write the same bytes out.
    ClearOutputs(dir);
    std::vector<uint8_t> buffer(kMinTextureFileSize);
    std::vector<uint8_t> out;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < tiles; ++i) {
        const std::string digits = Base4Digits(i);
        std::FILE* f = std::fopen((dir / (digits + "Su.bmp")).string().c_str(), "rb");
        if (f) {
            const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
            std::fclose(f);
            (void)got;
        }
        const auto it = sizes1.find(digits + "an");
        if (it != sizes1.end()) {
            out.assign(static_cast<std::size_t>(it->second), static_cast<uint8_t>(i));
            WriteFileAtomically((dir / (digits + "an.out")).string(), out);
        }
    }
    const double floor = Seconds(std::chrono::steady_clock::now() - start);
    ClearOutputs(dir);
    fs::remove_all(dir);

    const double rate1 = tiles / one, rate2 = tiles / two, rateFloor = tiles / floor;
    std::printf("tiles: %u (%zu annotation files written per run, same with 2 jobs: %s)\n", tiles,
                written1, written1 == written2 && sizes1 == sizes2 ? "yes" : "NO");
    std::printf("jobs 1:   %9.0f tiles/s  (%.3f s)\n", rate1, one);
    std::printf("jobs 2:   %9.0f tiles/s  (%.3f s)\n", rate2, two);
    std::printf("io floor: %9.0f tiles/s  (%.3f s)\n", rateFloor, floor);
    std::printf("jobs 2 / jobs 1: %.2f   jobs 1 / floor: %.2f   jobs 2 / floor: %.2f\n",
                rate2 / rate1, rate1 / rateFloor, rate2 / rateFloor);
    return 0;
}
