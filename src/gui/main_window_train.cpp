// The window's side of the woods detectors: the File menu's choice of the detector that
// every build and run uses (the grey rule, the built-in colour detector or a detector
// file), and the "Train" mode of the "Trees" page, in which rectangles dragged on the
// texture are marked wood or not wood, the verdict of the detector trained on them is
// tinted over the picture as they come, and "Save detector..." writes that detector and
// makes it the one in use. The training and its rules are the engine's.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>

#include <exception>
#include <memory>
#include <string>

#include "core/files/detector_file.h"
#include "core/files/settings.h"
#include "core/tile/wood_detector.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "gui/texture_view.h"
#include "gui/window_sinks.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

constexpr const char* kDetectorMenuTitle = "Woods detector";
constexpr const char* kDetectorGreyCaption = "Grey rule: dark enough";
constexpr const char* kDetectorColourCaption = "Colour: dark enough and green";
constexpr const char* kDetectorFileCaption = "Detector file...";
constexpr const char* kDetectorDialogTitle = "Select the detector file";
constexpr const char* kDetectorFilter = "Detector files|*.det|All files|*";
constexpr const char* kSaveDetectorTitle = "Save the detector";
constexpr const char* kDetectorSuffix = "det";
constexpr const char* kDetectorFileName = "woods.det";
constexpr const char* kTrainCounts = "Rectangles: %1 wood, %2 not wood";
constexpr const char* kTrainHint = "Drag rectangles on the picture";
constexpr const char* kDetectorInUse = "Planting uses the detector ";
// What the Planting and Resolution sliders do under each detector.
constexpr const char* kSlidersUnderColour =
    "Colour detector: Planting and Resolution still set how dark wood is; a texel must be "
    "green as well (excess green above excess red).";
constexpr const char* kSlidersUnderTrained =
    "Trained detector: its colours alone decide where wood is; Planting and Resolution "
    "are not used.";

// Frames of the rectangles of the open texture, in the picture doubled to 512 texels.
constexpr QRgb kWoodFrame = 0xFFFFFF00u;   // yellow
constexpr QRgb kOtherFrame = 0xFFFF40FFu;  // magenta
constexpr int kFramePixels = 2;

using window::FromStd;
using window::ToEnginePath;

}  // namespace

// Builds the "Woods detector" menu as three checkable items in one QActionGroup, which is
// exclusive by default, so one item is checked at a time. It then wires the Train panel's buttons
// and lets a touch-up tool and training take turns with the pointer. The menu is inserted before
// exclusionItem_, which ConnectTouchUpCommands creates, so that method has to run first for the
// menu to sit beside the exclusion items.
void MainWindow::ConnectTrainCommands() {
    auto* menu = new QMenu(QString::fromLatin1(kDetectorMenuTitle), this);
    menu->setObjectName(QStringLiteral("Detector1"));
    detectorItems_ = new QActionGroup(this);
    const struct {
        const char* caption;
        const char* name;
    } items[] = {{kDetectorGreyCaption, "DetectorGrey1"},
                 {kDetectorColourCaption, "DetectorColour1"},
                 {kDetectorFileCaption, "DetectorFile1"}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        action->setCheckable(true);
        detectorItems_->addAction(action);
    }
    // The indexes 0, 1 and 2 follow the order of items[] above, and ShowDetectorState picks its
    // check by the same indexes.
    const QList<QAction*> actions = detectorItems_->actions();
    connect(actions[0], &QAction::triggered, this,
            [this] { ChooseDetector(std::string(kDetectorGrey)); });
    connect(actions[1], &QAction::triggered, this,
            [this] { ChooseDetector(std::string(kDetectorColour)); });
    // The file item opens a dialog first; the grey and colour items choose at once.
    connect(actions[2], &QAction::triggered, this, &MainWindow::ChooseDetectorFile);
    // Beside the exclusion file: both choose what keeps trees where they belong.
    fileMenu_->insertMenu(exclusionItem_, menu);

    connect(ui_->TrainBtn, &QAbstractButton::toggled, this, &MainWindow::SetTrainMode);
    // TouchUpIn receives the same drags but acts only while DiggingBtn is checked, and Train mode
    // unchecks both tools, so each drag serves one of them.
    connect(textureView_, &TextureView::TexelsDragged, this, &MainWindow::AddTrainingPatch);
    connect(ui_->RemovePatchBtn, &QPushButton::clicked, this, [this] {
        engine_.Training().RemoveLast();
        ShowTraining();
    });
    connect(ui_->ClearPatchesBtn, &QPushButton::clicked, this, [this] {
        engine_.Training().Clear();
        ShowTraining();
    });
    connect(ui_->SaveDetectorBtn, &QPushButton::clicked, this, &MainWindow::SaveDetector);
    // A touch-up tool and the training take the pointer in turn.
    for (QPushButton* tool : {ui_->PlanterBtn, ui_->DiggingBtn}) {
        // Unchecking TrainBtn emits toggled(false) and runs SetTrainMode(false). ChooseTouchUpTool
        // is connected earlier, so the tool is already set and stays set.
        connect(tool, &QAbstractButton::toggled, this, [this](bool down) {
            if (down) {
                ui_->TrainBtn->setChecked(false);
            }
        });
    }
    // With false, setup sets only the checks, tips and sliders; it does not ask the engine for new
    // slider captions.
    ShowDetectorState(false);
    ShowTrainState();
}

