#include "core/runs/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/base/file_io.h"
#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace fs = std::filesystem;

FileLimit FileLimit::Choice(int index) {
    if (index < 0 || index >= kBatchLimitCount) {
        throw SylvoraError("Unknown file limit choice " + std::to_string(index));
    }
    const BatchLimit& row = kBatchLimits[index];
    return {row.FileLimit, row.ProgressCap};
}

FileLimit FileLimit::AtMost(uint64_t files) {
    if (files == 0) {
        throw SylvoraError("A file limit must allow at least one file");
    }
    return {files, files};
}

bool IsTileName(std::string_view path) {
    const std::string name = FileNamePart(path);
    constexpr std::string_view kBmp = ".bmp";
    if (name.size() <= kTileDigitCount + kBmp.size() || !EndsWithIgnoringCase(name, kBmp) ||
        !std::all_of(name.begin(), name.begin() + kTileDigitCount,
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // The season: letters only (bytes of characters beyond ASCII count as letters), so
    // that a 16th digit, a blank or a control byte ends the tile name.
    const auto season =
        std::string_view(name).substr(kTileDigitCount, name.size() - kTileDigitCount - kBmp.size());
    return std::all_of(season.begin(), season.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               static_cast<unsigned char>(c) >= 0x80;
    });
}

std::string NotTileNameText(std::string_view path) {
    return std::string(path) + std::string(kMsgNotTileName);
}

std::string_view UnusableReasonText(UnusableReason reason) {
    switch (reason) {
        case UnusableReason::None:
            return "usable";
        case UnusableReason::NotTileName:
            return "not a tile name";
        case UnusableReason::Missing:
            return "missing";
        case UnusableReason::NotBmp:
            return "not a BMP file";
        case UnusableReason::NotDxt1:
            return "not DXT1";
        case UnusableReason::TooShort:
            return "too short";
        case UnusableReason::ReadError:
            return "read error";
    }
    return "unknown";
}

std::string UnusableText(const BatchProblem& problem) {
    switch (problem.Reason) {
        case UnusableReason::Missing:
            return problem.TexturePath + std::string(kMsgDoesntExist);
        case UnusableReason::NotTileName:
            return NotTileNameText(problem.TexturePath);
        case UnusableReason::TooShort:
        case UnusableReason::ReadError:
            // The reader's and the system's texts name the file already.
            if (!problem.Detail.empty()) {
                return problem.Detail;
            }
            break;
        default:
            break;
    }
    std::string text = problem.TexturePath + ": " + std::string(UnusableReasonText(problem.Reason));
    if (!problem.Detail.empty()) {
        text += " (" + problem.Detail + ")";
    }
    return text;
}

std::string DamagedAgnSkippedText(std::string_view detail) {
    return "Skipped, the annotation file is of no use: " + std::string(detail);
}

std::string SkippingText(uint32_t filesSkipped) {
    return "Skipping   " + std::to_string(filesSkipped);
}

std::string ProgressText(uint32_t filesCreated) {
    return "Progress     " + std::to_string(filesCreated);
}

std::string TimeTakenText(uint64_t elapsedMs) {
    const uint64_t elapsed = elapsedMs / 1000;
    return std::to_string(elapsed / 3600) + ":" + std::to_string((elapsed / 60) % 60) + ":" +
           std::to_string(elapsed % 60);
}

std::string BatchSummaryText(const BatchCounts& counts, bool aborted, uint64_t elapsedMs) {
    std::string text;
    if (aborted) {
        text.append(kSummaryAborted).append("\r\r");
    }
    text.append(kSummaryCreated).append(std::to_string(counts.FilesCreated)).append("\r");
    text.append(kSummarySkipped).append(std::to_string(counts.FilesSkipped)).append("\r");
    text.append(kSummaryTime).append(TimeTakenText(elapsedMs)).append("\r");
    text.append(kSummaryTrees).append(std::to_string(counts.TreesPlanted));
    return text;
}

std::string CannotListText(std::string_view folder, std::string_view cause) {
    return std::string(kMsgCannotList) + std::string(folder) + ": " + std::string(cause);
}

void NameList::Add(std::string_view name) {
    if (text_.size() + name.size() > UINT32_MAX) {
        throw SylvoraError("Too many names to list: more than 4 GB of them");
    }
    text_.append(name);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
}

std::string_view NameList::operator[](std::size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

NameList ListTextureNames(const std::string& folder) {
    NameList found;
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(folder), ec);
    // A folder that cannot be read (no read permission) would otherwise look empty, and
    // a run in it would report success having looked at nothing.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) {
            continue;
        }
        const std::string name = Utf8FromPath(entry.path().filename());
        if (EndsWithIgnoringCase(name, ".bmp")) {
            found.Add(name);
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw SylvoraError(CannotListText(folder, ec.message()));
    }
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return found[a] < found[b]; });
    NameList sorted;
    sorted.Reserve(found.size(), found.TextSize());
    for (const uint32_t i : order) {
        sorted.Add(found[i]);
    }
    return sorted;
}

