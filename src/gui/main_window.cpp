#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "core/base/names.h"
#include "core/base/options.h"
#include "core/files/agn.h"
#include "core/link/sim_follow.h"
#include "core/link/sim_link.h"
#include "core/runs/batch.h"
#include "core/tile/vegetation_mask.h"
#include "gui/batch_runner.h"
#include "gui/dialogs.h"
#include "gui/led.h"
#include "gui/led_button.h"
#include "gui/main_window_parts.h"
#include "gui/simulator_thread.h"
#include "gui/texture_view.h"
#include "gui/window_platform.h"
#include "gui/window_sim_view.h"
#include "gui/window_sinks.h"
#include "platform/sim_transport.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

// Fonts the layout was drawn with, each before the outline font Windows puts in its
// place; where none of them can be drawn at any size, the system's default family at
// the same pixel size.
const char* const kFormFontFamilies[] = {"MS Sans Serif", "Microsoft Sans Serif"};
constexpr int kFormFontPixels = 11;
const char* const kTexturePanelFontFamilies[] = {"MS Serif"};
constexpr int kTexturePanelFontPixels = 19;

constexpr const char* kFullSizeCaption = "Full size";
constexpr const char* kApplicationName = "sylvora";

// Texture panel: its side in each view, and where the processing panel sits on it.
constexpr int kFullTextureSide = 514;
constexpr int kCompactTextureSide = 350;
constexpr QPoint kFullProcessPanelPos{128, 232};
constexpr QPoint kCompactProcessPanelPos{45, 152};

// The batch list panel: on the "Area" page in the full view, over the texture in the
// compact one.
constexpr QPoint kBatchListOnAreaPage{2, 128};
constexpr QPoint kBatchListOnTexture{1, 1};

constexpr int kEditPanelHiddenTextureLeft = 8;
constexpr QPoint kConnectionLampPos{10, 10};

constexpr int kVegetationType1Start = 1;  // "Deciduous"
constexpr int kVegetationType2Start = 2;  // "Coniferous1"

constexpr int kFollowIntervalMs = 333;
constexpr int kStatusRetryMs = 3000;

constexpr QKeyCombination kBuildShortcut = Qt::CTRL | Qt::Key_B;

// The open dialog of "&Open bmp".
constexpr const char* kOpenTitle = "Select bmp to open";
constexpr const char* kOpenDefaultSuffix = "agn";
constexpr const char* kSettingsNotSaved =
    "The settings were not saved (the register of written files was): ";

// Fifteen lines: a blank one after the first and before the last two.
const char* const kLegalNoticeLines[] = {
    "Sylvora is freeware.",
    "",
    "You may use it free of charge, for private as well as",
    "for commercial scenery work; the scenery files you make",
    "with it are yours.",
    "You may copy the program and pass it on, provided that",
    "its files are passed on complete and unchanged and that",
    "nothing is charged for it beyond the cost of the medium.",
    "It may not be sold, nor bundled with a product that is",
    "sold, without the authors' written consent.",
    "The program is provided as it is, without any warranty;",
    "the authors are not liable for any loss or damage.",
    "",
    "You use Sylvora at your own risk.",
    "Keep a backup of your scenery folders.",
};

// Bitmap fonts are passed over: "MS Sans Serif" is one on Windows (a raster font) and
// under wine (strikes of 13, 16 and 20 pixels, no outlines), and Qt draws them at no
// other size: at 11 pixels, or scaled to 150 %, the values of the line edits stayed
// blank while the labels drew.
QFont FontOrDefault(std::span<const char* const> families, int pixels) {
    QFont font = QApplication::font();
    for (const char* family : families) {
        if (QFontDatabase::isSmoothlyScalable(QString::fromLatin1(family))) {
            font = QFont(QString::fromLatin1(family));
            break;
        }
    }
    font.setPixelSize(pixels);
    return font;
}

// Gives a widget the form's font and window colours as its own, so that it keeps them
// whatever panel it sits on.
void KeepFormLook(QWidget& widget, const QWidget& form) {
    widget.setFont(form.font());
    QPalette colours = widget.palette();
    const QPalette& formColours = form.palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText}) {
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, role, formColours.color(group, role));
        }
    }
    widget.setPalette(colours);
}

