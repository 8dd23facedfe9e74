// The window's side of touch-ups by hand ("Plant New", "Cut Down", Edit, "Undo" and
// "Redo") and of the exclusion file (File, its two items; the "Trees" page's count of
// areas kept free, or that the file cannot be read). The rules are the engine's: this
// file turns the pointer into texels through the view and shows what the engine reports.
#include <QAbstractButton>
#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include <optional>
#include <string>

#include "core/files/agn.h"
#include "core/files/settings.h"
#include "core/tile/touch_up.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "gui/texture_view.h"
#include "gui/window_sinks.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

constexpr const char* kEditMenuTitle = "Edit";
constexpr const char* kUndoCaption = "Undo";
constexpr const char* kRedoCaption = "Redo";
constexpr QKeyCombination kUndoShortcut = Qt::CTRL | Qt::Key_Z;
constexpr QKeyCombination kRedoShortcut = Qt::CTRL | Qt::Key_Y;

constexpr const char* kExclusionItemCaption = "Choose exclusion file...";
constexpr const char* kClearExclusionCaption = "Clear exclusion file";
constexpr const char* kExclusionDialogTitle = "Select the exclusion file";
constexpr const char* kExclusionFilter = "Exclusion files|*.txt|All files|*";
// The "Trees" page's line on the areas kept free.
constexpr const char* kNoExclusionFile = "No exclusion file";
constexpr const char* kAreasOnTile = "Areas kept free on this tile: ";
constexpr const char* kExclusionUnreadableCaption = "The exclusion file cannot be read";

using window::FromStd;
using window::ToEnginePath;

}  // namespace

void MainWindow::ConnectTouchUpCommands() {
    // The buttons are a pair of their own: autoExclusive would keep one down for good,
    // but a second click on the one down releases it.
    for (QPushButton* tool : {ui_->PlanterBtn, ui_->DiggingBtn}) {
        tool->setAutoExclusive(false);
        connect(tool, &QAbstractButton::toggled, this,
                [this, tool](bool down) { ChooseTouchUpTool(tool, down); });
    }
    connect(textureView_, &TextureView::TexelClicked, this, &MainWindow::TouchUpAt);
    connect(textureView_, &TextureView::TexelsDragged, this, &MainWindow::TouchUpIn);

    auto* edit = new QMenu(QString::fromLatin1(kEditMenuTitle), this);
    edit->setObjectName(QStringLiteral("EditMenu"));
    menuBar()->insertMenu(ui_->View1->menuAction(), edit);
    undoItem_ = edit->addAction(QString::fromLatin1(kUndoCaption));
    undoItem_->setObjectName(QStringLiteral("Undo1"));
    undoItem_->setShortcut(QKeySequence(kUndoShortcut));
    redoItem_ = edit->addAction(QString::fromLatin1(kRedoCaption));
    redoItem_->setObjectName(QStringLiteral("Redo1"));
    redoItem_->setShortcut(QKeySequence(kRedoShortcut));
    for (QAction* item : {undoItem_, redoItem_}) {
        item->setEnabled(false);
        // The shortcuts work in either view, whatever menu the view shows.
        item->setShortcutContext(Qt::WindowShortcut);
        addAction(item);
    }
    connect(undoItem_, &QAction::triggered, this, &MainWindow::UndoTouchUp);
    connect(redoItem_, &QAction::triggered, this, &MainWindow::RedoTouchUp);

    // After the delete items, in a group of its own before "Exit".
    exclusionItem_ = new QAction(QString::fromLatin1(kExclusionItemCaption), this);
    exclusionItem_->setObjectName(QStringLiteral("ExcludeFile1"));
    const QList<QAction*> items = fileMenu_->actions();
    const qsizetype exit = items.indexOf(ui_->Exit1);
    QAction* before = exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : ui_->Exit1;
    fileMenu_->insertAction(before, exclusionItem_);
    fileMenu_->insertSeparator(exclusionItem_);
    clearExclusionItem_ = new QAction(QString::fromLatin1(kClearExclusionCaption), this);
    clearExclusionItem_->setObjectName(QStringLiteral("ClearExcludeFile1"));
    fileMenu_->insertAction(before, clearExclusionItem_);
    connect(exclusionItem_, &QAction::triggered, this, &MainWindow::ChooseExclusionFile);
    connect(clearExclusionItem_, &QAction::triggered, this, &MainWindow::ClearExclusionFile);
    ShowTouchUpState();
}

void MainWindow::ChooseTouchUpTool(QAbstractButton* toggled, bool down) {
    if (down) {
        QPushButton* other = toggled == ui_->PlanterBtn ? ui_->DiggingBtn : ui_->PlanterBtn;
        other->setChecked(false);
    }
    TextureView::Tool tool = TextureView::Tool::None;
    if (ui_->PlanterBtn->isChecked()) {
        tool = TextureView::Tool::Plant;
    } else if (ui_->DiggingBtn->isChecked()) {
        tool = TextureView::Tool::Cut;
    }
    textureView_->SetTool(tool);
    ui_->StatusBar1->clearMessage();
}

