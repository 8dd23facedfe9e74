#include "core/files/tile_register.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "core/base/file_io.h"
#include "core/base/names.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

std::string CannotDelete(const std::string& path, const std::string& cause) {
    return std::string(kMsgCannotDelete) + path + ": " + cause;
}

std::vector<uint8_t> EncodeRegister(const std::vector<int64_t>& tiles) {
    std::vector<uint8_t> bytes(kRegisterSignature.begin(), kRegisterSignature.end());
    bytes.reserve(kRegisterHeaderSize + 8 * tiles.size());
    PutU32(bytes, static_cast<uint32_t>(tiles.size()));
    for (int64_t tile : tiles) {
        PutU64(bytes, static_cast<uint64_t>(tile));
    }
    return bytes;
}

// Writes bytes at offset of an open file and pushes them to the system at once.
bool WriteAt(std::FILE* f, long offset, const uint8_t* bytes, std::size_t size) {
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, f) == size &&
           std::fflush(f) == 0;
}

// Readers lock when they can: where the lock cannot be had (on Windows, a folder in which
// no lock file can be made), no program of ours can write the register either, so there
// is nothing to wait for.
class ReadLock {
  public:
    explicit ReadLock(FolderLock& lock) : lock_(lock) {
        try {
            lock_.Lock();
        } catch (const SylvoraError&) {
        }
    }
    ~ReadLock() { lock_.Unlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

  private:
    FolderLock& lock_;
};

// The register file's bytes and the state of the file read, under the folder's lock;
// nullopt when there is no register (also when a delete-all took it away a moment ago).
// Anything but a regular file of its own (a link, a FIFO, a folder) is refused.
std::optional<std::vector<uint8_t>> ReadRegisterFile(const std::string& path,
                                                     std::uintmax_t maxBytes, FileState& state) {
    state = {};
    if (!PathExists(path)) {
        return std::nullopt;
    }
    try {
        return ReadWholeFile(path, maxBytes, Links::Refuse, &state);
    } catch (const SylvoraError&) {
        if (!PathExists(path)) {
            state = {};
            return std::nullopt;
        }
        throw;
    }
}

std::string RegisterFullText(const std::string& folder, std::size_t tiles, std::uintmax_t limit) {
    return "the register of " + folder + " is full: with " + std::to_string(tiles) +
           " tiles it may not grow past " + std::to_string(limit) +
           " bytes, the most a register can be read at";
}

}  // namespace

bool IsGeneratedFileName(std::string_view name) {
    return EqualsIgnoringCase(name, kRegisterFileName) ||
           (name.size() == kTileDigitCount + kAgnSuffix.size() &&
            NameDigits(name).size() == kTileDigitCount && EndsWithIgnoringCase(name, kAgnSuffix));
}

std::string FindRegisterFile(const std::string& folder) {
    const std::string exact = JoinPath(folder, kRegisterFileName);
    if (PathExists(exact)) {
        return exact;  // whatever it is: a register that is no file is refused, not passed by
    }
    // A folder copied from a system that ignores letter case may spell it otherwise.
    std::error_code ec;
    std::string best;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        std::error_code typeError;
        if (EqualsIgnoringCase(name, kRegisterFileName) && it->is_regular_file(typeError) &&
            !it->is_symlink(typeError) && (best.empty() || name < best)) {
            best = name;
        }
    }
    return best.empty() ? exact : JoinPath(folder, best);
}

std::string FilesDeletedMessage(int deleted) {
    return std::to_string(deleted) + std::string(kMsgFilesDeletedSuffix);
}

void TileRegister::ReadTiles(const std::vector<uint8_t>& bytes) {
    record_.Signature = {};
    record_.Version = {};
    record_.Count = 0;
    if (bytes.size() >= 2) {
        record_.Signature = {bytes[0], bytes[1]};
    }
    if (bytes.size() >= 4) {
        record_.Version = {bytes[2], bytes[3]};
    }
    if (bytes.size() >= kRegisterHeaderSize) {
        record_.Count = static_cast<int32_t>(GetU32(&bytes[4]));
    }
    record_.Tiles.clear();
    listed_.clear();
    listedMade_ = false;
    // Sized by the file, never by the header's count.
    for (std::size_t at = kRegisterHeaderSize; at < bytes.size(); at += 8) {
        const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
        uint64_t value = 0;  // a partial last tile keeps its missing high bytes zero
        for (std::size_t i = 0; i < n; ++i) {
            value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
        }
        record_.Tiles.push_back(static_cast<int64_t>(value));
    }
    record_.Changed = false;
}

