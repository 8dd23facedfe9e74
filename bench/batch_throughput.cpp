// Batch throughput against the input/output floor, and the memory of a batch against
// the size of its folder, measured in one run.
//
// For each folder size (copies of the sample textures under tile names, hard-linked
// where the file system allows): a folder run with one job and with two, then the
// floor on the same folder: two threads reading every texture the way the reader does
// and writing as many new files, of the sizes the run wrote, through a temporary file
// renamed into place, without flushing. Printed: tiles per second of each, the wall
// time of two jobs over the floor (goal: at most 1.6), two jobs over one (goal: at
// least 1.85), the peak resident memory of a two-job run in a process of its own (goal:
// at most 40 MB at 100,000 tiles), and, where strace is installed, the system calls per written
// tile of a two-job run and of the floor (each counted in a child process of this program under
// strace -f -c). Up to 20,000 tiles, each of the three is measured three times in turn and the best
// time counts.
// Then a two-job run of 20,000 tiles (or the largest size below it) while another
// thread writes 3 GB to a file beside the folder, against the same run without it
// (goal: at most 1.3 x the quiet time); the writer's file is removed afterwards.
// Then the cost of an exclusion file: one-job runs over the first folder size without
// areas and with 1,000 areas (a few over the folder's tiles, the rest anywhere on the
// earth), the best of three each (goal: at most 10 % more time).
// Then the cost of a woods detector: two-job runs over the first folder size with the
// grey rule, the colour detector and a detector trained on the labelled set, in turn,
// the best of five each, in wall time (goal: the colour detector at most 1.1 x the grey
// rule's time) and in processor time (what a busy machine moves least).
//
// Usage: batch_throughput [--tiles N[,M...]] [--large] [--samples FOLDER] [--areas N]
//                         [--writer-gb N]
// --large adds 100,000 tiles (about a minute and a half on two cores). The load average
// is printed beside each row: the ratios are what to compare on a shared machine.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/file_io.h"
#include "core/runs/batch.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/texture.h"
#include "core/tile/wood_detector.h"
#include "batch_run.h"
#include "peak_memory.h"

namespace fs = std::filesystem;
using namespace sylvora;

using bench::PeakRssKiB;
using bench::CpuSeconds;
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
    double cpu = 0;  // processor time, all threads
    std::size_t written = 0;
    long peakKiB = 0;
    std::map<std::string, std::uintmax_t> sizes;
};

// lean: the folder holds no outputs, and the files written are not looked at (so that
// a count of system calls is the run's alone).
Run RunOnce(const fs::path& dir, unsigned jobs, const std::vector<GeoArea>& areas = {},
            bool lean = false, std::shared_ptr<const WoodDetector> detector = nullptr) {
    if (!lean) {
        ClearOutputs(dir);
    }
    BatchRequest request;
    request.Folder = dir.string();
    request.Limit = FileLimit::None();
    request.Jobs = jobs;
    request.Planting.ExcludedAreas = areas;
    request.Planting.Detector = std::move(detector);
    ResetPeakRss();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const BatchResult result = bench::RunQuietBatch(request);
    Run run;
    run.seconds = Seconds(std::chrono::steady_clock::now() - start);
    run.cpu = CpuSeconds() - cpuBefore;
    run.peakKiB = PeakRssKiB();
    run.written = result.Counts.FilesCreated;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (lean) {
            break;
        }
        if (e.path().extension() == ".agn") {
            run.sizes[e.path().stem().string()] = e.file_size();
        }
    }
    return run;
}

// What the disk and the system alone cost for the run's files: two threads, each
// reading every other texture and writing the new files of its tiles. Wall time, and
// the processor time in *cpu when given.
double IoFloor(const fs::path& dir, unsigned tiles,
               const std::map<std::string, std::uintmax_t>& sizes, double* cpu = nullptr) {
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
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread other(work, 1u);
    work(0);
    other.join();
    if (cpu != nullptr) {
        *cpu = CpuSeconds() - cpuBefore;
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

// The load average of the last minute, as uptime shows it.
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// System calls of a two-job run (floor false) or of the floor (true) over dir, counted
// by strace in a child process that runs this program in that mode; 0 when strace
// cannot be run. Child mode: batch_throughput --count-run DIR TILES (0 or 1).
double SyscallsOf(const char* self, const fs::path& dir, unsigned tiles, bool floor,
                  const std::map<std::string, std::uintmax_t>& sizes) {
    ClearOutputs(dir);
    if (floor) {
        std::ofstream list(dir.string() + ".sizes");
        for (const auto& [stem, size] : sizes) {
            list << stem << ' ' << size << '\n';
        }
    }
    const fs::path out = dir.parent_path() / (dir.filename().string() + ".strace");
    const std::string command = "strace -f -c -o '" + out.string() + "' '" + self +
                                "' --count-run '" + dir.string() + "' " + std::to_string(tiles) +
                                (floor ? " 1" : " 0") + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return 0;
    }
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find("total") != std::string::npos) {
            last = line;
        }
    }
    fs::remove(out);
    fs::remove(dir.string() + ".sizes");
    ClearOutputs(dir);
    std::istringstream fields(last);
    std::string percent, seconds, perCall;
    double calls = 0;
    fields >> percent >> seconds >> perCall >> calls;
    return calls;
}

