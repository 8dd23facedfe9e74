// The window's side of the folder map: View, "Folder map", and what the map window
// hears from the main window (files written, the aircraft's position) and asks of it
// (a texture to open, an area batch).
#include <QAction>

#include <utility>

#include "core/base/names.h"
#include "core/runs/batch.h"
#include "gui/dialogs.h"
#include "gui/folder_map_window.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

constexpr const char* kNoWorkingFolder =
    "No working folder yet: open a texture, and the map shows its folder.";

}  // namespace

void MainWindow::ShowFolderMap() {
    // The working folder: the open texture's, else the one the open dialog starts in.
    std::string folder = engine_.Tile().AutoTex.Folder;
    if (folder.empty()) {
        folder = stored_.Folder.empty() ? stored_.SimFolder : stored_.Folder;
    }
    if (folder.empty()) {
        dialogs_->ShowMessage(QString::fromLatin1(kNoWorkingFolder));
        return;
    }
    if (folderMap_ == nullptr) {
        folderMap_ = new FolderMapWindow(ui_->FolderMap1->text(), runAreaCaption_, this);
        connect(folderMap_, &FolderMapWindow::OpenTextureRequested, this, &MainWindow::OpenTexture);
        connect(folderMap_, &FolderMapWindow::AreaBatchRequested, this,
                &MainWindow::RunAreaBatchOver);
        connect(this, &MainWindow::BatchFinished, folderMap_, &FolderMapWindow::Redraw);
    }
    folderMap_->show();
    folderMap_->raise();
    folderMap_->SetVectorLayer(vectorLayer_);
    folderMap_->SetFolder(folder);
}

void MainWindow::RunAreaBatchOver(const std::string& folder, const TbatchArea& corners) {
    if (BatchBusy()) {
        return;
    }
    // The run lists the corners' area afresh, exactly as for two simulator corners; the
    // page's own corners and list come back once the run has its names.
    TbatchArea picked = corners;
    picked.Names.clear();
    TbatchArea page = std::exchange(area_, std::move(picked));
    RunAreaBatchIn(folder);
    area_ = std::move(page);
}

void MainWindow::FollowWithFolderMap() {
    // The map shows the working folder: a tile opened in another folder takes it there.
    // A closed map is given the working folder when it is shown again.
    const std::string& folder = engine_.Tile().AutoTex.Folder;
    if (folderMap_ != nullptr && folderMap_->isVisible() && !folder.empty() &&
        folder != folderMap_->Folder()) {
        folderMap_->SetFolder(folder);
    }
}

void MainWindow::RedrawFolderMap() {
    if (folderMap_ != nullptr) {
        folderMap_->Redraw();
    }
}

void MainWindow::ShowAircraftOnMap(bool followed, const SimFollowState& state) {
    if (folderMap_ != nullptr && followed && state.SimConnected && !state.Failure) {
        folderMap_->SetAircraftPosition(state.AircraftLat, state.AircraftLon);
    }
}

}  // namespace sylvora