// Train mode has no flag of its own; the state of TrainBtn is the mode.
bool MainWindow::Training() const {
    return ui_->TrainBtn->isChecked();
}

// The choice is kDetectorGrey, kDetectorColour or a detector file path. If DetectorFromChoice
// throws, neither the planting option nor stored_.DetectorFile changes, and ShowDetectorState
// moves the check back to the detector in use.
void MainWindow::ChooseDetector(const std::string& choice) {
    if (BatchBusy()) {
        return;
    }
    try {
        std::shared_ptr<const WoodDetector> detector = DetectorFromChoice(choice);
        SetPlantingOption([&](PlantingOptions& p) { p.Detector = std::move(detector); });
        // The grey rule is stored as an empty DetectorFile.
        stored_.DetectorFile = choice == kDetectorGrey ? std::string() : choice;
    } catch (const std::exception& error) {
        dialogs_->ShowError(QString::fromUtf8(error.what()));
    }
    ShowDetectorState();
}

void MainWindow::ChooseDetectorFile() {
    if (BatchBusy()) {
        return;
    }
    FileRequest request;
    request.Title = QString::fromLatin1(kDetectorDialogTitle);
    request.Filter = QString::fromLatin1(kDetectorFilter);
    const QString current = FromStd(
        DetectorChoicePath(stored_.DetectorFile, SettingsFilePath(ToEnginePath(startFolder_))));
    // The dialog opens in the folder of the stored detector when that choice resolves to an
    // existing file, otherwise in startFolder_.
    request.Folder = QFileInfo(current).isFile() ? QFileInfo(current).absolutePath() : startFolder_;
    const QString chosen = dialogs_->OpenFileName(request);
    if (chosen.isEmpty()) {
        // Clicking the item has already checked it in the exclusive group, so it is unchecked
        // again here.
        ShowDetectorState(false);  // the check goes back to the detector in use
        return;
    }
    ChooseDetector(ToEnginePath(chosen));
}

void MainWindow::ApplyDetectorSetting(const Settings& settings) {
    const std::string choice =
        DetectorChoicePath(settings.DetectorFile, SettingsFilePath(ToEnginePath(startFolder_)));
    try {
        std::shared_ptr<const WoodDetector> detector = DetectorFromChoice(choice);
        SetPlantingOption([&](PlantingOptions& p) { p.Detector = std::move(detector); });
    } catch (const std::exception& error) {
        // The setting stays as the user left it; the builds use the grey rule meanwhile.
        dialogs_->ShowError(QString::fromUtf8(error.what()));
    }
    // Slider captions are recomputed, and the tile re-thresholded, only when a detector object is
    // set; a null detector, the grey rule, skips that.
    ShowDetectorState(engine_.Planting().Detector != nullptr);
}