void TileRegister::SetLoaded(const std::string& folder, const std::string& file) {
    if (folder != registerFolder_) {
        lock_.reset();
    }
    registerFolder_ = folder;
    registerFile_ = file;
}

std::unordered_set<int64_t>& TileRegister::Listed() {
    if (!listedMade_) {
        listed_ = std::unordered_set<int64_t>(record_.Tiles.begin(), record_.Tiles.end());
        listedMade_ = true;
    }
    return listed_;
}

FolderLock& TileRegister::Lock() {
    if (!lock_) {
        lock_ = std::make_unique<FolderLock>(registerFolder_, kRegisterLockFileName);
    }
    return *lock_;
}

FileState TileRegister::StatRegister() const {
    return StatFile(registerFile_);
}

bool TileRegister::FollowDisk() {
    const FileState now = StatRegister();
    if (now == known_) {
        return false;
    }
    // Another program changed the file: the register in memory becomes what it lists.
    // A tile of ours that it lists no more is listed again while its file is there (a
    // file spoilt behind our back loses no file of ours); one whose file is gone too
    // (another program's delete-all) stays off, so that a file written for it again is
    // listed again, on disk.
    // Read first: a read that fails leaves the register in memory as it was.
    FileState read;
    const std::vector<uint8_t> bytes =
        ReadRegisterFile(registerFile_, maxFileSize_, read).value_or(std::vector<uint8_t>{});
    const std::vector<int64_t> mine = std::move(record_.Tiles);
    const bool changed = record_.Changed;
    ReadTiles(bytes);
    record_.Changed = changed;
    known_ = read;
    std::unordered_set<int64_t>& listed = Listed();
    std::unordered_set<int64_t> seen;
    std::vector<int64_t> stillThere;
    for (const int64_t tile : mine) {
        if (listed.count(tile) == 0 && IsTileNumber(tile) && seen.insert(tile).second &&
            PathExists(JoinPath(registerFolder_, PadTileNumber(tile) + std::string(kAgnSuffix)))) {
            stillThere.push_back(tile);
        }
    }
    if (!stillThere.empty()) {
        AddTilesOnDisk(stillThere, Flush::Now);
        record_.Tiles.insert(record_.Tiles.end(), stillThere.begin(), stillThere.end());
        listed.insert(stillThere.begin(), stillThere.end());
        record_.Count = static_cast<int32_t>(record_.Tiles.size());
    }
    return true;
}

void TileRegister::WriteWhole(Flush flush) {
    if (registerFile_.empty()) {
        registerFile_ = JoinPath(registerFolder_, kRegisterFileName);
    }
    WriteFileAtomically(registerFile_, EncodeRegister(record_.Tiles), flush);
    std::copy_n(kRegisterSignature.begin(), 2, record_.Signature.begin());
    std::copy_n(kRegisterSignature.begin() + 2, 2, record_.Version.begin());
    record_.Count = static_cast<int32_t>(record_.Tiles.size());
    known_ = StatRegister();
}

bool TileRegister::LoadRegister(std::string_view path, std::string& workingFolder,
                                MessageSink& messages) {
    std::string folder(path);
    if (EndsWithIgnoringCase(path, ".BMP") || EndsWithIgnoringCase(path, ".ADT") ||
        EndsWithIgnoringCase(path, ".AGN")) {
        folder = DirectoryPart(path);
    }
    if (!FolderExists(folder)) {
        messages.ShowMessage(kMsgDatDirMissing);
        return false;
    }
    workingFolder = folder;
    if (folder == registerFolder_) {
        return true;
    }
    if (record_.Changed) {
        SaveRegister();
    }
    const std::string file = FindRegisterFile(folder);
    // What is recorded as the file's state is the state of what was read (or that there
    // was nothing), taken under the same lock: a change made by another program after it
    // always shows as a change. (Where the lock needs a file, only a folder with a
    // register gets one: looking adds none.)
    FolderLock lock(folder, kRegisterLockFileName);
    std::optional<ReadLock> hold;
    if (PathExists(file)) {
        AtStep(Step::Locking);
        hold.emplace(lock);
    }
    // A register that was there a moment ago may be gone now (another program's
    // delete-all held the lock): the folder then starts a new one.
    FileState seen;
    const std::optional<std::vector<uint8_t>> bytes = ReadRegisterFile(file, maxFileSize_, seen);
    AtStep(Step::Read);
    if (bytes) {
        ReadTiles(*bytes);
        // A file cut inside its header is a mismatch too: it holds no tile to lose.
        if (bytes->size() < kRegisterHeaderSize ||
            static_cast<int64_t>(record_.Tiles.size()) != record_.Count) {
            messages.ShowMessage(kMsgFileSizeError);
        }
    } else {
        ReadTiles({});
        messages.ShowMessage(std::string(kMsgCreatingRecord) + folder);
    }
    SetLoaded(folder, file);
    known_ = seen;
    return true;
}

