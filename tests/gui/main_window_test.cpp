// The main window: the start state of its controls by object name (kind, place, caption,
// range, start value), its menus, and its own commands: the two view sizes, the edit
// panel switch, stay-on-top, the legal notice, exit and the keyboard shortcuts.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include "gui/dialogs.h"
#include "gui/led.h"
#include "gui/led_button.h"
#include "gui/main_window.h"
#include "gui_suite.h"

using sylvora::Led;
using sylvora::LedButton;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;

namespace {

// Checked state in the caption table: not a check box, unticked, ticked.
enum Tick { kNoTick = -1, kClear = 0, kTicked = 1 };

// Joins the menu's action texts with "/" and writes each separator as "-", so one string compares
// the whole menu in order. For example, Help contents, View, a separator and About give "Help
// contents/View/-/About". Mnemonic ampersands stay in the text, because action->text() is used
// unchanged.
QString MenuEntries(const QMenu& menu) {
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return entries.join(QLatin1Char('/'));
}

}  // namespace

// The look-only tests share one window that is built once. Each test that runs a command (view
// size, edit panel, stay-on-top, notice, exit, shortcut) builds its own MainWindow, so its changes
// cannot reach the shared window or the other tests.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // The window is given this object by reference. It is declared before window_, so it is
    // destroyed after window_ (members are destroyed in reverse order) and outlives the window
    // that uses it.
    ScriptedDialogs dialogs_;
    // Null until initTestCase and again after cleanupTestCase. Tests must not change it, because
    // the tests that follow read its start state.
    std::unique_ptr<MainWindow> window_;  // in its start state, only looked at

    // Recursive findChild by object name. It returns nullptr when no child has that name, and many
    // callers dereference the result at once. A renamed control therefore crashes the test instead
    // of failing it, unless the caller checks for null first.
    QWidget* Widget(const char* name) { return window_->findChild<QWidget*>(name); }

  private slots:
    // Runs once before every test slot. The window is shown and exposed first, because
    // isVisible(), the geometry that layouts set and the menu bar's place only hold their final
    // values after that.
    void initTestCase() {
        window_ = std::make_unique<MainWindow>(dialogs_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Destroys the shared window after the last test, while the application object and dialogs_
    // still exist.
    void cleanupTestCase() { window_.reset(); }

    // Checks the whole window's start state: title, sizes, window flags, font, status bar panels,
    // the connection lamp and the two timers.
    void WindowStartsAsDesigned() {
        MainWindow& window = *window_;
        QCOMPARE(window.windowTitle(), QStringLiteral("Sylvora"));
        // The area below the menu bar, as laid out.
        const int belowMenu = window.centralWidget()->geometry().top();
        // QRect::bottom() is top + height - 1, so the first row below the menu bar is bottom() +
        // 1.
        QCOMPARE(belowMenu, window.menuBar()->geometry().bottom() + 1);
        // Client size measured from the layout: full window width, and the height left under the
        // menu bar.
        QCOMPARE(QSize(window.width(), window.height() - belowMenu), QSize(763, 537));
        // ClientSize() must report the same 763 x 537 that the layout gives.
        QCOMPARE(window.ClientSize(), QSize(763, 537));
        // OuterSize() is reported separately and is 9 wider and 46 taller than the client area
        // (772 - 763, 583 - 537).
        QCOMPARE(window.OuterSize(), QSize(772, 583));
        // Not resizable, no maximize button, on top of other windows.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window.font().pixelSize(), 11);

        auto* statusBar = window.findChild<QStatusBar*>("StatusBar1");
        QVERIFY(statusBar != nullptr);
        // The status bar lies along the bottom, 19 pixels tall and the full 763 client width, so
        // its top is the window height minus 19.
        QCOMPARE(statusBar->geometry(), QRect(0, window.height() - 19, 763, 19));
        // Both status panels are 100 pixels wide and are children of the status bar itself, not of
        // the central area.
        for (const char* panel : {"SizePanel", "NamePanel"}) {
            QCOMPARE(Widget(panel)->width(), 100);
            QCOMPARE(Widget(panel)->parentWidget(), statusBar);
        }
        // The processing panel starts hidden; only the texture image is visible in the texture
        // panel.
        QVERIFY(!Widget("ProcessPanel")->isVisible());
        QVERIFY(Widget("Image1")->isVisible());

        // ConnectionLamp() returns the lamp by reference. It must be the widget named StatusLed
        // and start off (state 0).
        Led& lamp = window.ConnectionLamp();
        QCOMPARE(lamp.objectName(), QStringLiteral("StatusLed"));
        QCOMPARE(lamp.LedOn(), 0);

        // Timers found by object name. A missing one fails the null check before intervals are
        // read.
        auto* followTimer = window.findChild<QTimer*>("UpDateTimer");
        auto* flashTimer = window.findChild<QTimer*>("FlashTimer");
        QVERIFY(followTimer != nullptr && flashTimer != nullptr);
        // Intervals in milliseconds: the follow timer every 333, the flash timer every 1000.
        // Neither runs until something starts it.
        QCOMPARE(followTimer->interval(), 333);
        QCOMPARE(flashTimer->interval(), 1000);
        QVERIFY(!followTimer->isActive() && !flashTimer->isActive());
    }

    // Object name, expected parent's object name, position relative to that parent and size. A
    // default QSize is invalid (-1 x -1), so "free" rows skip the size check.
    void ControlsSitWhereDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size");  // invalid: not fixed by the design
        const QSize free;
        QTest::newRow("ImagePanel") << "ImagePanel"
                                    << "ClientArea" << QPoint(6, 0) << QSize(514, 514);
        QTest::newRow("Image1") << "Image1"
                                << "ImagePanel" << QPoint(1, 1) << QSize(512, 512);
        QTest::newRow("ProcessPanel") << "ProcessPanel"
                                      << "ImagePanel" << QPoint(128, 232) << QSize(265, 33);
        QTest::newRow("EditPanel") << "EditPanel"
                                   << "ClientArea" << QPoint(528, 0) << QSize(230, 513);
        QTest::newRow("PageControl1") << "PageControl1"
                                      << "EditPanel" << QPoint(5, 8) << QSize(221, 473);
        QTest::newRow("AutoUpdateTimer") << "AutoUpdateTimer"
                                         << "EditPanel" << QPoint(8, 488) << free;
        QTest::newRow("Button2") << "Button2"
                                 << "EditPanel" << QPoint(136, 488) << free;
        QTest::newRow("StatusLed") << "StatusLed"
                                   << "Panel3" << QPoint(10, 10) << QSize(16, 16);
        QTest::newRow("Panel4") << "Panel4"
                                << "Panel3" << QPoint(2, 128) << free;
        QTest::newRow("LedButton1") << "LedButton1"
                                    << "GroupBox2" << QPoint(146, 24) << QSize(45, 19);
        QTest::newRow("LedButton2") << "LedButton2"
                                    << "GroupBox2" << QPoint(146, 46) << QSize(45, 19);
    }
    // Looks each control up by name, then checks its parent's object name and its position in that
    // parent.
    void ControlsSitWhereDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        // qPrintable's temporary byte array lives until the end of this full expression, which
        // covers the lookup.
        QWidget* widget = Widget(qPrintable(name));
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->pos(), pos);
        // Size is compared only where the row fixed it; layout-sized controls are left out.
        if (size.isValid()) {
            QCOMPARE(widget->size(), size);
        }
    }

    // Kind, caption, whether the control is enabled in its own right, and its tick.
    void ControlsShowTheirCaptions_data() {
        // Rows give object name, class name as reported by the meta-object, caption, whether the
        // control was disabled in its own right, and the tick state.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("tick");
        // Default row: enabled and not checkable.
        const auto row = [](const char* name, const char* kind, const char* caption,
                            bool enabled = true, int tick = kNoTick) {
            QTest::newRow(name) << name << kind << caption << enabled << tick;
        };
        // Check box rows default to unticked and enabled. Note the argument order (tick before
        // enabled), the reverse of row(), so the two cannot be swapped silently.
        const auto box = [&row](const char* name, const char* caption, int tick = kClear,
                                bool enabled = true) {
            row(name, "QCheckBox", caption, enabled, tick);
        };
        // The texture panel and the panels over and below it.
        row("ImagePanel", "QLabel", "Texture not loaded");
        // Captions are compared verbatim, spaces and punctuation included; any change to a
        // caption's text fails its row.
        row("ProcessLabel", "QLabel", "Processing");
        row("ProgressLabel", "QLabel", "Progress");
        row("SizePanel", "QLabel", "Agn file size");
        row("NamePanel", "QLabel", "Name");
        box("AutoUpdateTimer", "Auto update");
        row("Button2", "QPushButton", "UpDate Now");
        // "Trees"
        row("Label5", "QLabel", "Density (100%)");
        row("Label9", "QLabel", "Vegitation1");
        row("Label10", "QLabel", "Min Height");
        row("Label11", "QLabel", "Max Height");
        row("Label12", "QLabel", "Vegitation2");
        row("Edit1", "QLineEdit", "15");
        row("Edit2", "QLineEdit", "22");
        row("Edit3", "QLineEdit", "15");
        row("Edit4", "QLineEdit", "28");
        row("Label6", "QLabel", "Relative Density  (50%)");
        row("Label13", "QLabel", "1");
        row("Label14", "QLabel", "2");
        row("plantinglabel", "QLabel", "Planting (normal)");
        row("Label4", "QLabel", "Resolution (50%}");
        row("Label8", "QLabel", "Maximum tree count");
        box("CheckBox8", "Ignore water boundaries");
        box("CheckBox4", "Use wide water boundaries");
        box("CheckBox13", "Use wide tree spacing");
        box("Preservetrees", "Preserve old trees", kTicked);
        row("Label1", "QLabel", "Trees planted");
        row("Label2", "QLabel", "( 0 )");
        // These push buttons are checkable, start unticked and are disabled, so their rows give
        // the tick through row() rather than box().
        row("PlanterBtn", "QPushButton", "Plant New", false, kClear);
        row("DiggingBtn", "QPushButton", "Cut Down", false, kClear);
        row("Button1", "QPushButton", "Build Agn");
        // "Houses"
        row("Label3", "QLabel", "Houses");
        row("Label17", "QLabel", "1 - 2 floors");
        row("Label18", "QLabel", "3 - 5 floors");
        row("Label19", "QLabel", "6 - 8 floors");
        row("Label20", "QLabel", "8 - 12 floors");
        // "Batch"
        row("Button3", "QPushButton", "Run Batch Process");
        box("CheckBox1", "Preview Images");
        box("CheckBox12", "Pause Images (slow)");
        // A group box's caption is its title, leading and trailing spaces included.
        row("RadioGroup1", "QGroupBox", " Process files ");
        // Disabled check boxes still carry a tick state, so box() is given the tick and then
        // enabled = false.
        box("CheckBox2", "Overwrite last created", kClear, false);
        box("CheckBox3", "Remember water only textures", kClear, false);
        box("CheckBox11", "Play sound when finished");
        row("Button8", "QPushButton", "Run From List", false);
        // "Area"
        row("Label7", "QLabel", "FS not running");  // no simulator answered at start
        row("Label15", "QLabel", "Latitude");
        row("Label16", "QLabel", "Longitude");
        row("Edit5", "QLineEdit", "FS not running");
        row("Edit6", "QLineEdit", "FS not running");
        // GroupBox2 is disabled itself. Its children's rows count only their own flag, not the
        // parent's.
        row("GroupBox2", "QGroupBox", " Batch List ", false);
        row("texbox1", "QLineEdit", "No Data");
        row("texbox2", "QLineEdit", "No Data");
        row("ClearBtn", "QPushButton", "Clear", false);
        row("RunAreaBtn", "QPushButton", "Run Area Batch", false);
        row("Button7", "QPushButton", "Initiate Compile List", false);
        row("Button4", "QPushButton", "Initiate Compile List (small form)", false);
        // "Folder"
        row("Edit7", "QLineEdit", "Edit7");
        row("FSFolderbtn", "QPushButton", "Find FS Folder");
        row("Edit8", "QLineEdit", "Edit8");
        row("texfolderbtn", "QPushButton", "Add Texture Folder");
        box("CheckBox7", "Use Current tree settings as default", kClear, false);
        box("CheckBox9", "Start with default tree settings", kTicked, false);
        box("CheckBox10", "Start with last used tree settings", kClear, false);
        row("Button5", "QPushButton", "Save Settings");
    }
    // Checks each control's class, caption, own enabled flag and tick, all looked up by object
    // name.
    void ControlsShowTheirCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(int, tick);
        QWidget* widget = Widget(qPrintable(name));
        QVERIFY(widget != nullptr);
        // inherits() walks the meta-object class chain, so a subclass of the named kind passes. On
        // failure the message shows the actual class.
        QVERIFY2(widget->inherits(qPrintable(kind)), widget->metaObject()->className());
        // QGroupBox keeps its caption in "title". The other kinds here (label, line edit, push
        // button, check box) keep it in "text".
        const char* captionProperty = qobject_cast<QGroupBox*>(widget) ? "title" : "text";
        QCOMPARE(widget->property(captionProperty).toString(), caption);
        // Qt sets WA_ForceDisabled only on a widget that was disabled directly, not on children of
        // a disabled parent. Unlike isEnabled(), this therefore matches the row's "enabled in its
        // own right".
        QCOMPARE(!widget->testAttribute(Qt::WA_ForceDisabled), enabled);
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // Rows without a tick need a control that is not a checkable button; non-button widgets
        // give nullptr and pass.
        if (tick == kNoTick) {
            QVERIFY(button == nullptr || !button->isCheckable());
        } else {
            QVERIFY(button != nullptr && button->isCheckable());
            QCOMPARE(button->isChecked(), tick == kTicked);
        }
    }

    // The coordinate and corner boxes and Edit8 are display-only. The tree settings and the
    // simulator folder box accept typing.
    void BoxesAreReadOnlyWhereDesigned() {
        for (const char* name : {"Edit5", "Edit6", "Edit8", "texbox1", "texbox2"}) {
            QVERIFY2(window_->findChild<QLineEdit*>(name)->isReadOnly(), name);
        }
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit7"}) {
            QVERIFY2(!window_->findChild<QLineEdit*>(name)->isReadOnly(), name);
        }
        QCOMPARE(Widget("Edit7")->toolTip(), QStringLiteral("Flight Simulator Folder"));
        QCOMPARE(Widget("Edit8")->toolTip(), QStringLiteral("Currently used directory folder"));
        // The corner boxes show the button-face colour until a corner is taken.
        const QLineEdit* corner = window_->findChild<QLineEdit*>("texbox1");
        QCOMPARE(corner->palette().color(QPalette::Base),
                 corner->palette().color(QPalette::Button));
        // The memo shows long lines unwrapped.
        QCOMPARE(window_->findChild<QPlainTextEdit*>("Memo1")->lineWrapMode(),
                 QPlainTextEdit::NoWrap);
    }

    // Object name with expected minimum, maximum and start value. Sliders, the spin box and the
    // progress bars all expose these as Qt properties.
    void RangesAndStartValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("density") << "TrackBar3" << 0 << 100 << 100;
        QTest::newRow("relative density") << "TrackBar4" << 0 << 100 << 50;
        QTest::newRow("planting") << "TrackBar1" << 15 << 69 << 39;
        QTest::newRow("resolution") << "TrackBar8" << 102 << 152 << 127;
        QTest::newRow("1 - 2 floors") << "TrackBar2" << 0 << 20 << 0;
        QTest::newRow("3 - 5 floors") << "TrackBar5" << 0 << 20 << 0;
        QTest::newRow("6 - 8 floors") << "TrackBar6" << 0 << 20 << 0;
        QTest::newRow("8 - 12 floors") << "TrackBar7" << 0 << 20 << 0;
        QTest::newRow("maximum tree count") << "SpinEdit1" << 100 << 1000 << 500;
        QTest::newRow("row progress") << "ProgressBar1" << 0 << 256 << 0;
        QTest::newRow("batch progress") << "ProgressBar2" << 0 << 100 << 0;
    }
    void RangesAndStartValues() {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QWidget* control = Widget(qPrintable(name));
        QVERIFY(control != nullptr);
        // Generic property reads work for every control kind. A missing property gives an invalid
        // QVariant, whose toInt() is 0.
        QCOMPARE(control->property("minimum").toInt(), minimum);
        QCOMPARE(control->property("maximum").toInt(), maximum);
        QCOMPARE(control->property("value").toInt(), value);
    }

    void ListsHoldTheirItems() {
        const QStringList types{"Default",   "Deciduous", "Coniferous1", "Coniferous2",
                                "Shrub wet", "Shrub dry", "Palm tree"};
        // Both combo boxes hold the same seven tree types but start on different ones: ComboBox1
        // on index 1 ("Deciduous"), ComboBox2 on index 2 ("Coniferous1").
        for (const auto& [name, start] : {std::pair{"ComboBox1", 1}, std::pair{"ComboBox2", 2}}) {
            const auto* list = window_->findChild<QComboBox*>(name);
            QStringList items;
            for (int i = 0; i < list->count(); ++i) {
                items.append(list->itemText(i));
            }
            QCOMPARE(items, types);
            QCOMPARE(list->currentIndex(), start);
        }
        // The maximum tree count steps by 100 inside its 100 to 1000 range, so 500 is reachable
        // from either end.
        QCOMPARE(Widget("SpinEdit1")->property("singleStep").toInt(), 100);

        QStringList limits;
        // findChildren returns children in the order they were added, so the expected list also
        // pins the creation order of the radio buttons.
        const auto choices = Widget("RadioGroup1")->findChildren<QRadioButton*>();
        for (const QRadioButton* choice : choices) {
            limits.append(choice->text());
        }
        QCOMPARE(limits, (QStringList{" 10 files maximum", " 50 files maximum",
                                      " 100 files maximum", " 250 files maximum", "No limit"}));
        // The first choice, 10 files, starts selected.
        QVERIFY(choices.first()->isChecked());
    }

    // Tab pages in order, with both object names and titles. The Folder page (index 4) stays in
    // the widget but its tab is hidden, and Trees (index 0) is current.
    void PagesInOrderWithFolderHidden() {
        const auto* pages = window_->findChild<QTabWidget*>("PageControl1");
        QStringList names, titles;
        for (int i = 0; i < pages->count(); ++i) {
            names.append(pages->widget(i)->objectName());
            titles.append(pages->tabText(i));
        }
        QCOMPARE(names,
                 (QStringList{"TabSheet1", "TabSheet5", "TabSheet2", "TabSheet3", "TabSheet4"}));
        QCOMPARE(titles, (QStringList{"Trees", "Houses", "Batch", "Area", "Folder"}));
        QVERIFY(!pages->isTabVisible(4));
        QCOMPARE(pages->currentIndex(), 0);
    }

    // Menu bar titles in order; only File carries a mnemonic ampersand.
    void MenusInOrder() {
        QStringList bar;
        for (const QAction* action : window_->menuBar()->actions()) {
            bar.append(action->text());
        }
        QCOMPARE(bar, (QStringList{"&File", "Edit", "View", "System", "Help"}));
        // Finds a menu by object name and flattens it with MenuEntries. A missing menu is
        // dereferenced, not checked.
        const auto entries = [this](const char* menu) {
            return MenuEntries(*window_->findChild<QMenu*>(menu));
        };
        QCOMPARE(entries("File1"),
                 QStringLiteral("&Open bmp/-/Save agn/-/Delete current agn "
                                "file/Delete all agn files in folder/-/Woods "
                                "detector/Choose exclusion file.../Clear exclusion file/Vector "
                                "layers.../-/&Exit"));
        QCOMPARE(entries("EditMenu"), QStringLiteral("Undo/Redo"));
        // The trailing space in "Show Edit Panel " is part of the expected caption.
        QCOMPARE(entries("View1"),
                 QStringLiteral("Show Edit Panel /-/Stay on Top/-/Small/-/Folder map"));
        QCOMPARE(entries("System1"), QStringLiteral("Associate AGN files/Register with windows"));
        QCOMPARE(entries("Help1"), QStringLiteral("Help contents/View/-/About"));
        // View2 is looked up by object name; only its single Legal Notice entry is compared.
        QCOMPARE(entries("View2"), QStringLiteral("Legal Notice"));
    }

    // Object name, enabled state, tick state and shortcut in portable text form. An empty shortcut
    // means the item has none.
    void MenuItemsStartAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("tick");
        QTest::addColumn<QString>("shortcut");
        // The tick is cast to int so that the streamed value has the int type the column declares.
        QTest::newRow("Open1") << "Open1" << true << int(kNoTick) << "Ctrl+O";
        QTest::newRow("Saveagn1") << "Saveagn1" << false << int(kNoTick) << "Ctrl+S";
        QTest::newRow("Deletecurrentagnfile1")
            << "Deletecurrentagnfile1" << false << int(kNoTick) << "";
        QTest::newRow("DeleteFiles1") << "DeleteFiles1" << true << int(kNoTick) << "";
        QTest::newRow("ExcludeFile1") << "ExcludeFile1" << true << int(kNoTick) << "";
        QTest::newRow("Exit1") << "Exit1" << true << int(kNoTick) << "";
        QTest::newRow("Undo1") << "Undo1" << false << int(kNoTick) << "Ctrl+Z";
        QTest::newRow("Redo1") << "Redo1" << false << int(kNoTick) << "Ctrl+Y";
        QTest::newRow("ViewPanelSet") << "ViewPanelSet" << true << int(kTicked) << "";
        QTest::newRow("StayonTop1") << "StayonTop1" << true << int(kTicked) << "";
        QTest::newRow("viewsize1") << "viewsize1" << true << int(kNoTick) << "";
        QTest::newRow("FolderMap1") << "FolderMap1" << true << int(kNoTick) << "";
        QTest::newRow("Associateagnfiles1") << "Associateagnfiles1" << false << int(kNoTick) << "";
        QTest::newRow("Registerwithwindows1")
            << "Registerwithwindows1" << false << int(kNoTick) << "";
        QTest::newRow("Helpcontents1") << "Helpcontents1" << true << int(kNoTick) << "F1";
        QTest::newRow("Legal1") << "Legal1" << true << int(kNoTick) << "";
        QTest::newRow("About1") << "About1" << true << int(kNoTick) << "";
    }
    void MenuItemsStartAsDesigned() {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(int, tick);
        QFETCH(QString, shortcut);
        const auto* item = window_->findChild<QAction*>(name);
        QVERIFY(item != nullptr);
        QCOMPARE(item->isEnabled(), enabled);
        // An item counts as checkable exactly when the row gives it a tick, and it is checked only
        // for kTicked.
        QCOMPARE(item->isCheckable(), tick != kNoTick);
        QCOMPARE(item->isChecked(), tick == kTicked);
        // QKeySequence("") is empty, so items given "" must have no shortcut at all.
        QCOMPARE(item->shortcut(), QKeySequence(shortcut));
    }

    // The two lamp buttons share colour, caption, corner, radius and start state, and differ only
    // in distance from the border and in being enabled.
    void LampButtonsAsDesigned() {
        for (const auto& [name, fromBorder, enabled] :
             {std::tuple{"LedButton1", 3, true}, std::tuple{"LedButton2", 5, false}}) {
            const auto* button = window_->findChild<LedButton*>(name);
            QVERIFY(button != nullptr);
            QCOMPARE(button->OnColour(), QColor::fromRgb(sylvora::kColourGreen));
            QCOMPARE(button->FromBorder(), fromBorder);
            QCOMPARE(button->Caption(), QStringLiteral(" Load"));
            QCOMPARE(button->Position(), LedButton::LampCorner::TopLeft);
            QCOMPARE(button->LedRadius(), 8);
            QCOMPARE(button->State(), 0);
            QCOMPARE(!button->testAttribute(Qt::WA_ForceDisabled), enabled);
        }
    }

    // View, "Small" and back: sizes, what is shown, and where the panels go.
    void SwitchesBetweenFullAndCompactView() {
        // A window of its own, because the view change moves and hides controls in the shared
        // window.
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* viewSize = window.findChild<QAction*>("viewsize1");
        QWidget* texturePanel = window.findChild<QWidget*>("ImagePanel");
        auto* batchList = window.findChild<QFrame*>("Panel4");
        QWidget* processPanel = window.findChild<QWidget*>("ProcessPanel");

        // First trigger: compact view. The item's caption turns to the way back ("Full size"), the
        // window shrinks to 369 x 400 and the texture panel to 350 x 350. The image stays inset by
        // 1 pixel on each side, so it is 348 x 348.
        viewSize->trigger();
        QVERIFY(window.IsCompactView());
        QCOMPARE(viewSize->text(), QStringLiteral("Full size"));
        QCOMPARE(window.OuterSize(), QSize(369, 400));
        QCOMPARE(texturePanel->size(), QSize(350, 350));
        QCOMPARE(window.findChild<QWidget*>("Image1")->geometry(), QRect(1, 1, 348, 348));
        // In compact view the batch list moves into the texture panel at (1, 1), visible, with a
        // raised frame and the window's font.
        QCOMPARE(batchList->parentWidget(), texturePanel);
        QCOMPARE(batchList->pos(), QPoint(1, 1));
        QVERIFY(batchList->isVisible());
        QCOMPARE(batchList->frameShadow(), QFrame::Raised);
        QCOMPARE(batchList->font(), window.font());  // not the texture panel's caption font
        // The processing panel moves from (128, 232) to (45, 152) to stay over the smaller
        // texture.
        QCOMPARE(processPanel->pos(), QPoint(45, 152));
        // Compact view hides the status bar, the File menu and the edit panel item.
        QVERIFY(!window.findChild<QWidget*>("StatusBar1")->isVisible());
        QVERIFY(!window.findChild<QMenu*>("File1")->menuAction()->isVisible());
        QVERIFY(!window.findChild<QAction*>("ViewPanelSet")->isVisible());

        // Second trigger: back to full view. Every size, position, parent and shown state returns
        // to its start value, and the batch list is back in Panel3 at (2, 128) with no frame.
        viewSize->trigger();
        QVERIFY(!window.IsCompactView());
        QCOMPARE(viewSize->text(), QStringLiteral("Small"));
        QCOMPARE(window.OuterSize(), QSize(772, 583));
        QCOMPARE(window.ClientSize(), QSize(763, 537));
        QCOMPARE(texturePanel->size(), QSize(514, 514));
        QCOMPARE(window.findChild<QWidget*>("Image1")->geometry(), QRect(1, 1, 512, 512));
        QCOMPARE(batchList->parentWidget()->objectName(), QStringLiteral("Panel3"));
        QCOMPARE(batchList->pos(), QPoint(2, 128));
        QCOMPARE(batchList->frameShape(), QFrame::NoFrame);
        QCOMPARE(processPanel->pos(), QPoint(128, 232));
        QVERIFY(window.findChild<QWidget*>("StatusBar1")->isVisible());
        QVERIFY(window.findChild<QMenu*>("File1")->menuAction()->isVisible());
        QVERIFY(window.findChild<QAction*>("ViewPanelSet")->isVisible());
    }

    // Unticking the edit panel item hides the panel and narrows the window from 772 to 534.
    // Ticking it again must restore the start geometry exactly.
    void HidesAndShowsTheEditPanel() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* item = window.findChild<QAction*>("ViewPanelSet");
        QWidget* editPanel = window.findChild<QWidget*>("EditPanel");
        QWidget* texturePanel = window.findChild<QWidget*>("ImagePanel");

        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!editPanel->isVisible());
        // Only the width changes; the height stays 583.
        QCOMPARE(window.OuterSize(), QSize(534, 583));
        // With the edit panel hidden, the texture panel moves from x 6 to x 8.
        QCOMPARE(texturePanel->pos(), QPoint(8, 0));

        // Shown again, everything is where it was at start: the panel's frame whole.
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(editPanel->isVisible());
        QCOMPARE(window.OuterSize(), QSize(772, 583));
        QCOMPARE(window.ClientSize(), QSize(763, 537));
        QCOMPARE(texturePanel->pos(), QPoint(6, 0));
        QCOMPARE(editPanel->geometry(), QRect(528, 0, 230, 513));
        // The panel's right edge must fall inside the central widget, or its frame would be
        // clipped.
        QVERIFY(editPanel->geometry().right() < window.centralWidget()->width());
    }

    // The title bar shows the caption alone: Qt appends a display name of the program
    // to every title that does not end with it ("Sylvora — Sylvora version 0.1 (beta)"),
    // so the program sets none (the display name is then the program's name).
    void TitleBarShowsTheCaptionAlone() {
        // Sets up the application's names before a window is built, since Qt reads the display
        // name when it builds the shown title.
        MainWindow::SetUpApplication();
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        QCOMPARE(window.windowTitle(), QStringLiteral("Sylvora"));
        // Equal names mean no separate display name was set.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
        // The long program title is kept as a constant but is not used as the window caption.
        QCOMPARE(QString::fromLatin1(sylvora::kApplicationTitle),
                 QStringLiteral("Sylvora version 0.1 (beta)"));
    }

    // The texture name boxes show a whole 15-digit name, in the full and the small view,
    // with the name in their tooltip too.
    void NameBoxesShowTheWholeName() {
#ifdef _WIN32
        // Under wine, which has none of Windows' fonts, the boxes' font falls back to a
        // far wider one; the measure would be of that fallback, not of the window.
        QSKIP("font metrics of wine's fallback fonts");
#endif
        // The 21-character name (15 digits plus "Su.bmp") must fit each box with no scrolling.
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString name = QStringLiteral("013001010101010Su.bmp");
        // First pass in full view, second after one trigger into compact view; the window is not
        // switched back.
        for (const bool small : {false, true}) {
            if (small) {
                window.findChild<QAction*>("viewsize1")->trigger();
            }
            for (const char* boxName : {"texbox1", "texbox2"}) {
                auto* box = window.findChild<QLineEdit*>(boxName);
                box->setText(name);
                // With the cursor at the end, a box too narrow would scroll to show the end, and
                // the left edge would no longer be at position 0.
                box->setCursorPosition(name.size());  // where a scrolled box would show
                box->grab();                          // lays the text out as shown
                // Probes 3 pixels in from each edge, inside the frame. Position 0 at the left and
                // the full length at the right mean that the first and last characters are both
                // shown.
                const int middle = box->height() / 2;
                QCOMPARE(box->cursorPositionAt(QPoint(3, middle)), 0);
                QCOMPARE(box->cursorPositionAt(QPoint(box->width() - 3, middle)), int(name.size()));
                // The tooltip follows the text once it is set.
                QCOMPARE(box->toolTip(), name);
            }
        }
    }

    // Unticking and reticking the item clears and restores the stay-on-top flag. In Qt,
    // setWindowFlags hides a visible window, so the checks that it is still visible make sure it
    // is shown again after each change.
    void StayOnTopFollowsItsItem() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* item = window.findChild<QAction*>("StayonTop1");
        item->trigger();
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible());
        item->trigger();
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window.isVisible());
    }

    // Fifteen lines with a blank one after the first and before the last two.
    void ShowsTheLegalNotice() {
        // ScriptedDialogs records shown texts by kind, so the notice can be checked without a real
        // message box.
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        // The window is never shown here; the command only needs the dialogs object.
        window.findChild<QAction*>("Legal1")->trigger();
        const QStringList shown = dialogs.Texts(ScriptedDialogs::Kind::Message);
        QCOMPARE(shown.size(), 1);
        const QStringList lines = shown.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 15);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].isEmpty(), i == 1 || i == 12);
        }
    }

    // The exit command leaves the window hidden.
    void ExitClosesTheWindow() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.findChild<QAction*>("Exit1")->trigger();
        QVERIFY(!window.isVisible());
    }

    // Ctrl+B presses "Build Agn" from any page.
    void BuildShortcutWorksFromAnyPage() {
        // An active window is waited for, because the key click goes to the window and the
        // shortcut only fires while it has focus.
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Index 3 is the Area page, so Build Agn (on the Trees page) is not on screen when the
        // keys are pressed.
        window.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(3);
        // Counts clicks of Build Agn; exactly one must come from a single Ctrl+B.
        QSignalSpy builds(window.findChild<QAbstractButton*>("Button1"), &QAbstractButton::clicked);
        QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(builds.count(), 1);
    }
};

SYLVORA_GUI_SUITE(MainWindowTest)

#include "main_window_test.moc"