std::vector<std::string> ListTextures(const std::string& folder) {
    const NameList names = ListTextureNames(folder);
    std::vector<std::string> list;
    list.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.emplace_back(names[i]);
    }
    return list;
}

std::string ProcessingFilesText(int count) {
    char text[64];
    std::snprintf(text, sizeof text, kProcessingFilesFormat.data(), count);
    return text;
}

int BuildAreaList(TbatchArea& area) {
    if (area.West > area.East) {
        std::swap(area.West, area.East);
    }
    if (area.South > area.North) {
        std::swap(area.South, area.North);
    }
    // A hash set answers "already listed" without searching the list for every sample.
    std::unordered_set<std::string> listed(area.Names.begin(), area.Names.end());
    int count = 0;
    // A column depends on the longitude only and a row on the latitude only, and every
    // row samples the same longitudes: the columns of a row (each run of samples in one
    // column once) are worked out with the first row and used for every row.
    std::vector<unsigned long long> columns;
    bool columnsMade = false;
    std::optional<unsigned long long> previousRow;
    for (double lat = area.North; lat > area.South && area.Names.size() < kAreaNameLimit;
         lat -= kAreaStep) {
        if (!columnsMade) {
            for (double lon = area.West; lon < area.East; lon += kAreaStep) {
                const unsigned long long column = TileCellFromPosition(lat, lon).Column;
                if (columns.empty() || columns.back() != column) {
                    columns.push_back(column);
                }
            }
            columnsMade = true;
        }
        if (columns.empty()) {
            break;
        }
        const unsigned long long row = TileCellFromPosition(lat, area.West).Row;
        if (row == previousRow) {
            continue;  // this row's names are listed already
        }
        previousRow = row;
        for (const unsigned long long column : columns) {
            std::string name = TileNameOfCell({column, row});
            if (listed.insert(name).second) {
                area.Names.push_back(std::move(name));
                ++count;
            }
        }
    }
    return count;
}

namespace {

// What a worker made of one name.
struct TileWork {
    bool AgnExisted = false;  // seen by the worker: nothing was read
    TileOutcome Outcome = TileOutcome::NoTrees;
    UnusableReason Reason = UnusableReason::None;
    std::string Detail;  // the reader's or the system's text of an unusable texture
    std::string TexturePath;
    std::vector<uint8_t> AgnBytes;  // the whole file, stamp still 0
    CollectMessages Messages;       // kept until the tile is committed
    std::exception_ptr Error;
};

struct Slot {
    Workspace Ws;
    LeanTile Lean;
    TileWork Work;
};

std::string AgnPathOf(const std::string& folder, std::string_view name) {
    return JoinPath(folder, TileDigitsOf(name) + std::string(kAgnSuffix));
}

unsigned char UpperAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Byte order of the names with ASCII letters upper-cased.
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return UpperAscii(x) < UpperAscii(y);
    });
}

