// The window's side of the vector layers: File, "Vector layers..." and its dialog, the
// layers of the settings file, and the features' outlines over the texture. Reading the
// files and keeping trees off the features are the engine's (core/vector); the window
// hands it the layer through the planting options.
#include <QAction>
#include <QApplication>
#include <QMenu>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/files/settings.h"
#include "core/tile/blocked_layer.h"
#include "core/vector/vector_files.h"
#include "core/vector/vector_outlines.h"
#include "gui/dialogs.h"
#include "gui/folder_map_window.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "gui/texture_view.h"
#include "gui/vector_layers_dialog.h"

namespace sylvora {

namespace {

// Inserted right after the exclusion file's "Clear" item on the File menu. Example: with items
// [Open, Clear, Quit], Clear is at index 1, so this item goes before Quit. If Clear is last or
// missing, the before-item is null and insertAction appends it at the end of the menu.
constexpr const char* kVectorItemCaption = "Vector layers...";

using window::FromStd;
using window::ToEnginePath;

QColor ColourOf(FeatureAction action) {
    return QColor::fromRgb(OutlineColour(action));
}

}  // namespace

void MainWindow::ConnectVectorCommands() {
    vectorItem_ = new QAction(QString::fromLatin1(kVectorItemCaption), this);
    vectorItem_->setObjectName(QStringLiteral("VectorLayers1"));
    // Under the exclusion file's items: both choose what is kept free.
    const QList<QAction*> items = fileMenu_->actions();
    const qsizetype at = items.indexOf(clearExclusionItem_);
    fileMenu_->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr,
                            vectorItem_);
    connect(vectorItem_, &QAction::triggered, this, &MainWindow::ChooseVectorLayers);
}

// Returns while a batch runs. The dialog starts from the stored file list and rules file, the
// current outline choice and the loaded layer, so it can show what each file holds. Nothing
// changes unless the dialog is accepted.
void MainWindow::ChooseVectorLayers() {
    if (BatchBusy()) {
        return;
    }
    QStringList files;
    for (const std::string& file : stored_.VectorFiles) {
        files << FromStd(file);
    }
    VectorLayersDialog dialog(*dialogs_, files, FromStd(stored_.RulesFile), showOutlines_,
                              vectorLayer_.get(), startFolder_, this);
    if (dialog.exec() == QDialog::Accepted) {
        ApplyVectorLayers(dialog.Files(), dialog.RulesFile(), dialog.ShowOutlines());
    }
}

// Loads first and commits after. If the load throws, the error is shown and false is returned, and
// the layer, the planting option, the stored setting and the outline choice all stay as they were.
bool MainWindow::ApplyVectorLayers(const QStringList& files, const QString& rulesFile,
                                   bool showOutlines) {
    if (BatchBusy()) {
        return false;
    }
    std::vector<std::string> paths;
    for (const QString& file : files) {
        paths.push_back(ToEnginePath(file));
    }
    const std::string rules = rulesFile.isEmpty() ? std::string() : ToEnginePath(rulesFile);
    std::shared_ptr<const VectorLayer> layer;
    try {
        // The override cursor is restored on both the success path and the exception path, so a
        // failed load never leaves the wait cursor stuck.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        layer = LoadVectorLayers(paths, rules);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        dialogs_->ShowError(QString::fromUtf8(error.what()));
        return false;
    }
    // Only after a successful load do the window, the planting options, the settings and the
    // folder map all take the same layer, so they never disagree.
    vectorLayer_ = layer;
    SetPlantingOption([&](PlantingOptions& p) { p.Vector = layer; });
    stored_.VectorFiles = paths;
    stored_.RulesFile = rules;
    showOutlines_ = showOutlines;
    if (folderMap_ != nullptr) {
        folderMap_->SetVectorLayer(layer);
        folderMap_->Redraw();
    }
    ShowTouchUpState();
    return true;
}

// File paths are resolved against the settings file in startFolder_. With no files and no rules
// file, it returns early and any loaded layer stays. If the load throws, vectorLayer_ keeps its
// old value, because the assignment never happens.
void MainWindow::ApplyVectorSetting(const Settings& settings) {
    const std::string settingsFile = SettingsFilePath(ToEnginePath(startFolder_));
    const std::vector<std::string> paths = VectorFilePaths(settings, settingsFile);
    const std::string rules = RulesFilePath(settings, settingsFile);
    if (paths.empty() && rules.empty()) {
        return;
    }
    try {
        vectorLayer_ = LoadVectorLayers(paths, rules);
        SetPlantingOption([&](PlantingOptions& p) { p.Vector = vectorLayer_; });
    } catch (const std::exception& error) {
        // The setting stays as the user left it; the builds go on without the layers.
        dialogs_->ShowError(QString::fromUtf8(error.what()));
    }
    ShowTouchUpState();
}

// Always passes a list to the view, empty when there is no layer, outlines are off, no tile is
// loaded, or the tile digits give no bounds. This way outlines left from an earlier tile are
// cleared.
void MainWindow::ShowVectorOutlines() {
    std::vector<TextureView::Outline> outlines;
    const std::optional<TileBounds> tile =
        engine_.Loaded() ? TileBoundsOfDigits(engine_.Tile().AutoTex.TileDigits) : std::nullopt;
    if (vectorLayer_ && showOutlines_ && tile) {
        // The layer maps the tile onto a 256 by 256 grid, which matches the view's outline
        // coordinates in texels.
        for (const VectorLayer::Outline& o : vectorLayer_->OutlinesIn(*tile, 256, 256)) {
            // Each ring becomes its own view outline in its feature's colour. Rings of an area are
            // closed polygons; all others are open polylines.
            for (const auto& ring : o.Rings) {
                TextureView::Outline line;
                for (const auto& [x, y] : ring) {
                    line.Points << QPointF(x, y);
                }
                line.Colour = ColourOf(o.Action);
                line.Closed = o.Area;
                outlines.push_back(std::move(line));
            }
        }
    }
    textureView_->SetOutlines(std::move(outlines));
}

}  // namespace sylvora
