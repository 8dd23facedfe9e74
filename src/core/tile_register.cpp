/*
 * Keeps a folder's register of tiles that have an annotation file. It loads the register when the
 * working folder changes, lists a new tile on disk before that tile's file is written, takes the
 * entry back if the write fails, and deletes every listed file. The in-memory record (Tiles,
 * Count, Changed) and the set listed_ mirror the file. ReadTiles fills both, and RegisterTile and
 * DeleteAllGenerated keep them in step with the disk. registerFolder_ and registerFile_ say which
 * folder's register is held, and a changed record is saved before another folder's register
 * replaces it. Helpers at the end name, confirm and delete the open tile's annotation file.
 */
#include "core/tile_register.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/file_io.h"
#include "core/names.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

std::string CannotDelete(const std::string& path, const std::string& cause) {
    return std::string(kMsgCannotDelete) + path + ": " + cause;
}

// Lays out the signature bytes, then the tile count, then each tile in 8 bytes. For example, tiles
// {5, 9} give the header followed by 16 tile bytes, with count 2.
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
    // Short-circuits on the first failing step. The flush pushes each write out before the next,
    // which the tile-before-count order in AddTileOnDisk relies on.
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, f) == size &&
           std::fflush(f) == 0;
}

}  // namespace

// When no entry matches, or the folder cannot be listed (a listing error ends the loop), the exact
// path is returned even though it does not exist, so a later write creates the file under the
// standard name.
std::string FindRegisterFile(const std::string& folder) {
    const std::string exact = JoinPath(folder, kRegisterFileName);
    if (FileExists(exact)) {
        return exact;
    }
    // A folder copied from a system that ignores letter case may spell it otherwise.
    std::error_code ec;
    std::string best;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        // A failed type check counts as "not a regular file", so that entry is skipped.
        std::error_code typeError;
        if (EqualsIgnoringCase(name, kRegisterFileName) && it->is_regular_file(typeError) &&
            (best.empty() || name < best)) {
            // When several spellings exist, the smallest name wins, so the same folder always
            // yields the same file.
            best = name;
        }
    }
    return best.empty() ? exact : JoinPath(folder, best);
}

std::string FilesDeletedMessage(int deleted) {
    return std::to_string(deleted) + std::string(kMsgFilesDeletedSuffix);
}

// Each header field is taken only when the bytes reach it, so a short file leaves the rest zero.
// Tiles are read from every byte after the header in little-endian steps of 8, whatever the count
// says. For example, a header plus 12 bytes gives two tiles, the second built from 4 bytes.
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
    // Sized by the file, never by the header's count.
    for (std::size_t at = kRegisterHeaderSize; at < bytes.size(); at += 8) {
        const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
        uint64_t value = 0;  // a partial last tile keeps its missing high bytes zero
        for (std::size_t i = 0; i < n; ++i) {
            value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
        }
        record_.Tiles.push_back(static_cast<int64_t>(value));
        listed_.insert(static_cast<int64_t>(value));
    }
    // The record now matches the bytes it came from.
    record_.Changed = false;
}

void TileRegister::SetLoaded(const std::string& folder, const std::string& file) {
    registerFolder_ = folder;
    registerFile_ = file;
}

// A path ending in .BMP, .ADT or .AGN (any letter case) stands for its folder; any other path is
// taken as the folder itself. Returns false, leaving workingFolder alone, when the folder is
// missing. Reading the same folder again keeps the in-memory record as it is.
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
    // The comparison is on exact strings, so the same folder spelled differently is loaded again.
    if (folder == registerFolder_) {
        return true;
    }
    // Saved before ReadTiles overwrites the record, so the previous folder's new tiles reach its
    // own file.
    if (record_.Changed) {
        SaveRegister();
    }
    const std::string file = FindRegisterFile(folder);
    if (FileExists(file)) {
        const std::vector<uint8_t> bytes = ReadWholeFile(file, kMaxRegisterFileSize);
        ReadTiles(bytes);
        // A file cut inside its header is a mismatch too: it holds no tile to lose.
        if (bytes.size() < kRegisterHeaderSize ||
            static_cast<int64_t>(record_.Tiles.size()) != record_.Count) {
            // The mismatch is only reported: the register is still loaded with the tiles the file
            // holds.
            messages.ShowMessage(kMsgFileSizeError);
        }
    } else {
        // An empty record still remembers the path, so the first registered tile creates the file
        // there.
        ReadTiles({});
        messages.ShowMessage(std::string(kMsgCreatingRecord) + folder);
    }
    SetLoaded(folder, file);
    return true;
}