// The textures of the run's folder, so that a tile's "Su.bmp" is found however its name
// is spelt ("SU.BMP", "su.Bmp"): a file system that tells case apart would not find it by
// the one spelling. The folder's listing is in byte order already; beside it only the
// order of its names with letters upper-cased, four bytes a name.
class TextureNames {
  public:
    explicit TextureNames(const NameList& listed) : listed_(listed), byUpper_(listed.size()) {
        std::iota(byUpper_.begin(), byUpper_.end(), 0u);
        // Stable: of the spellings of one name, the first in name order is found.
        std::stable_sort(byUpper_.begin(), byUpper_.end(), [&](uint32_t a, uint32_t b) {
            return LessIgnoringAsciiCase(listed_[a], listed_[b]);
        });
    }
    // The name as it stands in the folder; wanted itself when no spelling of it is there.
    std::string Find(const std::string& wanted) const {
        std::size_t low = 0, high = listed_.size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (listed_[mid] < wanted) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        if (low < listed_.size() && listed_[low] == wanted) {
            return wanted;
        }
        const auto it = std::lower_bound(
            byUpper_.begin(), byUpper_.end(), wanted,
            [&](uint32_t i, const std::string& w) { return LessIgnoringAsciiCase(listed_[i], w); });
        if (it != byUpper_.end() && !LessIgnoringAsciiCase(wanted, listed_[*it])) {
            return std::string(listed_[*it]);
        }
        return wanted;
    }

  private:
    const NameList& listed_;
    std::vector<uint32_t> byUpper_;
};

UnusableReason ReasonOf(TextureStatus status) {
    switch (status) {
        case TextureStatus::Missing:
            return UnusableReason::Missing;
        case TextureStatus::NotBmp:
            return UnusableReason::NotBmp;
        case TextureStatus::NotDxt1:
            return UnusableReason::NotDxt1;
        case TextureStatus::TooShort:
            return UnusableReason::TooShort;
        case TextureStatus::Ok:
            break;
    }
    return UnusableReason::None;
}

// Why an annotation file that a run skips is of no use, or empty when it is sound: a
// file cut short by a power cut, or damaged otherwise, would keep its tile without
// trees for ever unless the user hears of it.
std::string DamagedAgnText(const std::string& agnPath) {
    std::error_code ec;
    if (fs::file_size(PathFromUtf8(agnPath), ec) == 0 && !ec) {
        return agnPath + " is empty";
    }
    try {
        ReadAgn(agnPath);
    } catch (const SylvoraError& e) {
        return e.what();
    }
    return {};
}

// Temporary files of a killed run are at least this much older than the next run; a
// writer at work keeps one for a moment only.
constexpr auto kStaleTemporaryAge = std::chrono::seconds(30);