void MainWindow::ShowDetectorState(bool captions) {
    const WoodDetector* detector = engine_.Planting().Detector.get();
    const QList<QAction*> items = detectorItems_->actions();
    // Only a detector that does not use the grey limit counts as trained; the colour detector uses
    // it.
    const bool trained = detector != nullptr && !detector->UsesGreyLimit();
    // A null detector checks item 0 (grey), a trained one checks item 2 (file), and any other
    // checks item 1 (colour).
    items[detector == nullptr ? 0 : trained ? 2 : 1]->setChecked(true);
    items[2]->setToolTip(trained ? FromStd(stored_.DetectorFile) : QString());
    if (captions && !BatchBusy()) {
        // The captions come from the engine, which re-thresholds the open tile as well.
        ui_->plantinglabel->setText(FromStd(engine_.SetPlanting(ui_->TrackBar1->value())));
        ui_->Label4->setText(FromStd(engine_.SetResolution(ui_->TrackBar8->value())));
    }
    const QString tip = detector == nullptr ? QString()
                        : trained           ? QString::fromLatin1(kSlidersUnderTrained)
                                            : QString::fromLatin1(kSlidersUnderColour);
    for (QWidget* control : std::initializer_list<QWidget*>{ui_->plantinglabel, ui_->TrackBar1,
                                                            ui_->Label4, ui_->TrackBar8}) {
        control->setToolTip(tip);
    }
    // Under a trained detector the sliders are disabled, since its colours alone decide where wood
    // is.
    ui_->TrackBar1->setEnabled(!trained);
    ui_->TrackBar8->setEnabled(!trained);
}

void MainWindow::SetTrainMode(bool on) {
    // Turning the mode on is refused while a batch runs or no tile is loaded. Unchecking the
    // button emits toggled(false), which re-enters this method with on false and runs the teardown
    // below.
    if (on && (BatchBusy() || !engine_.Loaded())) {
        ui_->TrainBtn->setChecked(false);
        return;
    }
    if (on) {
        ui_->PlanterBtn->setChecked(false);
        ui_->DiggingBtn->setChecked(false);
        // The Cut tool makes the view emit TexelsDragged for drags; TouchUpIn ignores them because
        // DiggingBtn is unchecked.
        textureView_->SetTool(TextureView::Tool::Cut);  // drags frame the rectangles
        ui_->TrainPanel->show();
        ui_->TrainPanel->raise();
        ShowTraining();
        return;
    }
    ui_->TrainPanel->hide();
    // When a touch-up tool ended the mode, that tool is checked and its setting in the view is
    // kept.
    if (!ui_->PlanterBtn->isChecked() && !ui_->DiggingBtn->isChecked()) {
        textureView_->SetTool(TextureView::Tool::None);
    }
    ui_->StatusBar1->clearMessage();
    if (!BatchBusy()) {
        // Repainting restores the texture without the training tint and frames.
        RepaintTile();
    }
}

void MainWindow::AddTrainingPatch(QPoint from, QPoint to) {
    if (!Training() || BatchBusy()) {
        return;
    }
    // The drag's two corners are passed as given; the WoodChoice radio button decides whether the
    // rectangle is marked wood or not wood.
    engine_.AddTrainingPatch(from.x(), from.y(), to.x(), to.y(), ui_->WoodChoice->isChecked());
    ShowTraining();
}