// Records what AddTileOnDisk changed, so that UndoTileOnDisk can reverse exactly that.
struct TileRegister::DiskUndo {
    bool appended = false;
    // Appended: the file's length and header count before the append.
    long oldSize = 0;
    std::array<uint8_t, 4> oldCount{};
    // Rewritten whole: the old file, or none.
    std::optional<std::vector<uint8_t>> oldBytes;
};

// Appends in place when the file opens, starts with the signature, and holds a whole number of
// 8-byte tiles after the header. The new count comes from the length, not the header: a header
// plus 24 bytes gives 3 tiles, and 4 is written. Anything else is rewritten whole from the record
// plus the tile.
TileRegister::DiskUndo TileRegister::AddTileOnDisk(int64_t tile) {
    const std::string& path = registerFile_;
    DiskUndo undo;
    {
        FilePtr file = OpenFile(path, "r+b");
        // A missing file is no error: the whole-file path below creates it.
        if (!file && errno != ENOENT) {
            throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
        }
        uint8_t header[kRegisterHeaderSize] = {};
        // Stays -1 when any check fails, which sends the tile to the whole-file rewrite.
        long size = -1;
        if (file && std::fread(header, 1, sizeof header, file.get()) == sizeof header &&
            std::memcmp(header, kRegisterSignature.data(), 4) == 0 &&
            std::fseek(file.get(), 0, SEEK_END) == 0) {
            size = std::ftell(file.get());
        }
        const long tiles = (size - static_cast<long>(kRegisterHeaderSize)) / 8;
        if (size >= static_cast<long>(kRegisterHeaderSize) &&
            (size - static_cast<long>(kRegisterHeaderSize)) % 8 == 0 && tiles < INT32_MAX) {
            // The tile first, then the count that includes it: killed in between, the
            // file lists every tile and only its count lags by one.
            std::vector<uint8_t> element;
            PutU64(element, static_cast<uint64_t>(tile));
            std::vector<uint8_t> count;
            PutU32(count, static_cast<uint32_t>(tiles + 1));
            // Filled before writing, so an undo after a partial write still truncates to the old
            // length and restores the old count bytes.
            undo.appended = true;
            undo.oldSize = size;
            std::copy(header + 4, header + 8, undo.oldCount.begin());
            const bool ok = WriteAt(file.get(), size, element.data(), element.size()) &&
                            WriteAt(file.get(), 4, count.data(), count.size());
            // Kept before fclose can overwrite errno.
            const int err = ok ? 0 : errno;
            // The file is closed on every path, and a failed close counts as a failed write.
            if (std::fclose(file.release()) != 0 || !ok) {
                const int cause = ok ? errno : err;
                try {
                    UndoTileOnDisk(undo);
                } catch (const SylvoraError&) {
                    // The cause of the first failure is the one worth telling.
                }
                throw SylvoraError(CannotWrite(path, ErrnoText(cause)));
            }
            return undo;
        }
    }
    // Nothing to append to, or a file that an append would misalign: write it whole.
    if (FileExists(path)) {
        // Without old bytes, the undo removes the file instead.
        undo.oldBytes = ReadWholeFile(path, kMaxRegisterFileSize);
    }
    std::vector<int64_t> tiles = record_.Tiles;
    tiles.push_back(tile);
    WriteFileAtomically(path, EncodeRegister(tiles));
    return undo;
}