TileRegister::DiskUndo TileRegister::AddTilesOnDisk(const std::vector<int64_t>& tiles,
                                                    Flush flush) {
    const std::string& path = registerFile_;
    const std::size_t tilesAfter = record_.Tiles.size() + tiles.size();
    if (kRegisterHeaderSize + 8 * tilesAfter > maxFileSize_ ||
        known_.Size + 8 * tiles.size() > maxFileSize_) {
        throw SylvoraError(CannotWrite(
            path, RegisterFullText(registerFolder_, record_.Tiles.size(), maxFileSize_)));
    }
    DiskUndo undo;
    {
        FilePtr file = OpenRegularFile(path, true, Links::Refuse);
        if (file) {
            // A few bytes here, four there: a buffer would only read the file again.
            std::setvbuf(file.get(), nullptr, _IONBF, 0);
        }
        uint8_t header[kRegisterHeaderSize] = {};
        long size = -1;
        if (file && std::fread(header, 1, sizeof header, file.get()) == sizeof header &&
            std::memcmp(header, kRegisterSignature.data(), 4) == 0 &&
            std::fseek(file.get(), 0, SEEK_END) == 0) {
            size = std::ftell(file.get());
        }
        const long listed = (size - static_cast<long>(kRegisterHeaderSize)) / 8;
        if (size >= static_cast<long>(kRegisterHeaderSize) &&
            (size - static_cast<long>(kRegisterHeaderSize)) % 8 == 0 &&
            listed < INT32_MAX - static_cast<long>(tiles.size())) {
            // The tiles first, then the count that includes them: killed in between, the
            // file lists every tile and only its count lags.
            std::vector<uint8_t> elements;
            elements.reserve(8 * tiles.size());
            for (const int64_t tile : tiles) {
                PutU64(elements, static_cast<uint64_t>(tile));
            }
            std::vector<uint8_t> count;
            PutU32(count, static_cast<uint32_t>(listed + static_cast<long>(tiles.size())));
            undo.appended = true;
            undo.oldSize = size;
            std::copy(header + 4, header + 8, undo.oldCount.begin());
            bool ok = WriteAt(file.get(), size, elements.data(), elements.size()) &&
                      WriteAt(file.get(), 4, count.data(), count.size());
            if (ok && flush == Flush::Now) {
                ok = FlushToDisk(file.get());
            }
            const int err = ok ? 0 : errno;
            if (std::fclose(file.release()) != 0 || !ok) {
                const int cause = ok ? errno : err;
                try {
                    UndoTileOnDisk(undo);
                } catch (const SylvoraError&) {
                    // The cause of the first failure is the one worth telling.
                }
                throw SylvoraError(CannotWrite(path, ErrnoText(cause)));
            }
            known_ = StatRegister();
            return undo;
        }
    }
    // Nothing to append to, or a file that an append would misalign: write it whole.
    if (PathExists(path)) {
        undo.oldBytes = ReadWholeFile(path, maxFileSize_, Links::Refuse);
    }
    std::vector<int64_t> all = record_.Tiles;
    all.insert(all.end(), tiles.begin(), tiles.end());
    WriteFileAtomically(path, EncodeRegister(all), flush);
    known_ = StatRegister();
    return undo;
}