// Read, decode and plant one name in the slot's own workspace. Touches nothing shared.
void ProduceTile(const BatchRequest& request, const TextureNames& textures, std::string_view name,
                 Slot& slot) {
    TileWork& work = slot.Work;
    work = TileWork{};
    try {
        if (!IsTileName(name)) {
            work.Outcome = TileOutcome::Unreadable;
            work.Reason = UnusableReason::NotTileName;
            work.TexturePath = JoinPath(request.Folder, name);
            return;
        }
        const std::string agnPath = AgnPathOf(request.Folder, name);
        if (FileExists(agnPath)) {
            // Files are only ever added during a run, so it will still be there at commit.
            work.AgnExisted = true;
            work.Detail = DamagedAgnText(agnPath);
            return;
        }
        Workspace& ws = slot.Ws;
        work.TexturePath =
            JoinPath(request.Folder, textures.Find(TileDigitsOf(name) + std::string(kBmpSuffix)));
        TextureStatus status = TextureStatus::Ok;
        bool read = false;
        try {
            read = LoadTextureBytes(work.TexturePath, ws.ReadBuffer, work.Messages, &status);
        } catch (const SylvoraError& e) {
            // One texture the system cannot read does not end the run: it is reported
            // with the others that could not be used.
            work.Outcome = TileOutcome::Unreadable;
            work.Reason = UnusableReason::ReadError;
            work.Detail = e.what();
            return;
        }
        if (!read) {
            work.Outcome = TileOutcome::Unreadable;
            work.Reason = ReasonOf(status);
            if (!work.Messages.texts.empty()) {
                work.Detail = work.Messages.texts.back();
            }
            return;
        }
        // The lean path: the trees a read and a build in the work images would give.
        const auto blocks =
            std::span<const uint8_t>(ws.ReadBuffer).subspan(kTextureHeaderSize, kBlockDataSize);
        ws.TransparentCount = slot.Lean.Decode(blocks, request.Planting);
        if (request.Pictures) {
            DecodeColours(blocks, ws.Images.TextureBitmap);
        }
        TAutoTex& tex = ws.AutoTex;
        tex.TileDigits = TileDigitsOf(work.TexturePath);
        tex.Folder = request.Folder;
        tex.Loaded = true;
        tex.TreeRects.clear();
        ResetAgn(ws, request.Header);
        if (ws.TransparentCount > kWaterOnlyTexels) {
            work.Outcome = TileOutcome::SkippedWater;
            return;
        }
        // The same layer the work images' build paints: excluded areas (a batch tile has
        // no houses, its annotation file being new).
        MakeBlockedLayer(tex.TileDigits, tex.OldHouses, request.Planting, ws.Blocked);
        slot.Lean.Plant(request.Planting, tex.TreeRects, ws.Blocked.Any() ? &ws.Blocked : nullptr);
        if (ws.TreeCount() >= 1) {
            work.Outcome = TileOutcome::Written;
            work.AgnBytes = BuildAgnFile(ws, request.Header, /*preserveOldTrees=*/false);
        } else {
            work.Outcome = TileOutcome::NoTrees;
        }
    } catch (...) {
        work.Error = std::current_exception();
    }
}

// The work images of the run's last tile, as reading it and building it in a batch
// makes them. Nothing happens when it cannot be read again (it was removed meanwhile):
// false.
bool ReadLastTile(const BatchRequest& request, const std::string& texturePath, Workspace& current) {
    auto tile = std::make_unique<Workspace>();
    NullMessages quiet;
    NullProgress progress;
    try {
        if (!ReadTexture(*tile, texturePath, quiet, progress, nullptr, RunMode::Batch)) {
            return false;
        }
    } catch (const SylvoraError&) {
        return false;
    }
    ResetAgn(*tile, request.Header);
    if (tile->TransparentCount <= kWaterOnlyTexels) {
        TreePlanter planter;
        PreviewSink noPreview;
        planter.Build(*tile, request.Planting, progress, quiet, noPreview, RunMode::Batch);
    }
    std::swap(current, *tile);
    return true;
}