// Shows a texture name whole in its box, whose width the layout fixes: the box's font
// shrinks, down to kNameBoxSmallestPixels, until the name fits; the tooltip always
// holds the whole name.
constexpr int kNameBoxSmallestPixels = 7;
constexpr int kLineEditInnerMargin = 2;  // what QLineEdit keeps clear either side of its text

void FitNameBox(QLineEdit& box, int largestPixels) {
    box.setToolTip(box.text());
    QStyleOptionFrame frame;
    frame.initFrom(&box);
    frame.rect = box.contentsRect();
    frame.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &box);
    const QMargins margins = box.textMargins();
    const int room =
        box.style()->subElementRect(QStyle::SE_LineEditContents, &frame, &box).width() -
        margins.left() - margins.right() - 2 * kLineEditInnerMargin - 1;
    QFont font = box.font();
    for (int pixels = largestPixels; pixels >= kNameBoxSmallestPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(box.text()) <= room) {
            break;
        }
    }
    box.setFont(font);
}

using window::FromStd;
using window::ToEnginePath;
using window::ToStd;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(nullptr, WindowStart{}, parent) {}

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent)
    : MainWindow(&dialogs, WindowStart{}, parent) {}

MainWindow::MainWindow(Dialogs& dialogs, const WindowStart& start, QWidget* parent)
    : MainWindow(&dialogs, start, parent) {}