// For an append, the file is cut back to its old length and then the header count it had is
// restored. For a whole rewrite, the old bytes are written back, or the file is removed if there
// was none.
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
        return;
    }
    std::error_code ec;
    fs::resize_file(PathFromUtf8(path), static_cast<std::uintmax_t>(undo.oldSize), ec);
    if (ec) {
        throw SylvoraError(CannotWrite(path, ec.message()));
    }
    FilePtr file = OpenFile(path, "r+b");
    if (!file || !WriteAt(file.get(), 4, undo.oldCount.data(), undo.oldCount.size()) ||
        std::fclose(file.release()) != 0) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
}

// The tile is listed on disk, then in memory, then its file is written. If the process dies after
// the listing, the register names a file that is absent, which DeleteAllGenerated counts as
// missing. A tile already listed only has its file written. Without writeFile, the tile is only
// registered.
void TileRegister::RegisterTile(const std::string& agnPath, std::string& workingFolder,
                                MessageSink& messages, const std::function<void()>& writeFile) {
    // Checked before loading, so a missing target folder leaves the current register untouched.
    if (writeFile && !FolderExists(DirectoryPart(agnPath))) {
        // Said the way a failed write says it; the register stays with its own folder.
        throw SylvoraError(CannotWrite(agnPath, "the folder does not exist"));
    }
    if (!LoadRegister(agnPath, workingFolder, messages)) {
        return;  // never list the tile in another folder's register
    }
    const int64_t tile = TileNumberOf(FileNamePart(agnPath), messages);
    if (listed_.count(tile) != 0) {
        if (writeFile) {
            writeFile();
        }
        return;
    }
    const DiskUndo undo = AddTileOnDisk(tile);
    // Kept so takeBack can restore the record exactly.
    const int32_t oldCount = record_.Count;
    const bool oldChanged = record_.Changed;
    record_.Tiles.push_back(tile);
    listed_.insert(tile);
    record_.Count = static_cast<int32_t>(record_.Tiles.size());
    // Marked changed, so a later save or folder switch writes the whole record again.
    record_.Changed = true;
    if (!writeFile) {
        return;
    }
    // Memory is restored before the disk. If the disk undo throws, the record is already back as
    // it was.
    auto takeBack = [&] {
        record_.Tiles.pop_back();
        listed_.erase(tile);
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

// An empty record or no loaded folder writes nothing and leaves Changed as it was. The signature
// and version fields are reset to the standard ones before writing.
void TileRegister::SaveRegister() {
    if (record_.Tiles.empty() || registerFolder_.empty()) {
        return;
    }
    std::copy_n(kRegisterSignature.begin(), 2, record_.Signature.begin());
    std::copy_n(kRegisterSignature.begin() + 2, 2, record_.Version.begin());
    if (registerFile_.empty()) {
        registerFile_ = JoinPath(registerFolder_, kRegisterFileName);
    }
    WriteFileAtomically(registerFile_, EncodeRegister(record_.Tiles));
    record_.Changed = false;
}

// Unlike LoadRegister, this always rereads the file. It returns false without touching the record
// when the file is absent or its first 4 bytes are not the signature.
bool TileRegister::ReadRegister(const std::string& folder, MessageSink& messages) {
    if (record_.Changed) {
        SaveRegister();
    }
    const std::string file = FindRegisterFile(folder);
    if (!FileExists(file)) {
        return false;
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(file, kMaxRegisterFileSize);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kRegisterSignature.data(), 4) != 0) {
        return false;
    }
    ReadTiles(bytes);
    if (bytes.size() < kRegisterHeaderSize ||
        static_cast<int64_t>(record_.Tiles.size()) != record_.Count) {
        messages.ShowMessage(kMsgSizeErrorReading);
    }
    SetLoaded(folder, file);
    return true;
}

// Each listed tile's file is removed. Tiles whose file could not be removed stay listed. The
// register file is then removed when none remain, or rewritten with the rest.
DeleteSummary TileRegister::DeleteAllGenerated(const std::string& chosenPath,
                                               MessageSink& messages) {
    const std::string folder = DirectoryPart(chosenPath);
    DeleteSummary summary;
    if (!ReadRegister(folder, messages)) {
        messages.ShowMessage(kMsgDataFileCorrupt);
        return summary;
    }
    summary.RegisterRead = true;
    std::vector<int64_t> remaining;
    auto cannotDelete = [&](int64_t tile, const std::string& file, const std::string& cause) {
        messages.ShowMessage(CannotDelete(file, cause));
        summary.NotDeleted.push_back(file);
        remaining.push_back(tile);
    };
    for (const int64_t tile : record_.Tiles) {
        const std::string file = JoinPath(folder, PadTileNumber(tile) + std::string(kAgnSuffix));
        std::error_code ec;
        // symlink_status does not follow links, so a link is removed itself and its target is left
        // alone.
        const fs::file_status status = fs::symlink_status(PathFromUtf8(file), ec);
        // "No such file" is not a failure here: it falls through to the missing case.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            cannotDelete(tile, file, ec.message());
        } else if (!fs::exists(status)) {
            messages.ShowMessage(kMsgFileDoesntExist);
            ++summary.Missing;
        } else if (fs::is_directory(status)) {
            // Not ours to remove, and the name stays taken: keep the tile listed.
            cannotDelete(tile, file, "a folder has its name");
        } else {
            const bool removed = fs::remove(PathFromUtf8(file), ec);
            if (ec) {
                cannotDelete(tile, file, ec.message());
            } else if (removed) {
                ++summary.Deleted;
            } else {
                messages.ShowMessage(kMsgFileDoesntExist);  // gone meanwhile
                ++summary.Missing;
            }
        }
    }
    record_.Tiles = remaining;
    listed_ = std::unordered_set<int64_t>(remaining.begin(), remaining.end());
    record_.Count = static_cast<int32_t>(remaining.size());
    // Cleared because the file written below will hold exactly this list.
    record_.Changed = false;
    if (remaining.empty()) {
        std::error_code ec;
        // remove returning false without an error means the file was already gone, which is not
        // reported.
        if (!fs::remove(PathFromUtf8(registerFile_), ec) && ec) {
            messages.ShowMessage(CannotDelete(registerFile_, ec.message()));
        }
    } else {
        try {
            WriteFileAtomically(registerFile_, EncodeRegister(remaining));
        } catch (const SylvoraError&) {
            // The count message is still shown, since files were already deleted.
            record_.Changed = true;  // a later save tries again
            messages.ShowMessage(FilesDeletedMessage(summary.Deleted));
            throw;
        }
    }
    messages.ShowMessage(FilesDeletedMessage(summary.Deleted));
    return summary;
}

std::string CurrentAgnPath(const TAutoTex& tex) {
    return JoinPath(tex.Folder, tex.TileDigits + tex.AgnSuffix);
}

// A path is given only when a texture is loaded and its annotation file exists.
std::optional<std::string> DeletableCurrentAgn(const TAutoTex& tex) {
    if (!tex.Loaded) {
        return std::nullopt;
    }
    std::string path = CurrentAgnPath(tex);
    if (!FileExists(path)) {
        return std::nullopt;
    }
    return path;
}

std::string DeleteCurrentConfirmation(const TAutoTex& tex) {
    return std::string(kConfirmDeleteFilePrefix) + tex.TileDigits + tex.AgnSuffix + "\r\r" +
           std::string(kConfirmContinue);
}

// Returns false when there is nothing to delete and throws when removal fails. A file that
// vanishes between the check and the removal still yields true.
bool DeleteCurrentAgn(const TAutoTex& tex) {
    const std::optional<std::string> path = DeletableCurrentAgn(tex);
    if (!path) {
        return false;
    }
    std::error_code ec;
    fs::remove(PathFromUtf8(*path), ec);
    if (ec) {
        throw SylvoraError(CannotDelete(*path, ec.message()));
    }
    return true;
}

}  // namespace sylvora