// Hands names to workers in order and gives their results back in the same order.
// Slot i % slots.size() belongs to name i; name i + slots.size() is handed out only
// after name i has been committed, which bounds both memory and work ahead.
class Pipeline {
  public:
    Pipeline(const BatchRequest& request, const TextureNames& textures, const NameList& names,
             unsigned jobs)
        : request_(request), textures_(textures), names_(names), jobs_(jobs) {
        const std::size_t slotCount = jobs_ <= 1 ? 1 : 2 * static_cast<std::size_t>(jobs_) + 2;
        for (std::size_t i = 0; i < slotCount; ++i) {
            slots_.push_back(std::make_unique<Slot>());
        }
        // The run's own thread is one of the jobs: while the next name to commit is not
        // ready it produces names too, so N jobs keep N cores busy, not N + 1 threads.
        if (jobs_ > 1) {
            for (unsigned t = 1; t < jobs_; ++t) {
                workers_.emplace_back([this] { WorkerLoop(); });
            }
        }
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& t : workers_) {
            t.join();
        }
    }

    // Waits for name i (which must be the next uncommitted one) and returns its slot.
    Slot& Wait(std::size_t i) {
        Slot& slot = *slots_[i % slots_.size()];
        if (workers_.empty()) {
            ProduceTile(request_, textures_, names_[i], slot);
            return slot;
        }
        std::unique_lock lock(mutex_);
        while (produced_.count(i) == 0) {
            if (HasWork()) {
                const std::size_t j = next_++;
                lock.unlock();
                ProduceTile(request_, textures_, names_[j], *slots_[j % slots_.size()]);
                lock.lock();
                produced_.insert(j);
            } else {
                resultReady_.wait(lock);
            }
        }
        produced_.erase(i);
        return slot;
    }

    // Name i is committed: its slot may take the next name.
    void Release(std::size_t i) {
        if (workers_.empty()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            committed_ = i + 1;
        }
        workAvailable_.notify_all();
    }

  private:
    // A name is waiting to be produced and a slot is free for it (under mutex_).
    bool HasWork() const { return next_ < names_.size() && next_ < committed_ + slots_.size(); }

    void WorkerLoop() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || HasWork(); });
                if (stopping_) {
                    return;
                }
                i = next_++;
            }
            ProduceTile(request_, textures_, names_[i], *slots_[i % slots_.size()]);
            {
                std::lock_guard lock(mutex_);
                produced_.insert(i);
            }
            resultReady_.notify_all();
        }
    }

    const BatchRequest& request_;
    const TextureNames& textures_;
    const NameList& names_;
    unsigned jobs_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable resultReady_;
    std::size_t next_ = 0;
    std::size_t committed_ = 0;
    std::unordered_set<std::size_t> produced_;
    bool stopping_ = false;
};

// A group of written tiles waits for its files to be written, listed and put in place
// together (TileRegister::RegisterGroup): one write of the register and one flush of it
// for many tiles. A group is handed on when it has kGroupFiles files or kGroupBytes, or,
// while the group before it is still being written, when it reaches the larger bounds:
// a slow disk gets fewer, larger groups instead of stopping the tiles' compute.
constexpr std::size_t kGroupFiles = 128;
constexpr std::size_t kGroupBytes = 4u << 20;
constexpr std::size_t kGroupMaxFiles = 1024;
constexpr std::size_t kGroupMaxBytes = 8u << 20;
// Files of a group open at once while their data goes to the disk.
constexpr std::size_t kOpenFiles = 128;

// A tile committed as written whose file is not in place yet.
struct PendingTile {
    std::size_t Index = 0;
    std::string Name;
    int64_t Tile = 0;
    std::string AgnPath;
    std::vector<uint8_t> Bytes;  // stamp drawn
    int32_t Trees = 0;
    StampSequence StampsBefore;  // as they were before this file's stamp
    NewFile File;
    std::exception_ptr Error;
    bool Placed = false;
};

struct WrittenGroup {
    std::vector<PendingTile> Files;
    std::exception_ptr Error;  // the first failure, in the files' order
};

unsigned EffectiveJobs(unsigned jobs) {
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::min(jobs, 64u);
}

}  // namespace

