// The window-independent steps of the single-texture commands: opening a texture
// (read it, load or start afresh its tile's annotation data, follow its folder's
// register) and saving the tile's annotation file.
//
// The front end keeps what belongs to it: the file dialog, the timers, the drawing of
// the texture, the old trees and the houses, the controls and the message boxes. What
// the controls must show after an open comes back in OpenedTexture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/tile/texture.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kMsgAgnFileSaved = "Agn file saved";

struct OpenedTexture {
    // False: ReadTexture refused the file (Status says why); nothing else ran and the
    // workspace and the register are as they were.
    bool Read = false;
    TextureStatus Status = TextureStatus::Missing;
    std::string AgnPath;  // the tile's annotation file: Folder + TileDigits + AgnSuffix
    // The annotation file existed and was read. Then Settings holds its settings for
    // the controls, and the captions "Houses " + n and "( " + n + " )" and the status
    // text "Agn file exists" are to be shown.
    bool AgnRead = false;
    std::optional<HeaderOptions> Settings;
    // The new state of "Preserve old trees": checked when the file had vegetation,
    // unchecked when there was no file, untouched (nullopt) otherwise.
    std::optional<bool> PreserveOldTrees;
    // The annotation file is there but could not be read: why, naming the file. The
    // texture is current all the same, with empty annotation data.
    std::optional<std::string> AgnError;
};

// Opens a texture: ReadTexture; then the tile's annotation file is read (its old
// trees and houses converted to pixel shapes) or, when there is none, the tile starts
// afresh with ResetAgn(settings); then the register follows the texture's folder and
// Folder := the directory of path.
//
// An annotation file that is there but broken is reported in AgnError (its reason,
// naming it). The texture is then current, with its folder's register, but its
// annotation data are empty (records, old trees and houses; the header keeps its
// settings), so nothing of the previous tile can be saved into this one. A height
// setting that is not a number (needed only when there is no file) throws as
// HeaderFromSettings does.
OpenedTexture OpenTexture(Workspace& ws, TileRegister& tileRegister, const std::string& path,
                          const HeaderOptions& settings, MessageSink& messages,
                          ProgressSink& progress);

// "Save agn": writes the open tile's annotation file (CurrentAgnPath) with WriteAgn,
// which lists it in the folder's register. True when written (the front end then shows
// "Agn file saved"); false after "Filename Error ".
bool SaveAgn(Workspace& ws, const HeaderOptions& settings, bool preserveOldTrees,
             StampSequence& stamps, TileRegister& tileRegister, MessageSink& messages);

}  // namespace sylvora