MainWindow::MainWindow(Dialogs* dialogs, const WindowStart& start, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), dialogs_(dialogs) {
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    ui_->setupUi(this);
    setWindowTitle(QString::fromLatin1(window::kWindowCaption));
    SetUpControls();
    ConnectCommands();
    ConnectSettingsControls();
    ConnectBatchCommands();
    ConnectFollowCommands();
    ConnectTouchUpCommands();
    SetUpFileState();
    ConnectTrainCommands();
    ConnectHelpCommands();
    ConnectVectorCommands();
    setAcceptDrops(true);
    Start(start);

    // Not resizable and no maximize button; on top of other windows until switched off.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kClientSize + QSize(0, MenuBarHeight(kClientSize.width())));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

MainWindow::~MainWindow() {
    // The run's thread and the simulator thread end before anything they use goes.
    batch_->Stop();
    simThread_.reset();
}

void MainWindow::SetUpControls() {
    texturePanel_ = ui_->ImagePanel;
    textureView_ = ui_->Image1;
    processPanel_ = ui_->ProcessPanel;
    editPanel_ = ui_->EditPanel;
    pages_ = ui_->PageControl1;
    areaPanel_ = ui_->Panel3;
    batchListPanel_ = ui_->Panel4;
    fileMenu_ = ui_->File1;
    viewSizeItem_ = ui_->viewsize1;
    editPanelItem_ = ui_->ViewPanelSet;
    texturePanelStart_ = texturePanel_->pos();
    smallViewCaption_ = viewSizeItem_->text();

    // The texture panel: white caption on the button-shadow colour. The panels that sit
    // on it keep the window's own font and colours.
    setFont(FontOrDefault(kFormFontFamilies, kFormFontPixels));
    texturePanel_->setFont(FontOrDefault(kTexturePanelFontFamilies, kTexturePanelFontPixels));
    QPalette panelColours = texturePanel_->palette();
    panelColours.setColor(QPalette::Window, panelColours.color(QPalette::Dark));
    panelColours.setColor(QPalette::WindowText, Qt::white);
    texturePanel_->setPalette(panelColours);
    for (QFrame* onTexture : {processPanel_, batchListPanel_}) {
        KeepFormLook(*onTexture, *this);
    }

    // The vegetation type lists and the batch file limits come from the engine's tables.
    for (QComboBox* list : {ui_->ComboBox1, ui_->ComboBox2}) {
        for (const char* type : kVegetationTypes) {
            list->addItem(QString::fromLatin1(type));
        }
    }
    ui_->ComboBox1->setCurrentIndex(kVegetationType1Start);
    ui_->ComboBox2->setCurrentIndex(kVegetationType2Start);

    auto* limits = new QVBoxLayout(ui_->RadioGroup1);
    limitChoices_ = new QButtonGroup(ui_->RadioGroup1);
    for (int i = 0; i < kBatchLimitCount; ++i) {
        auto* choice =
            new QRadioButton(QString::fromLatin1(kBatchLimits[i].ItemText), ui_->RadioGroup1);
        limits->addWidget(choice);
        limitChoices_->addButton(choice, i);
    }
    limitChoices_->button(0)->setChecked(true);

    ui_->TrackBar1->setRange(kPlantingMin, kPlantingMax);
    ui_->TrackBar8->setRange(kResolutionMin, kResolutionMax);

    // The two status panels, 100 pixels each.
    for (QLabel* panel : {ui_->SizePanel, ui_->NamePanel}) {
        panel->setFixedWidth(window::kStatusPanelWidth);
        ui_->StatusBar1->addWidget(panel);
    }

    // The corner boxes of the batch list show the button-face colour until a corner is
    // taken, and every texture name whole.
    for (QLineEdit* corner : {ui_->texbox1, ui_->texbox2}) {
        QPalette palette = corner->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        corner->setPalette(palette);
        const int pixels = font().pixelSize();
        connect(corner, &QLineEdit::textChanged, this,
                [corner, pixels] { FitNameBox(*corner, pixels); });
        FitNameBox(*corner, pixels);
    }

    processPanel_->resize(processPanel_->width(), window::kProcessPanelIdleHeight);
    pages_->setTabVisible(pages_->indexOf(ui_->TabSheet4), false);
    pages_->setUsesScrollButtons(false);
    pages_->setCurrentWidget(ui_->TabSheet1);

    connectionLamp_ = new Led(areaPanel_);
    connectionLamp_->setObjectName(QStringLiteral("StatusLed"));
    connectionLamp_->move(kConnectionLampPos);
    connectionLamp_->SetLedOn(0);

    followTimer_ = new QTimer(this);
    followTimer_->setObjectName(QStringLiteral("UpDateTimer"));
    followTimer_->setInterval(kFollowIntervalMs);
    flashTimer_ = new QTimer(this);
    flashTimer_->setObjectName(QStringLiteral("FlashTimer"));
    flashTimer_->setInterval(window::kFlashIntervalMs);
    statusTimer_ = new QTimer(this);
    statusTimer_->setObjectName(QStringLiteral("StatusTimer"));
    statusTimer_->setInterval(kStatusRetryMs);

    progress_ = std::make_unique<PanelProgress>(*ui_->ProcessLabel, *ui_->ProgressBar1);
    messages_ = std::make_unique<BoxMessages>(*dialogs_);
    preview_ = std::make_unique<ViewPreview>(*textureView_, *ui_->Label1, *processPanel_);
    // A build that prepares a new mask stops the timed follow.
    preview_->SetUncheckAutoUpdate([this] { ui_->AutoUpdateTimer->setChecked(false); });
    batch_ = std::make_unique<BatchRunner>(engine_);
}

void MainWindow::ConnectCommands() {
    // Open, Save and Build are driven by the engine; their shortcuts live on the items
    // (Ctrl+O, Ctrl+S) and here for the button, which works from any page.
    auto* build = new QAction(this);
    build->setShortcut(QKeySequence(kBuildShortcut));
    build->setShortcutContext(Qt::WindowShortcut);
    connect(build, &QAction::triggered, ui_->Button1, &QPushButton::click);
    addAction(build);

    connect(ui_->Open1, &QAction::triggered, this, &MainWindow::OpenTextureDialog);
    connect(ui_->Saveagn1, &QAction::triggered, this, &MainWindow::SaveAgn);
    connect(ui_->DeleteFiles1, &QAction::triggered, this, &MainWindow::DeleteAllAgnFiles);
    connect(ui_->Deletecurrentagnfile1, &QAction::triggered, this,
            &MainWindow::DeleteCurrentAgnFile);
    connect(ui_->Button1, &QPushButton::clicked, this, &MainWindow::BuildAgn);
    connect(ui_->Exit1, &QAction::triggered, this, &QWidget::close);
    connect(viewSizeItem_, &QAction::triggered, this, &MainWindow::ToggleViewSize);
    connect(editPanelItem_, &QAction::toggled, this, &MainWindow::SetEditPanelShown);
    connect(ui_->StayonTop1, &QAction::toggled, this, &MainWindow::SetStayOnTop);
    connect(ui_->Legal1, &QAction::triggered, this, &MainWindow::ShowLegalNotice);
    connect(ui_->FolderMap1, &QAction::triggered, this, &MainWindow::ShowFolderMap);
}

int MainWindow::MenuBarHeight(int windowWidth) const {
    // The height the window's layout gives the menu bar at that width (it may wrap).
    return menuBar()->heightForWidth(windowWidth);
}

QSize MainWindow::ClientSize() const {
    return size() - QSize(0, MenuBarHeight(width()));
}

void MainWindow::SetOuterSize(QSize outer) {
    const QSize client = outer - kFrameAllowance;
    setFixedSize(client + QSize(0, MenuBarHeight(client.width())));
}

void MainWindow::SetTexturePanelSize(int side) {
    texturePanel_->resize(side, side);
    textureView_->setGeometry(texturePanel_->contentsRect());
}

void MainWindow::ToggleViewSize() {
    compactView_ = !compactView_;
    if (compactView_) {
        viewSizeItem_->setText(QString::fromLatin1(kFullSizeCaption));
        batchListPanel_->setParent(texturePanel_);
        batchListPanel_->move(kBatchListOnTexture);
        batchListPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
        ui_->StatusBar1->hide();
        fileMenu_->menuAction()->setVisible(false);
        editPanelItem_->setVisible(false);
        SetTexturePanelSize(kCompactTextureSide);
        SetOuterSize(kCompactViewOuter);
        processPanel_->move(kCompactProcessPanelPos);
    } else {
        viewSizeItem_->setText(smallViewCaption_);
        batchListPanel_->setParent(areaPanel_);
        batchListPanel_->move(kBatchListOnAreaPage);
        batchListPanel_->setFrameStyle(QFrame::NoFrame);
        ui_->StatusBar1->show();
        fileMenu_->menuAction()->setVisible(true);
        editPanelItem_->setVisible(true);
        SetTexturePanelSize(kFullTextureSide);
        SetOuterSize(kFullViewOuter);
        processPanel_->move(kFullProcessPanelPos);
    }
    // Re-parenting hides a widget; the panel stays above the texture it now sits on.
    batchListPanel_->show();
    batchListPanel_->raise();
    processPanel_->raise();
    textureView_->update();
}

void MainWindow::SetEditPanelShown(bool shown) {
    editPanel_->setVisible(shown);
    // Shown again, the window is as it was at start, the panel's frame whole.
    texturePanel_->move(shown ? texturePanelStart_
                              : QPoint(kEditPanelHiddenTextureLeft, texturePanel_->y()));
    const int outerWidth = shown ? kOuterWidthWithEditPanel : kOuterWidthWithoutEditPanel;
    SetOuterSize(QSize(outerWidth, OuterSize().height()));
}

void MainWindow::SetStayOnTop(bool onTop) {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing the flags hides a shown window; bring it back as it was.
    if (wasVisible) {
        show();
    }
}

void MainWindow::SetUpApplication() {
    // No display name: Qt would append it to every title, the window's and the boxes'.
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

QString MainWindow::LegalNotice() {
    QStringList lines;
    for (const char* line : kLegalNoticeLines) {
        lines.append(QString::fromLatin1(line));
    }
    return lines.join(QLatin1Char('\n'));
}

void MainWindow::ShowLegalNotice() {
    dialogs_->ShowMessage(LegalNotice());
}

}  // namespace sylvora

namespace sylvora {

void MainWindow::ConnectSettingsControls() {
    // "Trees" page: the sliders and boxes of the mask preparation and the planter.
    connect(ui_->TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        ui_->plantinglabel->setText(FromStd(engine_.SetPlanting(value)));
    });
    connect(ui_->TrackBar8, &QSlider::valueChanged, this,
            [this](int value) { ui_->Label4->setText(FromStd(engine_.SetResolution(value))); });
    connect(ui_->SpinEdit1, &QSpinBox::valueChanged, this, [this](int value) {
        SetPlantingOption([value](PlantingOptions& p) { p.MaxTrees = value; });
    });
    const auto waterBoxes = [this](bool) {
        engine_.SetWaterBoundaries(ui_->CheckBox8->isChecked(), ui_->CheckBox4->isChecked());
    };
    connect(ui_->CheckBox8, &QCheckBox::toggled, this, waterBoxes);
    connect(ui_->CheckBox4, &QCheckBox::toggled, this, waterBoxes);
    connect(ui_->CheckBox13, &QCheckBox::toggled, this,
            [this](bool checked) { engine_.SetWideTreeSpacing(checked); });
    connect(ui_->Preservetrees, &QCheckBox::toggled, this, [this](bool checked) {
        engine_.SetPreserveOldTrees(checked);
        RepaintTile();
    });

    // The header settings of the "Trees" and "Houses" pages.
    connect(ui_->TrackBar3, &QSlider::valueChanged, this, [this](int value) {
        ui_->Label5->setText(FromStd(DensityCaption(value)));
        SetHeaderOption([value](HeaderOptions& h) { h.TreeDensity = value; });
    });
    connect(ui_->TrackBar4, &QSlider::valueChanged, this, [this](int value) {
        ui_->Label6->setText(FromStd(RelativeDensityCaption(value)));
        SetHeaderOption([value](HeaderOptions& h) { h.RelativeDensity = value; });
    });
    connect(ui_->ComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetHeaderOption([index](HeaderOptions& h) { h.VegType1 = index; });
    });
    connect(ui_->ComboBox2, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetHeaderOption([index](HeaderOptions& h) { h.VegType2 = index; });
    });
    const std::pair<QLineEdit*, std::string HeaderOptions::*> heights[] = {
        {ui_->Edit1, &HeaderOptions::MinHeight1},
        {ui_->Edit2, &HeaderOptions::MaxHeight1},
        {ui_->Edit3, &HeaderOptions::MinHeight2},
        {ui_->Edit4, &HeaderOptions::MaxHeight2}};
    for (const auto& [edit, field] : heights) {
        // Only whole numbers can be typed; an emptied box reads "0".
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit = edit, field = field](const QString& text) {
                    if (text.isEmpty()) {
                        edit->setText(QStringLiteral("0"));
                        return;
                    }
                    SetHeaderOption([&](HeaderOptions& h) { h.*field = ToStd(text); });
                });
    }
    const std::pair<QSlider*, int HeaderOptions::*> floors[] = {
        {ui_->TrackBar2, &HeaderOptions::Floors1to2},
        {ui_->TrackBar5, &HeaderOptions::Floors3to5},
        {ui_->TrackBar6, &HeaderOptions::Floors6to8},
        {ui_->TrackBar7, &HeaderOptions::Floors8to12}};
    for (const auto& [slider, field] : floors) {
        connect(slider, &QSlider::valueChanged, this, [this, field = field](int value) {
            SetHeaderOption([&](HeaderOptions& h) { h.*field = value; });
        });
    }

    // The batch boxes that planting reads: a run reads them as they are before each
    // texture, and the engine takes them when no run is going.
    connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this] { ShowPreviewChoice(); });
    connect(ui_->CheckBox12, &QCheckBox::toggled, this, [this](bool checked) {
        batch_->SetPause(checked);
        if (!BatchBusy()) {
            ApplyPreviewChoices();
        }
    });
}

