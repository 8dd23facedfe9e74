// The "Area" page against the stand-in simulator: the status at start, a follow
// (lamp, position, the texture under the aircraft opened, "No Data"), a stand-in that
// stops answering while the window stays free, "Auto update", the corner buttons'
// cycle, the area batch over the stand-in's two positions, and "Clear".
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/engine.h"
#include "gui/dialogs.h"
#include "gui/led.h"
#include "gui/led_button.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::LedButton;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::WindowStart;
using sylvora::test::Find;
using sylvora::test::StandIn;

namespace {

using sylvora::test::kWaitLimitMs;

QList<int> LampStates(const QSignalSpy& spy) {
    QList<int> states;
    for (const QList<QVariant>& call : spy) {
        states.append(call.at(0).toInt());
    }
    return states;
}

bool ShowsFixed(QLineEdit& box) {
    return box.palette().color(QPalette::Base) != box.palette().color(QPalette::Button);
}

}  // namespace

class AreaPageTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString tiles_;

    QString Path(const QString& name) const { return QDir(scratch_->path()).filePath(name); }
    QString Socket() const { return Path(QStringLiteral("FSCONNECT8")); }
    WindowStart Start(std::chrono::milliseconds timeout = sylvora::kDefaultSimTimeout) const {
        return WindowStart{Path(QStringLiteral("start")), Socket().toStdString(), timeout};
    }
    QString Tile(const char* name) const {
        return QDir(tiles_).filePath(QString::fromLatin1(name));
    }

    // A window on the stand-in, working in the folder of the samples.
    static void OpenFirstSample(MainWindow& window, const QString& tiles) {
        window.OpenTexture(QDir(tiles).filePath(QStringLiteral("013001010101000Su.bmp")));
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101000"));
    }

    static void WaitForFollows(MainWindow& window) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.FollowBusy(), kWaitLimitMs);
    }

    static void ClickLamp(MainWindow& window, const char* name) {
        Find<LedButton>(window, name)->Click();
        WaitForFollows(window);
    }

  private slots:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Path(QStringLiteral("start")));
        tiles_ = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
    }
    void cleanup() { scratch_.reset(); }

    // "UpDate Now": the lamp goes busy and back, the position shows in degrees and
    // minutes, and the texture under the aircraft is opened when the folder has it.
    void FollowShowsThePositionAndOpensTheTextureUnderTheAircraft_data() {
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("latText");
        QTest::addColumn<QString>("lonText");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("openTile");
        QTest::newRow("in the folder") << "45"
                                       << "10"
                                       << "45°0.000000'"
                                       << "10°0.000000'"
                                       << "013001010101010Su.bmp"
                                       << "013001010101010";
        QTest::newRow("not in the folder") << "0"
                                           << "0"
                                           << "0°0.000000'"
                                           << "0°0.000000'"
                                           << "No Data"
                                           << "013001010101000";
        QTest::newRow("south and west") << "-33.9"
                                        << "-0.5"
                                        << "-33°54.000000'"
                                        << "-0°30.000000'"
                                        << "No Data"
                                        << "013001010101000";
    }
    void FollowShowsThePositionAndOpensTheTextureUnderTheAircraft() {
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(QString, latText);
        QFETCH(QString, lonText);
        QFETCH(QString, name);
        QFETCH(QString, openTile);
        StandIn standIn;
        QVERIFY(
            standIn.Start(Socket(), {QStringLiteral("--lat"), lat, QStringLiteral("--lon"), lon}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QCOMPARE(Find<QLabel>(window, "Label7")->text(), QStringLiteral("FS Version: 9.0"));
        QCOMPARE(window.ConnectionLamp().LedOn(), 2);
        QVERIFY(Find<QPushButton>(window, "Button7")->isEnabled());
        QCOMPARE(Find<QLineEdit>(window, "Edit5")->text(), QStringLiteral("Edit5"));
        OpenFirstSample(window, tiles_);
        dialogs.ClearShown();

        QSignalSpy lamp(&window.ConnectionLamp(), &sylvora::Led::Changed);
        Find<QPushButton>(window, "Button2")->click();
        QVERIFY(window.FollowBusy());
        WaitForFollows(window);
        QCOMPARE(LampStates(lamp), (QList<int>{1, 2}));
        QCOMPARE(Find<QLineEdit>(window, "Edit5")->text(), latText);
        QCOMPARE(Find<QLineEdit>(window, "Edit6")->text(), lonText);
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), name);
        QCOMPARE(QString::fromStdString(window.TheEngine().Tile().AutoTex.TileDigits), openTile);
        QVERIFY(dialogs.Shown().empty());  // a texture that is not there is no message
    }

    // A follow's answer that comes while "Build Agn" lets events through waits for the
    // build: the texture under the aircraft is opened after it, whole.
    void AFollowAnsweredDuringABuildWaitsForIt() {
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("45"),
                                         QStringLiteral("--lon"), QStringLiteral("10")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        Find<QPushButton>(window, "Button2")->click();
        Find<QPushButton>(window, "Button1")->click();  // returns once the build is over
        WaitForFollows(window);
        const sylvora::Workspace& tile = window.TheEngine().Tile();
        QCOMPARE(tile.AutoTex.TileDigits, std::string("013001010101010"));
        QCOMPARE(tile.TreeCount(), 0);
        // The build ran on the texture it began with, planted, and so allows saving.
        QVERIFY(window.TheEngine().SaveAllowed());
        QVERIFY(Find<QAction>(window, "Saveagn1")->isEnabled());
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
    }

    // A stand-in that hangs: the follow waits on its own thread, the window goes on, and
    // after the link's time limit the page says that no simulator runs.
    void AStandInThatStopsAnsweringNeverHoldsTheWindow() {
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("45"),
                                         QStringLiteral("--lon"), QStringLiteral("10")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start(std::chrono::milliseconds(1000)));
        OpenFirstSample(window, tiles_);
        Find<QPushButton>(window, "Button2")->click();
        WaitForFollows(window);
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));

        if (!standIn.Pause()) {
            QSKIP("the stand-in cannot be held still on this system");
        }
        QSignalSpy lamp(&window.ConnectionLamp(), &sylvora::Led::Changed);
        Find<QPushButton>(window, "Button2")->click();
        bool busyWhileWindowWorked = false;
        QTimer::singleShot(0, &window, [&] { busyWhileWindowWorked = window.FollowBusy(); });
        QTRY_VERIFY_WITH_TIMEOUT(busyWhileWindowWorked, kWaitLimitMs);
        WaitForFollows(window);
        for (const char* name : {"Edit5", "Edit6"}) {
            QCOMPARE(Find<QLineEdit>(window, name)->text(), QStringLiteral("FS not running"));
        }
        // The label says why: the endpoint's answer did not come in time.
        const QString status = Find<QLabel>(window, "Label7")->text();
        QVERIFY2(status.startsWith(QStringLiteral("FS not running (")) &&
                     status.endsWith(QStringLiteral(" did not answer in time)")),
                 qPrintable(status));
        QCOMPARE(LampStates(lamp), (QList<int>{1, 0}));
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101010"));

        // Not connected: "Auto update" looks for the simulator once more and, finding
        // none, clears itself; "UpDate Now" looks again and follows nothing.
        auto* autoUpdate = Find<QCheckBox>(window, "AutoUpdateTimer");
        autoUpdate->setChecked(true);
        WaitForFollows(window);
        QVERIFY(!autoUpdate->isChecked());
        QVERIFY(!Find<QTimer>(window, "UpDateTimer")->isActive());
        lamp.clear();
        Find<QPushButton>(window, "Button2")->click();
        WaitForFollows(window);
        QVERIFY(!LampStates(lamp).contains(2));
        QCOMPARE(window.ConnectionLamp().LedOn(), 0);
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101010"));
    }

    // A simulator started after the window is found: by "UpDate Now", by "Auto update",
    // and by the status check that runs every few seconds while the lamp is red.
    void ASimulatorStartedAfterTheWindowIsFound_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("UpDate Now") << "update";
        QTest::newRow("Auto update") << "auto";
        QTest::newRow("status timer") << "timer";
    }
    void ASimulatorStartedAfterTheWindowIsFound() {
        QFETCH(QString, how);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        QCOMPARE(window.ConnectionLamp().LedOn(), 0);
        auto* statusTimer = Find<QTimer>(window, "StatusTimer");
        QVERIFY(statusTimer->isActive());
        QVERIFY(statusTimer->interval() <= 5000);

        if (how != QStringLiteral("timer")) {
            statusTimer->stop();  // so that the click alone looks again
        }
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("45"),
                                         QStringLiteral("--lon"), QStringLiteral("10")}));
        if (how == QStringLiteral("update")) {
            Find<QPushButton>(window, "Button2")->click();
            WaitForFollows(window);
            QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                     QStringLiteral("013001010101010Su.bmp"));
            QCOMPARE(Find<QLineEdit>(window, "Edit5")->text(), QStringLiteral("45°0.000000'"));
        } else if (how == QStringLiteral("auto")) {
            auto* autoUpdate = Find<QCheckBox>(window, "AutoUpdateTimer");
            autoUpdate->setChecked(true);
            // The timed follow runs: the aircraft's texture comes into the corner box.
            QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>(window, "texbox1")->text(),
                                      QStringLiteral("013001010101010Su.bmp"), kWaitLimitMs);
            QVERIFY(autoUpdate->isChecked());
            autoUpdate->setChecked(false);
            WaitForFollows(window);
            QVERIFY(!Find<QTimer>(window, "UpDateTimer")->isActive());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(window.ConnectionLamp().LedOn(), 2, kWaitLimitMs);
            WaitForFollows(window);
        }
        QCOMPARE(window.ConnectionLamp().LedOn(), 2);
        QCOMPARE(Find<QLabel>(window, "Label7")->text(), QStringLiteral("FS Version: 9.0"));
        QVERIFY(Find<QPushButton>(window, "Button7")->isEnabled());
        QVERIFY(!statusTimer->isActive());
    }

    // A slow simulator that keeps answering (900 ms an answer, more than the time limit
    // for one follow in all) is followed.
    void ASlowButAnsweringSimulatorIsFollowed() {
        StandIn standIn;
        QVERIFY(standIn.Start(
            Socket(), {QStringLiteral("--slow"), QStringLiteral("900"), QStringLiteral("--lat"),
                       QStringLiteral("45"), QStringLiteral("--lon"), QStringLiteral("10")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        QCOMPARE(window.ConnectionLamp().LedOn(), 2);
        for (int follow = 0; follow < 2; ++follow) {
            Find<QPushButton>(window, "Button2")->click();
            WaitForFollows(window);
            QCOMPARE(Find<QLabel>(window, "Label7")->text(), QStringLiteral("FS Version: 9.0"));
            QCOMPARE(Find<QLineEdit>(window, "Edit6")->text(), QStringLiteral("10°0.000000'"));
            QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                     QStringLiteral("013001010101010Su.bmp"));
        }
    }

    // A position request the simulator refuses: the boxes keep what they showed (here
    // their start texts: nothing was received), the label says what failed, nothing is
    // opened, and the first corner box gets "No Data".
    void AFailedRequestKeepsTheLastGoodPositionAndSaysSo_data() {
        QTest::addColumn<QStringList>("standIn");
        QTest::addColumn<QString>("status");
        QTest::newRow("latitude refused")
            << QStringList{QStringLiteral("--fail"), QStringLiteral("lat=5")}
            << QStringLiteral(
                   "FS Version: 9.0 - latitude request failed: the simulator answered error 5");
        QTest::newRow("longitude with control bytes")
            << QStringList{QStringLiteral("--value-text"), QStringLiteral("72=\x1b[2Jzz")}
            << QStringLiteral(
                   "FS Version: 9.0 - longitude request failed: the answer "
                   "\"\\x1b[2Jzz\" is not a value");
    }
    void AFailedRequestKeepsTheLastGoodPositionAndSaysSo() {
        QFETCH(QStringList, standIn);
        QFETCH(QString, status);
        StandIn simulator;
        QVERIFY(simulator.Start(Socket(), standIn));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        dialogs.ClearShown();
        Find<QPushButton>(window, "Button2")->click();
        WaitForFollows(window);
        QCOMPARE(Find<QLineEdit>(window, "Edit5")->text(), QStringLiteral("Edit5"));
        QCOMPARE(Find<QLineEdit>(window, "Edit6")->text(), QStringLiteral("Edit6"));
        QCOMPARE(Find<QLabel>(window, "Label7")->text(), status);
        QCOMPARE(window.ConnectionLamp().LedOn(), 2);  // it still answers
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), QStringLiteral("No Data"));
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101000"));
        QVERIFY(dialogs.Shown().empty());
    }

    // A malformed version answer at start is reported with the simulator's control
    // bytes escaped, and the window starts all the same.
    void AMalformedVersionAtStartIsShownEscaped() {
        StandIn simulator;
        QVERIFY(simulator.Start(
            Socket(), {QStringLiteral("--version-text"), QStringLiteral("SYLVS\x1b]0;owned\x07"
                                                                        "000000001")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        const QStringList errors = dialogs.Texts(ScriptedDialogs::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(QStringLiteral("SYLVS\\x1b]0;owned\\x07000000001")),
                 qPrintable(errors.front()));
        QVERIFY(!errors.front().contains(QChar(0x1b)));
        QCOMPARE(Find<QLabel>(window, "Label7")->text(), QStringLiteral("FS not connected"));
        QVERIFY(!Find<QPushButton>(window, "Button7")->isEnabled());
    }

    // "Auto update" follows every 333 ms while connected; the timer rests during a
    // follow and comes back after it.
    void AutoUpdateFollowsUntilUnticked() {
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("45"),
                                         QStringLiteral("--lon"), QStringLiteral("10")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        auto* timer = Find<QTimer>(window, "UpDateTimer");
        QSignalSpy follows(&window, &MainWindow::FollowFinished);
        Find<QCheckBox>(window, "AutoUpdateTimer")->setChecked(true);
        QVERIFY(timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(follows.count() >= 2, kWaitLimitMs);
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
        Find<QCheckBox>(window, "AutoUpdateTimer")->setChecked(false);
        WaitForFollows(window);
        QVERIFY(!timer->isActive());
    }

    // The corner buttons: a take fixes a corner, a click on a fixed corner releases it,
    // "No Data" fixes nothing; "Run Area Batch" only with both corners.
    void CornerButtonsCycle() {
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("45"),
                                         QStringLiteral("--lon"), QStringLiteral("10")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        dialogs.ClearShown();
        auto* first = Find<LedButton>(window, "LedButton1");
        auto* second = Find<LedButton>(window, "LedButton2");
        auto* run = Find<QPushButton>(window, "RunAreaBtn");
        auto* box1 = Find<QLineEdit>(window, "texbox1");
        auto* box2 = Find<QLineEdit>(window, "texbox2");

        Find<QPushButton>(window, "Button7")->click();
        QVERIFY(Find<QGroupBox>(window, "GroupBox2")->isEnabled());
        QVERIFY(first->isEnabled() && !second->isEnabled() && !run->isEnabled());
        QVERIFY(Find<QCheckBox>(window, "AutoUpdateTimer")->isChecked());
        Find<QCheckBox>(window, "AutoUpdateTimer")->setChecked(false);  // one thing at a time
        WaitForFollows(window);

        ClickLamp(window, "LedButton1");
        QCOMPARE(first->State(), 1);
        QCOMPARE(box1->text(), QStringLiteral("013001010101010Su.bmp"));
        QVERIFY(ShowsFixed(*box1));
        QVERIFY(window.Area().Corner1Set);
        QCOMPARE(window.Area().North, 45.0);
        QVERIFY(second->isEnabled() && !run->isEnabled());

        ClickLamp(window, "LedButton2");
        QCOMPARE(first->State(), 2);
        QCOMPARE(second->State(), 2);
        QCOMPARE(box2->text(), QStringLiteral("013001010101010Su.bmp"));
        QVERIFY(ShowsFixed(*box2));
        QVERIFY(run->isEnabled());

        ClickLamp(window, "LedButton2");  // releases the second corner
        QCOMPARE(second->State(), 0);
        QCOMPARE(first->State(), 1);
        QVERIFY(!ShowsFixed(*box2));
        QVERIFY(!run->isEnabled());

        ClickLamp(window, "LedButton1");  // releases the first: 1, 2, then 0
        QCOMPARE(first->State(), 0);
        QVERIFY(!second->isEnabled());
        QVERIFY(window.Area().Corner1Set);  // kept until the next take

        // Same corners: the area has no extent and lists nothing.
        ClickLamp(window, "LedButton1");
        ClickLamp(window, "LedButton2");
        QVERIFY(run->isEnabled());
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        run->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitLimitMs);
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message).front(),
                 QStringLiteral("Processing 0 files"));
    }

    void ACornerWithoutTextureFixesNothing() {
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--lat"), QStringLiteral("0"),
                                         QStringLiteral("--lon"), QStringLiteral("0")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        Find<QPushButton>(window, "Button7")->click();
        Find<QCheckBox>(window, "AutoUpdateTimer")->setChecked(false);
        WaitForFollows(window);
        ClickLamp(window, "LedButton1");
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), QStringLiteral("No Data"));
        QCOMPARE(Find<LedButton>(window, "LedButton1")->State(), 0);
        QVERIFY(!window.Area().Corner1Set);
        QVERIFY(!Find<LedButton>(window, "LedButton2")->isEnabled());
        QVERIFY(!ShowsFixed(*Find<QLineEdit>(window, "texbox1")));
    }

    // The stand-in flies from one corner to the other: both corners taken from it, the
    // area's two textures annotated by "Run Area Batch", the page back to its corners
    // afterwards, a second run without "Clear", and "Clear".
    void AreaBatchOverTheStandInsTwoPositions() {
        QFile path(Path(QStringLiteral("flight.txt")));
        QVERIFY(path.open(QIODevice::WriteOnly));
        path.write("44.998 10.001\n44.992 10.012\n");
        path.close();
        StandIn standIn;
        QVERIFY(standIn.Start(Socket(), {QStringLiteral("--path"), path.fileName(),
                                         QStringLiteral("--interval"), QStringLiteral("4000")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenFirstSample(window, tiles_);
        dialogs.ClearShown();
        auto* first = Find<LedButton>(window, "LedButton1");
        auto* second = Find<LedButton>(window, "LedButton2");
        auto* run = Find<QPushButton>(window, "RunAreaBtn");
        auto* timer = Find<QTimer>(window, "UpDateTimer");

        Find<QPushButton>(window, "Button7")->click();  // and the timed follow starts
        ClickLamp(window, "LedButton1");
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
        // The timed follow shows the aircraft reaching the second corner.
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>(window, "Edit5")->text(),
                                  QStringLiteral("44°59.520000'"), kWaitLimitMs);
        ClickLamp(window, "LedButton2");
        QCOMPARE(Find<QLineEdit>(window, "texbox2")->text(),
                 QStringLiteral("013001010101011Su.bmp"));
        QVERIFY(run->isEnabled());

        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        WaitForFollows(window);
        run->click();
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message).front(),
                 QStringLiteral("Processing 2 files"));
        QCOMPARE(run->text(), QStringLiteral("Abort"));
        QVERIFY(run->isEnabled());
        for (const char* name : {"LedButton1", "LedButton2", "ClearBtn", "Button3", "Button2",
                                 "AutoUpdateTimer", "Button7", "TabSheet1", "TabSheet5"}) {
            QVERIFY2(!Find<QWidget>(window, name)->isEnabled(), name);
        }
        for (const char* name : {"Open1", "DeleteFiles1", "Deletecurrentagnfile1", "Saveagn1"}) {
            QVERIFY2(!Find<QAction>(window, name)->isEnabled(), name);
        }
        QVERIFY(!timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitLimitMs);

        QVERIFY(QFile::exists(Tile("013001010101010an.agn")));
        QVERIFY(QFile::exists(Tile("013001010101011an.agn")));
        QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Message)
                    .last()
                    .startsWith(QStringLiteral(
                        "AGN files created         : 2\rTexture files skipped    : 0\r")));
        QCOMPARE(run->text(), QStringLiteral("Run Area Batch"));
        QVERIFY(run->isEnabled());
        QVERIFY(first->isEnabled() && !second->isEnabled());
        QCOMPARE(first->State(), 0);
        QCOMPARE(second->State(), 0);
        QVERIFY(Find<QPushButton>(window, "ClearBtn")->isEnabled());
        QVERIFY(Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled());
        QVERIFY(timer->isActive());  // as before the run
        QCOMPARE(window.Area().Names.size(), std::size_t{2});

        // Again without "Clear": no new name, the same two textures, now skipped.
        dialogs.ClearShown();
        WaitForFollows(window);
        run->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitLimitMs);
        const QStringList messages = dialogs.Texts(ScriptedDialogs::Kind::Message);
        QCOMPARE(messages.front(), QStringLiteral("Processing 0 files"));
        QVERIFY(messages.last().startsWith(
            QStringLiteral("AGN files created         : 0\rTexture files skipped    : 2\r")));

        Find<QPushButton>(window, "ClearBtn")->click();
        QVERIFY(!run->isEnabled());
        QVERIFY(window.Area().Names.empty());
        QVERIFY(!window.Area().Corner1Set);
        QVERIFY(!ShowsFixed(*Find<QLineEdit>(window, "texbox1")));
        QVERIFY(!ShowsFixed(*Find<QLineEdit>(window, "texbox2")));
        // The timed follow writes into the first box again.
        Find<QLineEdit>(window, "texbox1")->setText(QString());
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>(window, "texbox1")->text(),
                                  QStringLiteral("013001010101011Su.bmp"), kWaitLimitMs);
    }
};

SYLVORA_GUI_SUITE(AreaPageTest)
#include "area_page_test.moc"
