#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/batch.h"
#include "core/options.h"
#include "gui/dialogs.h"
#include "gui/led.h"
#include "gui/led_button.h"
#include "gui/texture_view.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

// Fonts the layout was drawn with; where they are missing, the system's default family
// at the same pixel size.
constexpr const char* kFormFontFamily = "MS Sans Serif";
constexpr int kFormFontPixels = 11;
constexpr const char* kTexturePanelFontFamily = "MS Serif";
constexpr int kTexturePanelFontPixels = 19;

constexpr const char* kFullSizeCaption = "Full size";

// Texture panel: its side in each view, and where the processing panel sits on it.
constexpr int kFullTextureSide = 514;
constexpr int kCompactTextureSide = 350;
constexpr QPoint kFullProcessPanelPos{128, 232};
constexpr QPoint kCompactProcessPanelPos{45, 152};
constexpr int kProcessPanelIdleHeight = 33;

// The batch list panel: on the "Area" page in the full view, over the texture in the
// compact one.
constexpr QPoint kBatchListOnAreaPage{2, 128};
constexpr QPoint kBatchListOnTexture{1, 1};

constexpr int kEditPanelHiddenTextureLeft = 8;
constexpr QPoint kConnectionLampPos{10, 10};
constexpr int kStatusPanelWidth = 100;

constexpr int kVegetationType1Start = 1;  // "Deciduous"
constexpr int kVegetationType2Start = 2;  // "Coniferous1"

constexpr int kFollowIntervalMs = 333;
constexpr int kFlashIntervalMs = 1000;

constexpr QKeyCombination kBuildShortcut = Qt::CTRL | Qt::Key_B;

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

QFont FontOrDefault(const char* family, int pixels) {
    QFont font = QFontDatabase::hasFamily(QString::fromLatin1(family))
                     ? QFont(QString::fromLatin1(family))
                     : QApplication::font();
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

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(nullptr, parent) {}

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent) : MainWindow(&dialogs, parent) {}

MainWindow::MainWindow(Dialogs* dialogs, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), dialogs_(dialogs) {
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    ui_->setupUi(this);
    SetUpControls();
    ConnectCommands();

    // Not resizable and no maximize button; on top of other windows until switched off.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kClientSize + QSize(0, MenuBarHeight(kClientSize.width())));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

MainWindow::~MainWindow() = default;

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
    smallViewCaption_ = viewSizeItem_->text();

    // The texture panel: white caption on the button-shadow colour. The panels that sit
    // on it keep the window's own font and colours.
    setFont(FontOrDefault(kFormFontFamily, kFormFontPixels));
    texturePanel_->setFont(FontOrDefault(kTexturePanelFontFamily, kTexturePanelFontPixels));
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
    for (const BatchLimit& limit : kBatchLimits) {
        limits->addWidget(new QRadioButton(QString::fromLatin1(limit.ItemText), ui_->RadioGroup1));
    }
    qobject_cast<QRadioButton*>(limits->itemAt(0)->widget())->setChecked(true);

    ui_->TrackBar1->setRange(kPlantingMin, kPlantingMax);
    ui_->TrackBar8->setRange(kResolutionMin, kResolutionMax);

    // The two status panels, 100 pixels each.
    for (QLabel* panel : {ui_->SizePanel, ui_->NamePanel}) {
        panel->setFixedWidth(kStatusPanelWidth);
        ui_->StatusBar1->addWidget(panel);
    }

    // The corner boxes of the batch list show the button-face colour until a corner is
    // taken.
    for (QLineEdit* corner : {ui_->texbox1, ui_->texbox2}) {
        QPalette palette = corner->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        corner->setPalette(palette);
    }

    processPanel_->resize(processPanel_->width(), kProcessPanelIdleHeight);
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
    flashTimer_->setInterval(kFlashIntervalMs);
}

void MainWindow::ConnectCommands() {
    // Open, Save and Build are driven by the engine; their shortcuts live on the items
    // (Ctrl+O, Ctrl+S) and here for the button, which works from any page.
    auto* build = new QAction(this);
    build->setShortcut(QKeySequence(kBuildShortcut));
    build->setShortcutContext(Qt::WindowShortcut);
    connect(build, &QAction::triggered, ui_->Button1, &QPushButton::click);
    addAction(build);

    connect(ui_->Exit1, &QAction::triggered, this, &QWidget::close);
    connect(viewSizeItem_, &QAction::triggered, this, &MainWindow::ToggleViewSize);
    connect(editPanelItem_, &QAction::toggled, this, &MainWindow::SetEditPanelShown);
    connect(ui_->StayonTop1, &QAction::toggled, this, &MainWindow::SetStayOnTop);
    connect(ui_->Legal1, &QAction::triggered, this, &MainWindow::ShowLegalNotice);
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
    if (!shown) {
        texturePanel_->move(kEditPanelHiddenTextureLeft, texturePanel_->y());
    }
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