void MainWindow::SetPlantingOption(const std::function<void(PlantingOptions&)>& change) {
    PlantingOptions options = engine_.Planting();
    change(options);
    engine_.SetPlantingOptions(options);
}

void MainWindow::SetHeaderOption(const std::function<void(HeaderOptions&)>& change) {
    HeaderOptions options = engine_.Header();
    change(options);
    engine_.SetHeaderOptions(options);
}

void MainWindow::Guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        processPanel_->hide();
        dialogs_->ShowError(QString::fromUtf8(error.what()));
    }
}

void MainWindow::Start(const WindowStart& start) {
    startFolder_ =
        start.StartFolder.isEmpty() ? window::DefaultSettingsFolder() : start.StartFolder;
    Guarded([&] {
        StartSimulatorLink(start);

        const SettingsLoad load = LoadSettingsFile(SettingsFilePath(ToEnginePath(startFolder_)));
        if (load.Lines.empty()) {
            return;  // no file, or nothing in it: every control keeps its start value
        }
        ApplySettings(load.Values);
        ApplyExclusionSetting(load.Values);
        ApplyDetectorSetting(load.Values);
        ApplyVectorSetting(load.Values);
        // The working texture's folder starts as the one last used, so that the follow
        // and the area batch look there before any texture is opened.
        std::string& folder = engine_.Tile().AutoTex.Folder;
        if (folder.empty()) {
            folder = load.Values.Folder;
        }
        if (load.Error) {
            throw SylvoraError(*load.Error);
        }
    });
}