// The counts and buttons are always refreshed. The tinted picture is drawn only in Train mode with
// a tile loaded.
void MainWindow::ShowTraining() {
    const WoodTraining& training = engine_.Training();
    ui_->TrainCountLabel->setText(
        QString::fromLatin1(kTrainCounts).arg(training.WoodPatches()).arg(training.OtherPatches()));
    const bool ready = training.Ready();
    ui_->SaveDetectorBtn->setEnabled(ready);
    ui_->RemovePatchBtn->setEnabled(!training.Patches().empty());
    ui_->ClearPatchesBtn->setEnabled(!training.Patches().empty());
    if (!Training() || !engine_.Loaded()) {
        return;
    }
    // The tint is drawn on a copy, so the tile's own bitmap is left unchanged.
    Image32 picture = engine_.Tile().Images.TextureBitmap;
    if (ready) {
        // A detector is trained anew from the current rectangles on each call, so every added or
        // removed rectangle changes the tint at once.
        engine_.DrawWoods(WoodDetector::Trained(training.Model()), picture);
        ui_->StatusBar1->clearMessage();
    } else {
        ui_->StatusBar1->showMessage(QString::fromLatin1(kTrainHint));
    }
    // The picture is doubled in size so that frames two pixels wide can follow texel edges.
    QImage image = ToQImage(picture).scaled(2 * Image32::kWidth, 2 * Image32::kHeight);
    QPainter painter(&image);
    for (const WoodPatch& p : training.Patches()) {
        // Rectangles dragged on other textures stay in the training but are framed only on their
        // own texture.
        if (p.Texture != engine_.TexturePath()) {
            continue;
        }
        QPen pen(QColor::fromRgb(p.Wood ? kWoodFrame : kOtherFrame));
        pen.setWidth(kFramePixels);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A rectangle X..X+Width-1 covers pixels 2X..2X+2·Width-1 in the doubled picture.
        // Insetting by one pixel and shrinking by the pen's width keeps the frame on those pixels:
        // X=10, Width=5 gives a rect at 21 with width 8, inside 20..29.
        painter.drawRect(2 * p.X + 1, 2 * p.Y + 1, 2 * p.Width - kFramePixels,
                         2 * p.Height - kFramePixels);
    }
    painter.end();
    textureView_->SetImage(image);
}

// Writes the trained model to a file and then loads it back through ChooseDetector, so it becomes
// the detector in use and the stored choice. If the write fails, the error is shown and the
// detector in use is left unchanged.
void MainWindow::SaveDetector() {
    if (!engine_.Training().Ready()) {
        return;
    }
    FileRequest request;
    request.Title = QString::fromLatin1(kSaveDetectorTitle);
    request.Filter = QString::fromLatin1(kDetectorFilter);
    // The save dialog suggests woods.det in the open texture's folder.
    request.Folder = FromStd(engine_.Tile().AutoTex.Folder);
    request.FileName = QString::fromLatin1(kDetectorFileName);
    request.DefaultSuffix = QString::fromLatin1(kDetectorSuffix);
    const QString chosen = dialogs_->SaveFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = ToEnginePath(chosen);
    try {
        WriteWoodModelFile(path, engine_.Training().Model());
    } catch (const std::exception& error) {
        dialogs_->ShowError(QString::fromUtf8(error.what()));
        return;
    }
    ChooseDetector(path);
    ui_->StatusBar1->showMessage(QString::fromLatin1(kDetectorInUse) + FromStd(path));
}

// ShowTouchUpState calls this from ConnectTouchUpCommands before ConnectTrainCommands has created
// detectorItems_, which is why the group is checked for null.
void MainWindow::ShowTrainState() {
    const bool allowed = !BatchBusy() && engine_.Loaded();
    if (!allowed) {
        ui_->TrainBtn->setChecked(false);
    }
    ui_->TrainBtn->setEnabled(allowed);
    if (detectorItems_ != nullptr) {
        for (QAction* item : detectorItems_->actions()) {
            item->setEnabled(!BatchBusy());
        }
    }
}

}  // namespace sylvora