// Writes bytes of zeros to path in 1 MiB pieces, without flushing, until done or stop.
void WriteBigFile(const fs::path& path, std::uintmax_t bytes, const std::atomic<bool>& stop) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    const std::vector<char> piece(1 << 20, 0);
    for (std::uintmax_t done = 0; done < bytes && !stop.load(); done += piece.size()) {
        if (::write(fd, piece.data(), piece.size()) < 0) {
            break;
        }
    }
    ::close(fd);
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

// What a child under strace runs: the two-job run, or the floor on the sizes of the
// files a run wrote (listed beside the folder by the parent).
int CountRun(const fs::path& dir, unsigned tiles, bool floor) {
    if (!floor) {
        return RunOnce(dir, 2, {}, true).written > 0 ? 0 : 1;
    }
    std::map<std::string, std::uintmax_t> sizes;
    std::ifstream list(dir.string() + ".sizes");
    std::string stem;
    std::uintmax_t size = 0;
    while (list >> stem >> size) {
        sizes[stem] = size;
    }
    IoFloor(dir, tiles, sizes);
    return 0;
}

// The peak resident memory of a process that does nothing but a two-job run of dir, as
// the command line's batch does: this program's own tables (the sizes of the files a run
// wrote ...) are not counted. Child mode: batch_throughput --peak-run DIR.
long PeakOfARun(const char* self, const fs::path& dir) {
    ClearOutputs(dir);
    std::string command = "'";
    command.append(self).append("' --peak-run '").append(dir.string()).append("'");
    std::FILE* child = ::popen(command.c_str(), "r");
    long peak = 0;
    if (child != nullptr) {
        if (std::fscanf(child, "%ld", &peak) != 1) {
            peak = 0;
        }
        ::pclose(child);
    }
    ClearOutputs(dir);
    return peak;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak-run") {
        const Run run = RunOnce(argv[2], 2, {}, true);
        std::printf("%ld\n", PeakRssKiB());
        return run.written > 0 ? 0 : 1;
    }
    if (argc == 5 && std::string(argv[1]) == "--count-run") {
        return CountRun(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                        std::string(argv[4]) == "1");
    }
    std::vector<unsigned> sizes = {2000, 20000};
    unsigned areaCount = 1000;
    double writerGb = 3;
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
        } else if (a == "--large") {
            sizes.push_back(100000);
        } else if (a == "--writer-gb" && i + 1 < argc) {
            writerGb = std::stod(argv[++i]);
        } else if (a == "--samples" && i + 1 < argc) {
            samples = argv[++i];
        } else if (a == "--areas" && i + 1 < argc) {
            areaCount = static_cast<unsigned>(std::stoul(argv[++i]));
        } else {
            std::cerr << "Usage: batch_throughput [--tiles N[,M...]] [--large] [--samples FOLDER] "
                         "[--areas N] [--writer-gb N]\n"
                         "  --tiles   folder sizes to measure (default 2000,20000)\n"
                         "  --large   measure 100000 tiles too\n"
                         "  --writer-gb  size of the other program's write (default 3; 0: none)\n"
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

    // cpu/t: processor time a tile (us, user and system, all threads) of the two-job run
    // and of the floor; bound: the least 2j/floor two cores could give with the run's
    // processor time (half of it over the floor's wall time).
    std::printf("%8s %9s %9s %9s %8s %8s %8s %10s %9s %9s %7s %7s %6s %6s\n", "tiles", "1 job/s",
                "2 jobs/s", "floor/s", "2j wall", "2j/floor", "2j/1j", "peak RSS", "calls/f",
                "floor c/f", "cpu/t", "fl cpu/t", "bound", "load");
    bool same = true;
    for (const unsigned tiles : sizes) {
        const fs::path dir = MakeFolder(sources, tiles);
        RunOnce(dir, 1);  // warm the page cache
        const double load = LoadAverage();
        // One job, two jobs and the floor in turn, the best of each: on a shared machine
        // a single run of each moves by a factor of two with what else runs.
        const int rounds = tiles <= 20000 ? 3 : 1;
        Run one, two;
        double floor = 1e30, floorCpu = 0;
        for (int round = 0; round < rounds; ++round) {
            Run run = RunOnce(dir, 1);
            if (round == 0 || run.seconds < one.seconds) {
                one = std::move(run);
            }
            run = RunOnce(dir, 2);
            if (round == 0 || run.seconds < two.seconds) {
                two = std::move(run);
            }
            same = same && one.written == two.written && one.sizes == two.sizes;
            double cpu = 0;
            const double wall = IoFloor(dir, tiles, one.sizes, &cpu);
            if (wall < floor) {
                floor = wall;
                floorCpu = cpu;
            }
        }
        const long peakKiB = PeakOfARun(argv[0], dir);
        double calls = 0, floorCalls = 0;
        // Counted where it takes seconds, not minutes: the figure a tile hardly moves.
        if (two.written > 0 && tiles <= 20000) {
            calls = SyscallsOf(argv[0], dir, tiles, false, one.sizes) /
                    static_cast<double>(two.written);
            floorCalls =
                SyscallsOf(argv[0], dir, tiles, true, one.sizes) / static_cast<double>(two.written);
        }
        ClearOutputs(dir);
        fs::remove_all(dir);
        std::printf(
            "%8u %9.0f %9.0f %9.0f %7.2fs %8.2f %8.2f %6.1f MiB %9.1f %9.1f %7.1f %7.1f %6.2f "
            "%6.2f\n",
            tiles, tiles / one.seconds, tiles / two.seconds, tiles / floor, two.seconds,
            two.seconds / floor, one.seconds / two.seconds, peakKiB / 1024.0, calls, floorCalls,
            two.cpu / tiles * 1e6, floorCpu / tiles * 1e6, two.cpu / 2 / floor, load);
        std::fflush(stdout);
    }
    std::printf(
        "goals: 2j/floor <= 1.6 (wall time of two jobs over the floor), 2j/1j >= 1.85, "
        "peak RSS <= 40 MiB at 100000 tiles, 100000 tiles in <= 12 s where the floor is "
        "about 6.5 s\n");
    std::printf("runs with 1 and 2 jobs wrote the same files: %s\n", same ? "yes" : "NO");

    // Another program writing to the same disk meanwhile: two-job runs, alternately
    // quiet and with the writer, the best of two each.
    if (writerGb > 0) {
        unsigned tiles = sizes.front();
        for (const unsigned size : sizes) {
            if (size <= 20000) {
                tiles = std::max(tiles, size);
            }
        }
        const fs::path dir = MakeFolder(sources, tiles);
        const fs::path big = dir.parent_path() / (dir.filename().string() + ".writer");
        RunOnce(dir, 2);
        double quiet = 1e30, busy = 1e30;
        const double load = LoadAverage();
        for (int round = 0; round < 2; ++round) {
            quiet = std::min(quiet, RunOnce(dir, 2).seconds);
            std::atomic<bool> stop{false};
            std::thread writer(WriteBigFile, big,
                               static_cast<std::uintmax_t>(writerGb * 1024 * 1024 * 1024),
                               std::cref(stop));
            busy = std::min(busy, RunOnce(dir, 2).seconds);
            stop = true;
            writer.join();
            fs::remove(big);
            ::sync();  // what the writer left is not the next quiet run's to flush
        }
        ClearOutputs(dir);
        fs::remove_all(dir);
        std::printf(
            "writer: %u tiles, two jobs: %.2f s quiet, %.2f s while another thread writes "
            "%.1f GB to the same disk: %.2f x (goal <= 1.3 x); load %.2f\n",
            tiles, quiet, busy, writerGb, busy / quiet, load);
        std::fflush(stdout);
    }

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

    // The woods detectors' cost: the colour detector and one trained on the labelled set.
    std::vector<WoodPatch> patches;
    std::ifstream list(SYLVORA_LABELLED_DIR "/patches.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string where, what;
        if (words >> where >> what) {
            patches.push_back(ParseWoodPatch(where, what == "wood"));
            patches.back().Texture = std::string(SYLVORA_LABELLED_DIR "/") + patches.back().Texture;
        }
    }
    const std::shared_ptr<const WoodDetector> detectors[] = {
        nullptr, WoodDetector::BuiltIn(), WoodDetector::Trained(TrainWoodModel(patches))};
    const fs::path woods = MakeFolder(sources, sizes.front());
    RunOnce(woods, 2);
    std::array<double, 3> best{1e30, 1e30, 1e30};
    std::array<double, 3> cpu{1e30, 1e30, 1e30};
    std::array<std::size_t, 3> files{};
    const double woodsLoad = LoadAverage();
    for (int round = 0; round < 5; ++round) {
        for (std::size_t d = 0; d < 3; ++d) {
            const Run run = RunOnce(woods, 2, {}, false, detectors[d]);
            best[d] = std::min(best[d], run.seconds);
            cpu[d] = std::min(cpu[d], run.cpu);
            files[d] = run.written;
        }
    }
    ClearOutputs(woods);
    fs::remove_all(woods);
    std::printf(
        "detectors: %u tiles, two jobs: grey %.0f tiles/s, colour %.0f (%.2f x the grey "
        "rule's time, goal <= 1.1 x; processor time %.2f x), trained %.0f (%.2f x; %.2f x); "
        "files written %zu / %zu / %zu; load %.2f\n",
        sizes.front(), sizes.front() / best[0], sizes.front() / best[1], best[1] / best[0],
        cpu[1] / cpu[0], sizes.front() / best[2], best[2] / best[0], cpu[2] / cpu[0], files[0],
        files[1], files[2], woodsLoad);
    return same ? 0 : 1;
}