void MainWindow::ApplySettings(const Settings& settings) {
    stored_ = settings;
    ui_->Edit7->setText(FromStd(settings.SimFolder));
    ui_->TrackBar3->setValue(settings.Density);
    ui_->TrackBar4->setValue(settings.RDensity);
    ui_->TrackBar1->setValue(settings.Planting);
    ui_->ComboBox1->setCurrentIndex(settings.Veg1);
    ui_->Edit1->setText(FromStd(settings.Min1));
    ui_->Edit2->setText(FromStd(settings.Max1));
    ui_->ComboBox2->setCurrentIndex(settings.Veg2);
    ui_->Edit3->setText(FromStd(settings.Min2));
    ui_->Edit4->setText(FromStd(settings.Max2));
    ui_->CheckBox8->setChecked(settings.IgnoreMargins);
    ui_->CheckBox4->setChecked(settings.WideMargins);
    ui_->CheckBox13->setChecked(settings.WideTrees);
    ui_->Preservetrees->setChecked(settings.Preserve);
    ui_->CheckBox1->setChecked(settings.Preview);
    ui_->CheckBox2->setChecked(settings.Overwrite);
    ui_->CheckBox3->setChecked(settings.Water);
    ui_->CheckBox11->setChecked(settings.Sound);
    ui_->CheckBox12->setChecked(settings.Pause);
}