void TileRegister::KeepAppended(const DiskUndo& undo, const std::vector<int64_t>& keep) {
    const std::string& path = registerFile_;
    if (!undo.appended) {
        std::vector<int64_t> all = record_.Tiles;
        all.insert(all.end(), keep.begin(), keep.end());
        WriteFileAtomically(path, EncodeRegister(all));
        known_ = StatRegister();
        return;
    }
    // The tiles kept go over the first of the appended ones, then the count, then the
    // file is cut: killed at any point, it lists every tile kept.
    std::vector<uint8_t> elements;
    for (const int64_t tile : keep) {
        PutU64(elements, static_cast<uint64_t>(tile));
    }
    std::vector<uint8_t> count;
    PutU32(count,
           static_cast<uint32_t>((undo.oldSize - static_cast<long>(kRegisterHeaderSize)) / 8 +
                                 static_cast<long>(keep.size())));
    FilePtr file = OpenRegularFile(path, true, Links::Refuse);
    if (!file) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    bool ok =
        (elements.empty() || WriteAt(file.get(), undo.oldSize, elements.data(), elements.size())) &&
        WriteAt(file.get(), 4, count.data(), count.size()) &&
        TruncateFile(file.get(), static_cast<std::uintmax_t>(undo.oldSize) + elements.size()) &&
        FlushToDisk(file.get());
    const int err = errno;
    if (std::fclose(file.release()) != 0 || !ok) {
        throw SylvoraError(CannotWrite(path, ErrnoText(ok ? errno : err)));
    }
    known_ = StatRegister();
}

void TileRegister::UndoTileOnDisk(const DiskUndo& undo) {
    const std::string& path = registerFile_;
    if (!undo.appended) {
        if (undo.oldBytes) {
            WriteFileAtomically(path, *undo.oldBytes);
        } else {
            std::error_code ec;
            fs::remove(PathFromUtf8(path), ec);
            if (ec) {
                throw SylvoraError(CannotDelete(path, ec.message()));
            }
        }
        known_ = StatRegister();
        return;
    }
    FilePtr file = OpenRegularFile(path, true, Links::Refuse);
    if (!file || !TruncateFile(file.get(), static_cast<std::uintmax_t>(undo.oldSize)) ||
        !WriteAt(file.get(), 4, undo.oldCount.data(), undo.oldCount.size()) ||
        std::fclose(file.release()) != 0) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
    known_ = StatRegister();
}

void TileRegister::RegisterTile(const std::string& agnPath, std::string& workingFolder,
                                MessageSink& messages, const std::function<void()>& writeFile,
                                Flush flush) {
    const std::string folder = DirectoryPart(agnPath);
    if (!registerFolder_.empty() && folder == registerFolder_ &&
        EndsWithIgnoringCase(agnPath, ".AGN")) {
        workingFolder = folder;  // the folder of a run: looked at once, when it was loaded
    } else {
        if (writeFile && !FolderExists(folder)) {
            // Said the way a failed write says it; the register stays with its own folder.
            throw SylvoraError(CannotWrite(agnPath, "the folder does not exist"));
        }
        if (!LoadRegister(agnPath, workingFolder, messages)) {
            return;  // never list the tile in another folder's register
        }
    }
    const int64_t tile = TileNumberOf(FileNamePart(agnPath), messages);
    // Held until the file is in place: see "Many programs, one folder".
    LockScope hold(Lock());
    FollowDisk();
    if (Listed().count(tile) != 0) {
        if (writeFile) {
            writeFile();
        }
        return;
    }
    const DiskUndo undo = AddTilesOnDisk({tile}, flush);
    const int32_t oldCount = record_.Count;
    const bool oldChanged = record_.Changed;
    record_.Tiles.push_back(tile);
    Listed().insert(tile);
    record_.Count = static_cast<int32_t>(record_.Tiles.size());
    record_.Changed = true;
    if (!writeFile) {
        return;
    }
    auto takeBack = [&] {
        record_.Tiles.pop_back();
        Listed().erase(tile);
        record_.Count = oldCount;
        record_.Changed = oldChanged;
        UndoTileOnDisk(undo);
    };
    try {
        writeFile();
    } catch (const std::exception& writeError) {
        try {
            takeBack();
        } catch (const SylvoraError& undoError) {
            throw SylvoraError(std::string(writeError.what()) + "; " + undoError.what());
        }
        throw;
    } catch (...) {
        takeBack();
        throw;
    }
}

