/*
 * Opens a texture tile together with its annotation data and saves that data again. OpenTexture
 * reads the texture first, then the annotation file derived from it: when one is read, its records
 * are applied and turned into old trees and house outlines; when none is, the header is reset from
 * the given settings. SaveAgn writes to the path derived from the current texture.
 */
#include "core/workflow.h"

#include "core/names.h"

namespace sylvora {

namespace {

// The annotation data of a tile whose file could not be read: empty, never the
// previous tile's.
void ClearAgnRecords(Workspace& ws) {
    ws.AgnHeader.HouseCount = 0;
    ws.AgnHeader.VegCount = 0;
    ws.AgnHeader.DescriptionLength = 0;
    ws.AgnHeader.Description.clear();
    ws.AgnHeader.Trailer.clear();
    ws.AgnHouses.clear();
    ws.AgnVegRects.clear();
    ws.AutoTex.OldTrees.clear();
    ws.AutoTex.TreeRects.clear();
    ws.AutoTex.OldHouses.clear();
    // Zeroed together with TreeRects, so the count keeps matching the emptied list.
    ws.TreeCount = 0;
}

}  // namespace

OpenedTexture OpenTexture(Workspace& ws, TileRegister& tileRegister, const std::string& path,
                          const HeaderOptions& settings, MessageSink& messages,
                          ProgressSink& progress) {
    OpenedTexture result;
    result.Read = ReadTexture(ws, path, messages, progress, &result.Status);
    // A failed texture read returns before any annotation data is touched.
    if (!result.Read) {
        return result;
    }
    result.AgnPath = CurrentAgnPath(ws.AutoTex);
    std::optional<AgnData> data;
    try {
        data = ReadAgn(result.AgnPath);
    } catch (...) {
        ClearAgnRecords(ws);
        throw;
    }
    if (data) {
        ApplyAgn(ws, std::move(*data));
        OldTreesFromRecords(ws);
        OutlinesFromHouses(ws);
        result.AgnRead = true;
        result.Settings = SettingsFromHeader(ws.AgnHeader);
        // Old trees are kept only when the file had vegetation records.
        if (ws.AgnHeader.VegCount > 0) {
            result.PreserveOldTrees = true;
        }
    } else {
        ResetAgn(ws, settings);
        result.PreserveOldTrees = false;
    }
    // The register is given the folder as it stood before this open, because the next line
    // replaces it with the new texture's folder.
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