Settings MainWindow::CollectSettings() const {
    Settings settings = stored_;
    FromOptions(engine_.Planting(), engine_.Header(), settings);
    settings.Density = ui_->TrackBar3->value();
    settings.RDensity = ui_->TrackBar4->value();
    settings.Planting = ui_->TrackBar1->value();
    settings.WideTrees = ui_->CheckBox13->isChecked();
    settings.Overwrite = ui_->CheckBox2->isChecked();
    settings.Water = ui_->CheckBox3->isChecked();
    settings.Sound = ui_->CheckBox11->isChecked();
    const std::string& folder = engine_.Tile().AutoTex.Folder;
    if (!folder.empty()) {
        settings.Folder = folder;
    }
    return settings;
}

void MainWindow::ShowHeaderSettings(const HeaderOptions& header) {
    ui_->TrackBar4->setValue(header.RelativeDensity);
    ui_->TrackBar3->setValue(header.TreeDensity);
    ui_->Edit1->setText(FromStd(header.MinHeight1));
    ui_->Edit2->setText(FromStd(header.MaxHeight1));
    ui_->Edit3->setText(FromStd(header.MinHeight2));
    ui_->Edit4->setText(FromStd(header.MaxHeight2));
    ui_->ComboBox1->setCurrentIndex(header.VegType1);
    ui_->ComboBox2->setCurrentIndex(header.VegType2);
    ui_->TrackBar2->setValue(header.Floors1to2);
    ui_->TrackBar5->setValue(header.Floors3to5);
    ui_->TrackBar6->setValue(header.Floors6to8);
    ui_->TrackBar7->setValue(header.Floors8to12);
}