TileRegister::Group::Group(TileRegister& reg, std::vector<int64_t> tiles)
    : reg_(reg), hold_(reg.Lock()), tiles_(std::move(tiles)) {
    reg_.FollowDisk();
    std::unordered_set<int64_t> seen;
    for (const int64_t tile : tiles_) {
        if (reg_.Listed().count(tile) == 0 && seen.insert(tile).second) {
            fresh_.push_back(tile);
        }
    }
}

void TileRegister::Group::List(std::size_t ready) {
    ready_ = std::min(ready, tiles_.size());
    // Only the tiles whose files are ready are listed.
    const std::unordered_set<int64_t> readyTiles(tiles_.begin(),
                                                 tiles_.begin() + static_cast<long>(ready_));
    std::erase_if(fresh_, [&](int64_t tile) { return readyTiles.count(tile) == 0; });
    TBmpRecord& record = reg_.record_;
    before_ = record.Tiles.size();
    oldCount_ = record.Count;
    oldChanged_ = record.Changed;
    if (fresh_.empty()) {
        return;
    }
    undo_ = reg_.AddTilesOnDisk(fresh_, Flush::Now);
    for (const int64_t tile : fresh_) {
        record.Tiles.push_back(tile);
        reg_.Listed().insert(tile);
    }
    record.Count = static_cast<int32_t>(record.Tiles.size());
    record.Changed = true;
}

void TileRegister::Group::Settle(std::vector<bool> placed, std::exception_ptr placeError) {
    placed.resize(ready_, false);
    std::unordered_set<int64_t> there;
    for (std::size_t k = 0; k < ready_; ++k) {
        if (placed[k]) {
            there.insert(tiles_[k]);
        }
    }
    std::vector<int64_t> keep;
    for (const int64_t tile : fresh_) {
        if (there.count(tile) != 0) {
            keep.push_back(tile);
        }
    }
    if (undo_ && keep.size() != fresh_.size()) {
        TBmpRecord& record = reg_.record_;
        for (const int64_t tile : fresh_) {
            reg_.Listed().erase(tile);
        }
        record.Tiles.resize(before_);  // the register as the group found it
        auto listKept = [&] {
            record.Tiles.insert(record.Tiles.end(), keep.begin(), keep.end());
            reg_.Listed().insert(keep.begin(), keep.end());
            record.Count = keep.empty() ? oldCount_ : static_cast<int32_t>(record.Tiles.size());
            record.Changed = oldChanged_ || !keep.empty();
        };
        try {
            reg_.KeepAppended(*undo_, keep);
        } catch (const SylvoraError& undoError) {
            listKept();
            if (!placeError) {
                throw;
            }
            try {
                std::rethrow_exception(placeError);
            } catch (const std::exception& first) {
                throw SylvoraError(std::string(first.what()) + "; " + undoError.what());
            }
        }
        listKept();
    }
    if (placeError) {
        std::rethrow_exception(placeError);
    }
}

void TileRegister::SaveRegister() {
    if (record_.Tiles.empty() || registerFolder_.empty()) {
        return;
    }
    LockScope hold(Lock());
    FollowDisk();
    const bool whole = known_.Exists && record_.Signature[0] == kRegisterSignature[0] &&
                       record_.Signature[1] == kRegisterSignature[1] &&
                       record_.Version[0] == kRegisterSignature[2] &&
                       record_.Version[1] == kRegisterSignature[3] &&
                       record_.Count == static_cast<int32_t>(record_.Tiles.size()) &&
                       known_.Size == kRegisterHeaderSize + 8 * record_.Tiles.size();
    if (!record_.Tiles.empty() && !whole) {
        WriteWhole(Flush::Now);
    }
    record_.Changed = false;
}

bool TileRegister::ReadRegister(const std::string& folder, MessageSink& messages) {
    if (record_.Changed) {
        SaveRegister();
    }
    if (!PathExists(FindRegisterFile(folder))) {
        return false;
    }
    FolderLock lock(folder, kRegisterLockFileName);
    ReadLock hold(lock);
    return ReadStrict(folder, messages);
}

