/*
 * Opens a texture into the workspace and saves its tile's annotation file, both through
 * ws.AutoTex. OpenTexture reads the texture first and then the tile's annotation file, or starts
 * the tile afresh when neither data nor an error comes back. Only after that does the register
 * load, given path and the folder from before, and Folder become path's directory; SaveAgn writes
 * to the path that Folder and the tile digits then give.
 */
#include "core/runs/workflow.h"

#include "core/base/names.h"

namespace sylvora {

OpenedTexture OpenTexture(Workspace& ws, TileRegister& tileRegister, const std::string& path,
                          const HeaderOptions& settings, MessageSink& messages,
                          ProgressSink& progress) {
    OpenedTexture result;
    result.Read = ReadTexture(ws, path, messages, progress, &result.Status);
    // A refused texture returns before the annotation file or the register is touched.
    if (!result.Read) {
        return result;
    }
    result.AgnPath = CurrentAgnPath(ws.AutoTex);
    std::optional<AgnData> data;
    try {
        data = ReadAgn(result.AgnPath);
    } catch (const SylvoraError& error) {
        // A tile whose file could not be read has empty annotation data, never the
        // previous tile's.
        ClearAgnRecords(ws);
        ws.AgnHeader.Trailer.clear();
        result.AgnError = error.what();
    }
    // An empty data after an error skips both branches: PreserveOldTrees stays nullopt and the
    // header keeps its settings.
    if (data) {
        ApplyAgn(ws, std::move(*data));
        OldTreesFromRecords(ws);
        OutlinesFromHouses(ws);
        result.AgnRead = true;
        result.Settings = SettingsFromHeader(ws.AgnHeader);
        if (ws.AgnHeader.VegCount > 0) {
            result.PreserveOldTrees = true;
        }
    } else if (!result.AgnError) {
        // Neither data nor an error: the tile starts afresh from settings and "Preserve old trees"
        // is unchecked.
        ResetAgn(ws, settings);
        result.PreserveOldTrees = false;
    }
    tileRegister.LoadRegister(path, ws.AutoTex.Folder, messages);
    ws.AutoTex.Folder = DirectoryPart(path);
    return result;
}

bool SaveAgn(Workspace& ws, const HeaderOptions& settings, bool preserveOldTrees,
             StampSequence& stamps, TileRegister& tileRegister, MessageSink& messages) {
    return WriteAgn(ws, CurrentAgnPath(ws.AutoTex), settings, preserveOldTrees, stamps,
                    tileRegister, messages);
}

}  // namespace sylvora