void MainWindow::RedrawTrees() {
    preview_->DrawTrees(engine_.Tile(), engine_.Planting().PreserveOldTrees);
}

void MainWindow::RepaintTile() {
    if (Training()) {
        ShowTraining();  // the verdict and the rectangles instead of the trees
        return;
    }
    // The texture wipes what was drawn on it: trees and houses go on again, houses last
    // as a build draws them.
    const Workspace& tile = engine_.Tile();
    preview_->PaintTexture(tile);
    RedrawTrees();
    if (tile.AutoTex.Loaded) {
        preview_->DrawHouses(tile);
    }
}

void MainWindow::OpenTextureDialog() {
    if (BatchBusy()) {
        return;
    }
    followTimer_->stop();
    timerPausedByFollow_ = false;
    FileRequest request;
    request.Title = QString::fromLatin1(kOpenTitle);
    request.Filter = QString::fromLatin1(window::kBmpFilter);
    request.DefaultSuffix = QString::fromLatin1(kOpenDefaultSuffix);
    std::string folder = engine_.Tile().AutoTex.Folder;
    if (folder.empty()) {
        folder = stored_.Folder.empty() ? stored_.SimFolder : stored_.Folder;
    }
    request.Folder = FromStd(folder);
    for (const std::string& place : stored_.TextureFolders) {
        request.Places.append(FromStd(place));
    }
    const QString path = dialogs_->OpenFileName(request);
    if (path.isEmpty()) {
        RedrawTrees();
        return;
    }
    OpenTexture(path);
}

void MainWindow::OpenTexture(const QString& path) {
    if (BatchBusy()) {
        return;
    }
    followTimer_->stop();
    timerPausedByFollow_ = false;
    ShowOpened(path, /*fromFollow=*/false);
}

void MainWindow::ShowOpened(const QString& path, bool fromFollow) {
    if (!SettleUnsavedWork()) {
        if (fromFollow) {
            StopTimedFollow();  // it would ask again at its next tick
        }
        return;
    }
    // The open's texts are shown once the texture is in view, as after each step of it.
    CollectMessages said;
    const auto tell = [&] {
        for (const std::string& text : said.texts) {
            messages_->ShowMessage(text);
        }
        said.texts.clear();
    };
    Guarded([&] {
        const std::string file = ToEnginePath(path);
        OpenedTexture opened;
        try {
            opened = engine_.Open(file, said, *progress_);
        } catch (...) {
            tell();
            throw;
        }
        if (!opened.Read) {
            tell();
            return;  // the previous texture stays, and so does everything shown
        }
        const Workspace& tile = engine_.Tile();
        if (!fromFollow) {
            // The follow decides itself what the corner boxes show.
            ui_->texbox1->setText(FromStd(FileNamePart(file)));
        }
        // The captions and the status always tell of this tile's own annotation file:
        // read, missing, or there but unreadable.
        if (opened.AgnRead) {
            ui_->Label3->setText(FromStd(HousesCaption(tile.AgnHeader.HouseCount)));
            ui_->Label2->setText(FromStd(VegCountCaption(tile.AgnHeader.VegCount)));
            ShowHeaderSettings(engine_.Header());
        } else {
            ui_->Label3->setText(FromStd(HousesCaption(0)));
            ui_->Label2->setText(FromStd(VegCountCaption(0)));
        }
        ui_->StatusBar1->clearMessage();  // a refusal on the tile before
        // Ticking the box repaints; the whole picture is drawn once it has its state.
        if (opened.PreserveOldTrees) {
            const QSignalBlocker quiet(ui_->Preservetrees);
            ui_->Preservetrees->setChecked(*opened.PreserveOldTrees);
        }
        RepaintTile();
        ShowTouchUpState();
        ShowFileState();
        FollowWithFolderMap();
        tell();
        if (opened.AgnError) {
            dialogs_->ShowError(FromStd(*opened.AgnError));
        }
    });
}