DeleteAllPlan TileRegister::PlanDeleteAll(const std::string& folder) {
    DeleteAllPlan plan;
    plan.Folder = folder;
    if (!PathExists(FindRegisterFile(folder))) {
        return plan;
    }
    FolderLock lock(folder, kRegisterLockFileName);
    AtStep(Step::Locking);
    const ReadLock hold(lock);
    // A register of its own, so that this one stays as it is; read under the lock, where
    // another delete-all may have been first.
    TileRegister listed(maxFileSize_);
    NullMessages quiet;
    bool found = false;
    plan.RegisterRead = listed.ReadStrict(folder, quiet, &found);
    if (!found) {
        return plan;
    }
    plan.RegisterFile = FindRegisterFile(folder);
    if (!plan.RegisterRead) {
        return plan;
    }
    for (const int64_t tile : listed.record_.Tiles) {
        if (!IsTileNumber(tile)) {
            ++plan.NotTileNumbers;
            continue;
        }
        std::string agn = JoinPath(folder, PadTileNumber(tile) + std::string(kAgnSuffix));
        const bool there = PathExists(agn);
        std::size_t& count = there ? plan.PresentCount : plan.MissingCount;
        std::vector<std::string>& names = there ? plan.Present : plan.Missing;
        if (count++ < kPlanNames) {
            names.push_back(std::move(agn));
        }
    }
    return plan;
}

bool TileRegister::ReadStrict(const std::string& folder, MessageSink& messages, bool* found) {
    const std::string file = FindRegisterFile(folder);
    FileState seen;
    const std::optional<std::vector<uint8_t>> read = ReadRegisterFile(file, maxFileSize_, seen);
    if (found) {
        *found = read.has_value();
    }
    if (!read) {
        return false;
    }
    const std::vector<uint8_t>& bytes = *read;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kRegisterSignature.data(), 4) != 0) {
        return false;
    }
    ReadTiles(bytes);
    if (bytes.size() < kRegisterHeaderSize ||
        static_cast<int64_t>(record_.Tiles.size()) != record_.Count) {
        messages.ShowMessage(kMsgSizeErrorReading);
    }
    SetLoaded(folder, file);
    known_ = seen;
    return true;
}

DeleteSummary TileRegister::DeleteAllGenerated(const std::string& chosenPath, MessageSink& messages,
                                               const std::atomic<bool>* stop,
                                               ProgressSink* progress) {
    const std::string folder = DirectoryPart(chosenPath);
    DeleteSummary summary;
    if (record_.Changed) {
        SaveRegister();
    }
    // No register: nothing to delete, and nothing is read (a register that another
    // program starts now is read by nobody but under the lock).
    if (!PathExists(FindRegisterFile(folder))) {
        messages.ShowMessage(kMsgDataFileCorrupt);
        return summary;
    }
    // Held to the end, so that no other program registers a file meanwhile, nor is
    // writing one of the temporary files removed below.
    FolderLock lock(folder, kRegisterLockFileName);
    AtStep(Step::Locking);
    const ReadLock hold(lock);
    // Everything below is decided on what is found under the lock: another delete-all
    // may have taken the register away since this one was asked for.
    bool found = false;
    if (!ReadStrict(folder, messages, &found)) {
        summary.RegisterFound = found;
        messages.ShowMessage(kMsgDataFileCorrupt);
        return summary;
    }
    summary.RegisterFound = true;
    summary.RegisterRead = true;
    const std::vector<int64_t> remaining =
        DeleteListedFiles(folder, summary, messages, stop, progress);
    // Temporary files of our writers killed in mid-write: every writer of ours writes
    // them under this lock, so each one found now is left over.
    if (lock.Held()) {
        summary.TemporaryFilesDeleted =
            RemoveStaleTemporaryFiles(folder, fs::file_time_type::max(), IsGeneratedFileName);
    }
    KeepRemaining(remaining, lock, summary, messages);
    known_ = StatRegister();
    messages.ShowMessage(FilesDeletedMessage(summary.Deleted));
    return summary;
}

