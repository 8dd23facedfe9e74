#include "core/runs/tile_producer.h"

#include <filesystem>
#include <span>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/texture.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

}  // namespace sylvora