BatchResult RunBatch(const BatchRequest& request, BatchContext& context) {
    const FileLimit limit = request.Limit ? *request.Limit : FileLimit::Choice(request.LimitIndex);
    const auto start = std::chrono::steady_clock::now();
    BatchResult result;
    BatchCounts& counts = result.Counts;
    Workspace& current = context.Current;
    current.AutoTex.TreeRects.clear();
    std::string lastRead;  // the texture of the last tile read

    context.Register.LoadRegister(request.Folder, current.AutoTex.Folder, context.Messages);
    RemoveStaleTemporaryFiles(request.Folder, fs::file_time_type::clock::now() - kStaleTemporaryAge,
                              IsGeneratedFileName);
    bool wroteAny = false;
    // What the run wrote reaches the disk before the run reports success.
    auto flushWritten = [&] {
        if (wroteAny) {
            FlushFolder(request.Folder);
        }
    };

    const NameList listed = ListTextureNames(request.Folder);
    const TextureNames textures(listed);
    NameList fromList;
    if (request.FromList) {
        fromList.Reserve(request.List.size(), 0);
        for (const std::string& name : request.List) {
            fromList.Add(name);
        }
    }
    const NameList& names = request.FromList ? fromList : listed;
    result.Names = names.size();
    const std::size_t progressMax =
        request.FromList
            ? names.size()
            : static_cast<std::size_t>(std::min<uint64_t>(names.size(), limit.ProgressCap));
    context.Observer.OnStart(progressMax, names.size());

    std::size_t gone = 0;  // names gone through
    const bool inOrder = MetadataInOrder(request.Folder);
    std::vector<PendingTile> group;
    std::size_t groupBytes = 0;
    // Tiles written in this run (another season file of the same tile gets none): in a
    // folder run the names are in byte order, so the names of one tile come together.
    std::unordered_set<int64_t> writtenInList;
    std::optional<int64_t> lastWritten;
    auto writtenAlready = [&](int64_t tile) {
        return request.FromList ? writtenInList.count(tile) != 0 : lastWritten == tile;
    };
    std::optional<Pipeline> pipeline;

    // Writes, lists and puts in place a group's files, on any thread (it touches the
    // group, the register and nothing else). A file that cannot be written ends the run
    // there, as if the files were written one by one in order: the files before it are
    // put in place, it and those after it are not.
    auto writeGroup = [&](WrittenGroup& g) {
        std::vector<PendingTile>& files = g.Files;
        std::vector<int64_t> tiles;
        tiles.reserve(files.size());
        for (const PendingTile& p : files) {
            tiles.push_back(p.Tile);
        }
        auto write = [&](bool whole) {
            std::size_t ready = files.size();
            for (std::size_t first = 0; first < ready; first += kOpenFiles) {
                const std::size_t end = std::min(ready, first + kOpenFiles);
                for (std::size_t k = first; k < end && ready == files.size(); ++k) {
                    try {
                        files[k].File.Write(files[k].AgnPath, files[k].Bytes);
                    } catch (...) {
                        files[k].Error = std::current_exception();
                        ready = k;
                    }
                }
                // The data of these files on its way at once, then waited for: the disk
                // gets them together.
                const std::size_t written = std::min(ready, end);
                for (std::size_t k = first; k < written; ++k) {
                    files[k].File.StartFlush();
                }
                for (std::size_t k = first; k < std::min(written, ready); ++k) {
                    try {
                        files[k].File.FinishFlush(whole);
                    } catch (...) {
                        files[k].Error = std::current_exception();
                        ready = k;
                    }
                }
            }
            for (std::size_t k = ready; k < files.size(); ++k) {
                files[k].File.Discard();
            }
            return ready;
        };
        auto place = [&](std::size_t ready) {
            std::vector<bool> placed(ready);
            for (std::size_t k = 0; k < ready; ++k) {
                try {
                    files[k].Placed = files[k].File.Publish();
                } catch (...) {
                    // The run ends here: the files after this one do not appear either.
                    files[k].Error = std::current_exception();
                    for (std::size_t later = k + 1; later < ready; ++later) {
                        files[later].File.Discard();
                    }
                    break;
                }
                placed[k] = files[k].Placed;
            }
            return placed;
        };
        try {
            context.Register.RegisterGroup(tiles, inOrder, write, place);
        } catch (...) {
            g.Error = std::current_exception();
        }
        for (const PendingTile& p : files) {
            if (!g.Error && p.Error) {
                g.Error = p.Error;
            }
        }
    };

    // What a written group means for the run, on the run's thread. A name taken
    // meanwhile (another program wrote that tile's file after the worker looked) turns
    // the tile into one skipped for its existing file.
    bool groupFailed = false;
    auto settleGroup = [&](WrittenGroup& g) {
        std::size_t placedUpTo = 0;  // one past the last file put in place
        for (std::size_t k = 0; k < g.Files.size(); ++k) {
            if (g.Files[k].Placed) {
                placedUpTo = k + 1;
                wroteAny = true;
            }
        }
        if (g.Error) {
            groupFailed = true;
            if (placedUpTo < g.Files.size()) {
                // Stamps are drawn for written files only.
                context.Stamps = g.Files[placedUpTo].StampsBefore;
            }
            std::rethrow_exception(g.Error);
        }
        for (PendingTile& p : g.Files) {
            if (p.Placed) {
                continue;
            }
            --counts.FilesCreated;
            counts.TreesPlanted -= p.Trees;
            ++counts.FilesSkipped;
            ++counts.SkippedExisting;
            BatchProblem problem;
            problem.Index = p.Index;
            problem.Name = std::move(p.Name);
            problem.Outcome = TileOutcome::SkippedExisting;
            const auto at = std::lower_bound(
                result.Problems.begin(), result.Problems.end(), p.Index,
                [](const BatchProblem& q, std::size_t index) { return q.Index < index; });
            result.Problems.insert(at, std::move(problem));
        }
    };

    // With more than one job a group is written on a thread of its own while the run's
    // threads go on with the next tiles: most of a group's time is the disk's (its data
    // and the register's flush), which would otherwise stop every core. One group is
    // written at a time, in order; the next one waits for it.
    const bool background = EffectiveJobs(request.Jobs) > 1;
    std::unique_ptr<WrittenGroup> flying;
    std::future<void> flyingDone;
    auto settleFlying = [&] {
        if (flying) {
            flyingDone.wait();
            std::unique_ptr<WrittenGroup> done = std::move(flying);
            settleGroup(*done);
        }
    };
    // wait: the group is written and settled before this returns.
    auto flushGroup = [&](bool wait) {
        settleFlying();
        if (group.empty()) {
            return;
        }
        auto g = std::make_unique<WrittenGroup>();
        g->Files = std::move(group);
        group.clear();
        groupBytes = 0;
        if (background && !wait) {
            flying = std::move(g);
            flyingDone =
                std::async(std::launch::async, [&writeGroup, g = flying.get()] { writeGroup(*g); });
            return;
        }
        writeGroup(*g);
        settleGroup(*g);
    };

    try {
        pipeline.emplace(request, textures, names, EffectiveJobs(request.Jobs));
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (context.AbortRequested.load()) {
                break;
            }
            if (!request.FromList && counts.FilesCreated >= limit.Files) {
                // A name taken meanwhile may give a file back to the limit.
                flushGroup(true);
                if (counts.FilesCreated >= limit.Files) {
                    result.LimitReached = true;
                    break;
                }
            }
            Slot& slot = pipeline->Wait(i);
            TileWork& work = slot.Work;
            BatchTile tile;
            tile.Index = i;
            tile.Name = std::string(names[i]);
            tile.AgnPath = AgnPathOf(request.Folder, names[i]);
            NullMessages quiet;
            const bool tileName = work.Reason != UnusableReason::NotTileName;
            const int64_t tileNumber =
                tileName ? TileNumberOf(FileNamePart(tile.AgnPath), quiet) : 0;
            if (tileName && !work.AgnExisted && writtenAlready(tileNumber)) {
                // Written earlier in this run (another season file of the same tile).
                work.AgnExisted = true;
            }
            BatchProblem problem;
            problem.Index = i;
            problem.Name = std::string(names[i]);
            if (work.AgnExisted) {
                ++counts.FilesSkipped;
                ++counts.SkippedExisting;
                tile.Outcome = TileOutcome::SkippedExisting;
                problem.Detail = work.Reason == UnusableReason::None ? work.Detail : "";
                if (!problem.Detail.empty()) {
                    // Said whatever the tile messages: the user has a file to look at.
                    context.Messages.ShowMessage(DamagedAgnSkippedText(problem.Detail));
                }
            } else {
                if (work.Error) {
                    std::rethrow_exception(work.Error);
                }
                tile.Outcome = work.Outcome;
                if (work.Outcome == TileOutcome::Unreadable) {
                    ++counts.Unusable;
                    tile.Reason = work.Reason;
                    problem.Reason = work.Reason;
                    problem.TexturePath = work.TexturePath;
                    problem.Detail = work.Detail;
                    if (request.TileMessages) {
                        context.Messages.ShowMessage(UnusableText(problem));
                    }
                } else {
                    for (const std::string& text : work.Messages.texts) {
                        context.Messages.ShowMessage(text);
                    }
                    tile.Tile = &slot.Ws;
                    tile.Trees = slot.Ws.TreeCount();
                    problem.TexturePath = work.TexturePath;
                    if (work.Outcome == TileOutcome::SkippedWater) {
                        ++counts.FilesSkipped;
                        ++counts.SkippedWater;
                    } else if (work.Outcome == TileOutcome::NoTrees) {
                        ++counts.NoTrees;
                    } else if (work.Outcome == TileOutcome::Written) {
                        ++counts.FilesCreated;
                        counts.TreesPlanted += slot.Ws.TreeCount();
                        PendingTile pending;
                        pending.Index = i;
                        pending.Name = std::string(names[i]);
                        pending.Tile = tileNumber;
                        pending.AgnPath = tile.AgnPath;
                        pending.Trees = slot.Ws.TreeCount();
                        pending.StampsBefore = context.Stamps;
                        pending.Bytes = std::move(work.AgnBytes);
                        StampAgnBytes(pending.Bytes, context.Stamps.Next());
                        groupBytes += pending.Bytes.size();
                        group.push_back(std::move(pending));
                        if (request.FromList) {
                            writtenInList.insert(tileNumber);
                        }
                        lastWritten = tileNumber;
                    }
                }
            }
            if (tile.Outcome != TileOutcome::Written) {
                problem.Outcome = tile.Outcome;
                result.Problems.push_back(std::move(problem));
            }
            gone = i + 1;
            context.Observer.OnTile(tile, counts);
            if (tile.Tile != nullptr) {
                lastRead = work.TexturePath;
            }
            pipeline->Release(i);
            const bool full = group.size() >= kGroupFiles || groupBytes >= kGroupBytes;
            const bool writerBusy =
                flying && flyingDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
            if (full &&
                (!writerBusy || group.size() >= kGroupMaxFiles || groupBytes >= kGroupMaxBytes)) {
                flushGroup(false);
            }
            if (request.FromList) {
                context.Progress.ProcessEvents();
            }
        }
        flushGroup(true);
        pipeline.reset();
        if (!request.FromList) {
            context.Progress.ProcessEvents();
        }
        if (!lastRead.empty()) {
            // The window shows the last texture read and may go on working on it: it
            // gets the work images too, made once more the window's way.
            if (ReadLastTile(request, lastRead, current)) {
                result.LastTexture = lastRead;
            }
        }
    } catch (...) {
        // Whatever ends the run, the files of tiles gone through so far are written,
        // listed and flushed; the first failure is the one reported.
        try {
            if (!groupFailed) {
                flushGroup(true);
            }
        } catch (const std::exception&) {
        }
        if (flying) {
            flyingDone.wait();  // already settled unless settling it threw
            flying.reset();
        }
        group.clear();
        pipeline.reset();
        try {
            context.Register.SaveRegister();
            flushWritten();
        } catch (const SylvoraError&) {
        }
        throw;
    }
    context.Register.SaveRegister();
    flushWritten();

    result.NamesLeft = names.size() - gone;
    result.LimitReached = result.LimitReached && result.NamesLeft > 0;
    result.ElapsedMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
    result.Aborted = context.AbortRequested.load();
    result.Summary = BatchSummaryText(counts, result.Aborted, result.ElapsedMs);
    return result;
}

}  // namespace sylvora