std::vector<int64_t> TileRegister::DeleteListedFiles(const std::string& folder,
                                                     DeleteSummary& summary, MessageSink& messages,
                                                     const std::atomic<bool>* stop,
                                                     ProgressSink* progress) {
    std::vector<int64_t> remaining;
    auto cannotDelete = [&](int64_t tile, const std::string& file, const std::string& cause) {
        messages.ShowMessage(CannotDelete(file, cause));
        summary.NotDeleted.push_back(file);
        remaining.push_back(tile);
    };
    auto missing = [&](const std::string& file) {
        messages.ShowMessage(kMsgFileDoesntExist);
        ++summary.Missing;
        summary.MissingFiles.push_back(file);
    };
    if (progress != nullptr) {
        progress->SetPhase(kPhaseDeleting);
    }
    const std::size_t listed = record_.Tiles.size();
    for (std::size_t at = 0; at < listed; ++at) {
        const int64_t tile = record_.Tiles[at];
        if (progress != nullptr && at % 4096 == 0) {
            progress->SetProgress(static_cast<int>(at * 256 / listed));
        }
        if (stop != nullptr && stop->load()) {
            summary.Stopped = true;
            remaining.insert(remaining.end(), record_.Tiles.begin() + static_cast<long>(at),
                             record_.Tiles.end());
            break;
        }
        if (!IsTileNumber(tile)) {
            summary.NotTileNumbers.push_back(tile);  // it names no file of ours
            continue;
        }
        const std::string file = JoinPath(folder, PadTileNumber(tile) + std::string(kAgnSuffix));
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(PathFromUtf8(file), ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            cannotDelete(tile, file, ec.message());
        } else if (!fs::exists(status)) {
            missing(file);
        } else if (fs::is_directory(status)) {
            // Not ours to remove, and the name stays taken: keep the tile listed.
            cannotDelete(tile, file, kFolderHasTheName);
        } else if (const bool removed = fs::remove(PathFromUtf8(file), ec); ec) {
            cannotDelete(tile, file, ec.message());
        } else if (removed) {
            ++summary.Deleted;
            summary.DeletedFiles.push_back(file);
            AtStep(Step::Deleted);
        } else {
            missing(file);  // gone meanwhile
        }
    }
    return remaining;
}

void TileRegister::KeepRemaining(const std::vector<int64_t>& remaining, FolderLock& lock,
                                 const DeleteSummary& summary, MessageSink& messages) {
    const bool unchanged = remaining.size() == record_.Tiles.size();
    record_.Tiles = remaining;
    listed_.clear();
    listedMade_ = false;
    record_.Count = static_cast<int32_t>(remaining.size());
    record_.Changed = false;
    if (remaining.empty()) {
        std::error_code ec;
        if (!fs::remove(PathFromUtf8(registerFile_), ec) && ec) {
            messages.ShowMessage(CannotDelete(registerFile_, ec.message()));
        } else if (lock.Held()) {
            lock.RemoveLockFile();  // nothing of ours is left in the folder
        }
    } else if (!unchanged) {
        try {
            WriteFileAtomically(registerFile_, EncodeRegister(remaining));
        } catch (const SylvoraError&) {
            record_.Changed = true;  // a later save tries again
            messages.ShowMessage(FilesDeletedMessage(summary.Deleted));
            throw;
        }
    }
}

std::string CurrentAgnPath(const TAutoTex& tex) {
    return JoinPath(tex.Folder, tex.TileDigits + tex.AgnSuffix);
}

std::optional<std::string> DeletableCurrentAgn(const TAutoTex& tex) {
    if (!tex.Loaded) {
        return std::nullopt;
    }
    std::string path = CurrentAgnPath(tex);
    // Whatever has its name: a FIFO or a folder there is named when the deleting refuses it.
    if (!PathExists(path)) {
        return std::nullopt;
    }
    return path;
}

std::string DeleteCurrentConfirmation(const TAutoTex& tex) {
    return std::string(kConfirmDeleteFilePrefix) + tex.TileDigits + tex.AgnSuffix + "\r\r" +
           std::string(kConfirmContinue);
}

bool DeleteCurrentAgn(const TAutoTex& tex) {
    const std::optional<std::string> path = DeletableCurrentAgn(tex);
    if (!path) {
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(PathFromUtf8(*path), ec);
    if (!ec && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
        // Not an annotation file of ours: it stays.
        throw SylvoraError(CannotDelete(*path, NotRegularText(status.type())));
    }
    fs::remove(PathFromUtf8(*path), ec);
    if (ec) {
        throw SylvoraError(CannotDelete(*path, ec.message()));
    }
    return true;
}

}  // namespace sylvora