void MainWindow::TouchUpAt(QPoint texel) {
    if (BatchBusy() || engine_.Building()) {
        return;
    }
    ui_->StatusBar1->clearMessage();
    if (ui_->PlanterBtn->isChecked()) {
        const PlantRefusal refusal = engine_.PlantAt(texel.x(), texel.y());
        if (refusal != PlantRefusal::None) {
            ui_->StatusBar1->showMessage(
                FromStd(engine_.PlantRefusalMessage(refusal, texel.x(), texel.y())));
            return;
        }
    } else if (!ui_->DiggingBtn->isChecked() || !engine_.CutAt(texel.x(), texel.y())) {
        return;
    }
    ShowTouchUp();
}

void MainWindow::TouchUpIn(QPoint from, QPoint to) {
    if (BatchBusy() || engine_.Building() || !ui_->DiggingBtn->isChecked()) {
        return;
    }
    ui_->StatusBar1->clearMessage();
    if (engine_.CutIn(from.x(), from.y(), to.x(), to.y()) > 0) {
        ShowTouchUp();
    }
}

void MainWindow::UndoTouchUp() {
    // A shortcut reaches the item even while it is disabled.
    if (!BatchBusy() && !engine_.Building() && engine_.Undo()) {
        ui_->StatusBar1->clearMessage();
        ShowTouchUp();
    }
}

void MainWindow::RedoTouchUp() {
    if (!BatchBusy() && !engine_.Building() && engine_.Redo()) {
        ui_->StatusBar1->clearMessage();
        ShowTouchUp();
    }
}

void MainWindow::ShowTouchUp() {
    RepaintTile();
    // The vegetation records kept of the tile's file, beside "Preserve old trees".
    ui_->Label2->setText(
        FromStd(VegCountCaption(static_cast<int32_t>(engine_.Tile().AutoTex.OldTrees.size()))));
    ShowFileState();
    ShowTouchUpState();
}

void MainWindow::ShowTouchUpState() {
    ShowTrainState();
    const bool allowed = !BatchBusy() && engine_.TouchUpAllowed();
    for (QPushButton* tool : {ui_->PlanterBtn, ui_->DiggingBtn}) {
        if (!allowed) {
            tool->setChecked(false);
        }
        tool->setEnabled(allowed);
    }
    undoItem_->setEnabled(allowed && engine_.CanUndo());
    redoItem_->setEnabled(allowed && engine_.CanRedo());
    if (BatchBusy()) {
        return;  // the run has the open tile
    }
    const std::string& file = engine_.ExclusionFile();
    clearExclusionItem_->setEnabled(!file.empty());
    if (const std::optional<std::string>& problem = engine_.ExclusionProblem()) {
        ui_->AreasLabel->setText(QString::fromLatin1(kExclusionUnreadableCaption));
        ui_->AreasLabel->setToolTip(FromStd(*problem));
    } else if (file.empty()) {
        ui_->AreasLabel->setText(QString::fromLatin1(kNoExclusionFile));
        ui_->AreasLabel->setToolTip({});
    } else {
        ui_->AreasLabel->setText(QString::fromLatin1(kAreasOnTile) +
                                 QString::number(engine_.AreasTouchingTile()));
        ui_->AreasLabel->setToolTip(FromStd(file));
    }
    ShowVectorOutlines();
}

void MainWindow::ChooseExclusionFile() {
    if (BatchBusy()) {
        return;
    }
    FileRequest request;
    request.Title = QString::fromLatin1(kExclusionDialogTitle);
    request.Filter = QString::fromLatin1(kExclusionFilter);
    const QString current =
        FromStd(ExcludeFilePath(stored_, SettingsFilePath(ToEnginePath(startFolder_))));
    request.Folder = current.isEmpty() ? startFolder_ : QFileInfo(current).absolutePath();
    const QString chosen = dialogs_->OpenFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = ToEnginePath(chosen);
    if (const std::optional<std::string> problem = engine_.ChooseExclusionFile(path)) {
        dialogs_->ShowError(FromStd(*problem));  // and the file in use stays
    } else {
        stored_.ExcludeFile = path;
    }
    ShowTouchUpState();
}

void MainWindow::ClearExclusionFile() {
    if (BatchBusy()) {
        return;
    }
    engine_.ClearExclusionFile();
    stored_.ExcludeFile.clear();
    ShowTouchUpState();
}

void MainWindow::ApplyExclusionSetting(const Settings& settings) {
    const std::string path =
        ExcludeFilePath(settings, SettingsFilePath(ToEnginePath(startFolder_)));
    if (!path.empty()) {
        // A file that cannot be read stays the setting, as the user left it, and the
        // "Trees" page says so; nothing is saved and no batch runs until it can be read
        // or is cleared.
        if (const std::optional<std::string> problem = engine_.SetExclusionFile(path)) {
            dialogs_->ShowError(FromStd(*problem));
        }
    }
    ShowTouchUpState();
}

}  // namespace sylvora