void MainWindow::BuildAgn() {
    if (engine_.Building() || BatchBusy() || !SettleUnsavedWork()) {
        return;
    }
    ui_->StatusBar1->clearMessage();  // a touch-up's refusal tells of trees now gone
    ui_->TrainBtn->setChecked(false);  // the trees are what a build shows
    Guarded([&] { engine_.Build(*progress_, *messages_, *preview_); });
    ShowFileState();
    ShowTouchUpState();
    // A follow's answer that came while the planter let events through.
    std::vector<std::function<void()>> waiting = std::exchange(afterBuild_, {});
    for (const std::function<void()>& action : waiting) {
        action();
    }
}

void MainWindow::SaveAgn() {
    SaveTile();
}

void MainWindow::DeleteAllAgnFiles() {
    if (BatchBusy()) {
        return;
    }
    const std::string folder = engine_.Tile().AutoTex.Folder;
    FileRequest request;
    request.Title = ui_->DeleteFiles1->text();
    request.Filter = FromStd(std::string(kRegisterDialogFilter));
    request.Folder = FromStd(folder);
    // The register as it is spelt in the folder, so that the dialog can take it as it
    // stands on a file system that tells letter case apart.
    const std::string registerFile = folder.empty() ? std::string() : FindRegisterFile(folder);
    request.FileName = !registerFile.empty() && QFileInfo::exists(FromStd(registerFile))
                           ? FromStd(registerFile)
                           : FromStd(JoinPath(folder, kRegisterDialogFileName));
    const QString chosen = dialogs_->OpenFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    if (!dialogs_->Confirm(FromStd(std::string(kConfirmDeleteAll)),
                           Dialogs::QuestionKind::Information)) {
        return;
    }
    Guarded([&] { engine_.DeleteAll(ToEnginePath(chosen), *messages_); });
    ShowFileState();
    RedrawFolderMap();
}

void MainWindow::DeleteCurrentAgnFile() {
    if (BatchBusy() || !engine_.DeletableCurrent()) {
        return;  // nothing to delete: no texture, or its tile has no annotation file
    }
    if (!dialogs_->Confirm(FromStd(engine_.DeleteCurrentConfirmation()),
                           Dialogs::QuestionKind::Confirmation)) {
        return;
    }
    Guarded([&] { engine_.DeleteCurrent(); });
    ShowFileState();
    RedrawFolderMap();
}

void MainWindow::QueueBox(std::function<void()> show) {
    boxes_.push_back(std::move(show));
    ShowWaitingBoxes();
}

void MainWindow::ShowWaitingBoxes() {
    if (showingBox_ || holdBoxes_) {
        return;  // the loop below, waiting for the open box, shows them next
    }
    showingBox_ = true;
    while (!boxes_.empty()) {
        const std::function<void()> next = std::move(boxes_.front());
        boxes_.pop_front();
        next();
    }
    showingBox_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!SettleUnsavedWork()) {
        event->ignore();
        return;
    }
    // A run stops after its current texture, with its register written; then the
    // settings and the register are saved from the engine as the run left it.
    if (BatchBusy()) {
        batch_->Stop();
        RestoreAfterRun();
        runKind_ = RunKind::None;
        processPanel_->hide();
    }
    // The register always gets written, even when the settings cannot be: losing the
    // list of written files would leave them behind for good.
    try {
        SaveSettings(SettingsFilePath(ToEnginePath(startFolder_)), CollectSettings(),
                     ToEnginePath(QDir::currentPath()));
    } catch (const std::exception& error) {
        dialogs_->ShowError(QString::fromLatin1(kSettingsNotSaved) +
                            QString::fromUtf8(error.what()));
    }
    Guarded([&] { engine_.Close(); });
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (BatchBusy()) {
        return;  // nothing opens while a batch runs
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile() &&
        urls.front().toLocalFile().endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive)) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
        OpenTexture(urls.front().toLocalFile());
    }
}

}  // namespace sylvora
