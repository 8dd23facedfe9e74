// The "Batch" page: a folder batch run from the window on its own thread, the files,
// register and summary it writes (the command line's, byte for byte), "Abort", the
// preview during a run, what is disabled while a run goes, the box that names the
// textures that could not be used, and the minimized-window reminder.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/runs/batch.h"
#include "gui/batch_runner.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::BatchReport;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::WindowStart;
using sylvora::test::Find;

namespace {

constexpr int kRunLimitMs = 120000;  // a bound on waiting, not a measure of speed

// The summary without its time, which two runs need not share.
QString WithoutTime(QString summary) {
    summary.replace(QRegularExpression(QStringLiteral("(Time taken +: )[0-9:]+")),
                    QStringLiteral("\\1-"));
    return summary;
}

}  // namespace

class BatchPageTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch_;

    QString Path(const QString& name) const { return QDir(scratch_->path()).filePath(name); }
    WindowStart Start() const { return WindowStart{Path(QStringLiteral("start")), {}}; }

    // Chooses the folder with the dialog and runs; returns once the run is over.
    static void RunFolder(MainWindow& window, ScriptedDialogs& dialogs, const QString& folder) {
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(folder).filePath(QStringLiteral("013001010101000Su.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunLimitMs);
    }

    static QStringList Messages(const ScriptedDialogs& dialogs) {
        return dialogs.Texts(ScriptedDialogs::Kind::Message);
    }

  private slots:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Path(QStringLiteral("start")));
    }
    void cleanup() { scratch_.reset(); }

    // The same folder run from the window and by the command line with the same
    // settings: the same files, register included, and the same summary.
    void FolderBatchWritesWhatTheCommandLineWrites_data() {
        QTest::addColumn<int>("limitChoice");
        QTest::addColumn<QString>("cliLimit");
        QTest::addColumn<int>("planting");
        QTest::addColumn<bool>("wideSpacing");
        QTest::newRow("10 files, start settings") << 0 << "10" << 39 << false;
        QTest::newRow("no limit, dense and wide") << 4 << "none" << 50 << true;
    }
    void FolderBatchWritesWhatTheCommandLineWrites() {
        QFETCH(int, limitChoice);
        QFETCH(QString, cliLimit);
        QFETCH(int, planting);
        QFETCH(bool, wideSpacing);
        const QString byWindow = sylvora::test::CopySamples(Path(QStringLiteral("window")));
        const QString byCli = sylvora::test::CopySamples(Path(QStringLiteral("cli")));

        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        Find<QSlider>(window, "TrackBar1")->setValue(planting);
        Find<QCheckBox>(window, "CheckBox13")->setChecked(wideSpacing);
        Find<QGroupBox>(window, "RadioGroup1")->findChildren<QRadioButton*>()[limitChoice]->click();
        auto* button = Find<QPushButton>(window, "Button3");
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(byWindow).filePath(QStringLiteral("013001010101003Wi.bmp")));
        button->click();
        const ScriptedDialogs::Record& asked = dialogs.Shown().front();
        QCOMPARE(asked.text, QStringLiteral("Select any bmp file"));
        QCOMPARE(asked.fileName, QStringLiteral("*.bmp"));
        QCOMPARE(button->text(), QStringLiteral("Abort"));
        QVERIFY(window.BatchBusy());
        QVERIFY(Find<QWidget>(window, "ProcessPanel")->isVisibleTo(&window));
        QCOMPARE(Find<QWidget>(window, "ProcessPanel")->height(), 56);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunLimitMs);

        QStringList cliArgs{QStringLiteral("batch"),      byCli,
                            QStringLiteral("--limit"),    cliLimit,
                            QStringLiteral("--planting"), QString::number(planting)};
        if (wideSpacing) {
            cliArgs << QStringLiteral("--tree-spacing") << QStringLiteral("wide");
        }
        const sylvora::test::CliRun cli = sylvora::test::RunCli(
            cliArgs << QStringLiteral("--quiet"), Path(QStringLiteral("start")));
        QVERIFY2(cli.Code == 0, qPrintable(cli.Err));

        const auto windowFiles = sylvora::test::FolderFiles(byWindow);
        QVERIFY(windowFiles.contains(QStringLiteral("SYagn.adt")));
        QVERIFY(sylvora::test::FilesLike(byWindow, QStringLiteral("*an.agn")).size() >= 4);
        QCOMPARE(windowFiles, sylvora::test::FolderFiles(byCli));

        // The new register, the textures on which no tree fitted as the command line names
        // them (one box), then the summary.
        const QStringList cliLines = cli.Out.split(QLatin1Char('\n'));
        QStringList expected{QStringLiteral("Creating new data record for ") +
                             sylvora::test::ShownPath(byWindow)};
        const qsizetype noTrees = cliLines.indexOf(
            QRegularExpression(QStringLiteral("^No tree fitted, no file written: \\d+$")));
        if (noTrees >= 0) {
            QStringList box{cliLines[noTrees]};
            for (qsizetype i = noTrees + 1;
                 i < cliLines.size() && cliLines[i].startsWith(QStringLiteral("  ")); ++i) {
                box << cliLines[i].mid(2);
            }
            expected << box.join(QLatin1Char('\r'));
        }
        const QStringList messages = Messages(dialogs);
        QCOMPARE(messages.mid(0, messages.size() - 1), expected);
        const QString summary = messages.back();
        QCOMPARE(WithoutTime(summary), WithoutTime(cliLines.mid(0, 4).join(QLatin1Char('\r'))));
        QVERIFY(summary.startsWith(QStringLiteral("AGN files created         : ")));

        // Back to normal, with the last texture in view and "Delete current agn file" when
        // its tile has a file.
        QCOMPARE(button->text(), QStringLiteral("Run Batch Process"));
        QVERIFY(button->isEnabled());
        QVERIFY(!window.BatchBusy());
        QVERIFY(!Find<QWidget>(window, "ProcessPanel")->isVisibleTo(&window));
        QCOMPARE(Find<QWidget>(window, "ProcessPanel")->height(), 33);
        QCOMPARE(Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled(),
                 QFile::exists(QString::fromStdString(window.TheEngine().CurrentAgnFile())));
        QVERIFY(Find<QWidget>(window, "TabSheet1")->isEnabled());
        QVERIFY(Find<TextureView>(window, "Image1")->isVisibleTo(&window));
        QVERIFY(window.TheEngine().Tile().AutoTex.Loaded);
        const int created =
            summary.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char(':'), 1).toInt();
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar2")->value(), created);
        QCOMPARE(Find<QLabel>(window, "ProgressLabel")->text(),
                 QStringLiteral("Progress     %1").arg(created));
    }

    // "Abort" while the first texture is shown: that texture is finished, the run stops
    // before the next, and the register lists what was written.
    void AbortStopsAfterTheCurrentTexture() {
        const QString folder = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        Find<QCheckBox>(window, "CheckBox1")->setChecked(true);
        auto* button = Find<QPushButton>(window, "Button3");
        int reports = 0;
        connect(&window, &MainWindow::BatchReportShown, this, [&](const BatchReport& report) {
            if (++reports == 1) {
                QVERIFY(!report.Frame.isNull());
                button->click();
                QCOMPARE(button->text(), QStringLiteral("Run Batch Process"));
                QVERIFY(!button->isEnabled());  // until the run has ended
            }
        });
        RunFolder(window, dialogs, folder);

        const QString summary = Messages(dialogs).last();
        QVERIFY2(summary.startsWith(
                     QStringLiteral("PROCESS ABORTED BY USER\r\rAGN files created         : 1\r")),
                 qPrintable(summary));
        const QStringList written = sylvora::test::FilesLike(folder, QStringLiteral("*an.agn"));
        QCOMPARE(written, QStringList{QStringLiteral("013001010101000an.agn")});
        // The register: "SY01", one tile, that tile.
        const QByteArray adt =
            sylvora::test::ReadAll(QDir(folder).filePath(QStringLiteral("SYagn.adt")));
        QCOMPARE(adt.size(), 16);
        QCOMPARE(adt.left(8), QByteArray("SY01\x01\x00\x00\x00", 8));
        QVERIFY(button->isEnabled());

        // The next run goes on from there.
        dialogs.ClearShown();
        RunFolder(window, dialogs, folder);
        QVERIFY(Messages(dialogs).last().startsWith(
            QStringLiteral("AGN files created         : 10\r")));
    }

    // With "Preview Images" each planted texture is drawn in turn; unticking it during
    // the run hides the view and stops the pictures; the view is back after the run.
    void PreviewShowsEachResultAndCanBeSwitchedOffDuringARun() {
        const QString all = sylvora::test::CopySamples(Path(QStringLiteral("all")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* preview = Find<QCheckBox>(window, "CheckBox1");
        auto* view = Find<TextureView>(window, "Image1");
        preview->setChecked(true);
        Find<QGroupBox>(window, "RadioGroup1")->findChildren<QRadioButton*>()[4]->click();
        // scripts/screenshot.sh takes the README's picture of a run from here.
        const QString picture = qEnvironmentVariable("SYLVORA_BATCH_SCREENSHOT");
        if (!picture.isEmpty()) {
            Find<QTabWidget>(window, "PageControl1")->setCurrentIndex(2);  // "Batch"
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        int frames = 0;
        QString lastCaption;
        const auto connection =
            connect(&window, &MainWindow::BatchReportShown, this, [&](const BatchReport& report) {
                if (!report.Frame.isNull()) {
                    ++frames;
                    QCOMPARE(view->Image(), report.Frame);
                    lastCaption = report.TreesCaption.isEmpty() ? lastCaption : report.TreesCaption;
                    if (frames == 7 && !picture.isEmpty()) {
                        QVERIFY(window.grab().save(picture));
                    }
                }
            });
        RunFolder(window, dialogs, all);
        // 14 tiles got files, one got no tree; the water-only one and the winter
        // texture of an annotated tile were not planted.
        const QString summary = Messages(dialogs).last();
        QVERIFY2(summary.startsWith(QStringLiteral(
                     "AGN files created         : 14\rTexture files skipped    : 2\r")),
                 qPrintable(summary));
        QCOMPARE(frames, 15);
        QVERIFY(lastCaption.startsWith(QStringLiteral("Trees planted  ")));
        disconnect(connection);

        const QString second = sylvora::test::CopySamples(Path(QStringLiteral("second")));
        frames = 0;
        int shownAfterUntick = 0;
        bool viewHiddenDuringRun = false;
        connect(&window, &MainWindow::BatchReportShown, this, [&](const BatchReport& report) {
            if (!report.Frame.isNull() && ++frames == 1) {
                preview->setChecked(false);
                viewHiddenDuringRun = !view->isVisibleTo(&window);
            } else if (!report.Frame.isNull()) {
                ++shownAfterUntick;
            }
        });
        RunFolder(window, dialogs, second);
        QVERIFY(viewHiddenDuringRun);
        QCOMPARE(shownAfterUntick, 0);
        QVERIFY(view->isVisibleTo(&window));
        QVERIFY(!window.TheEngine().Planting().PreviewImages);  // the engine has it after the run
    }

    // "Pause Images (slow)" holds each previewed result, and the run still goes on to
    // its end.
    void PausedPreviewGoesOnToTheEnd() {
        const QString folder = Path(QStringLiteral("two"));
        QDir().mkpath(folder);
        for (const char* name : {"013001010101010Su.bmp", "013001010101011Su.bmp"}) {
            QFile::copy(QStringLiteral(SYLVORA_SAMPLES_DIR "/") + QString::fromLatin1(name),
                        QDir(folder).filePath(QString::fromLatin1(name)));
        }
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        Find<QCheckBox>(window, "CheckBox1")->setChecked(true);
        Find<QCheckBox>(window, "CheckBox12")->setChecked(true);
        int frames = 0;
        connect(&window, &MainWindow::BatchReportShown, this,
                [&](const BatchReport& report) { frames += report.Frame.isNull() ? 0 : 1; });
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(folder).filePath(QStringLiteral("013001010101010Su.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunLimitMs);
        QCOMPARE(frames, 2);
        QVERIFY(
            Messages(dialogs).last().startsWith(QStringLiteral("AGN files created         : 2\r")));
        QVERIFY(window.TheEngine().Planting().PauseImages);
    }

    // While a folder run goes, nothing that would call the engine or start another run
    // can be used; "Abort", the preview boxes and the view commands can.
    void CommandsThatMeetTheRunAreDisabledMeanwhile() {
        const QString folder = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.findChild<QWidget*>(QStringLiteral("Button7"))->setEnabled(true);
        Find<QCheckBox>(window, "CheckBox1")->setChecked(true);
        const QStringList disabled{"Open1",        "Saveagn1",        "Deletecurrentagnfile1",
                                   "DeleteFiles1", "TabSheet1",       "TabSheet5",
                                   "Button1",      "TrackBar1",       "RadioGroup1",
                                   "Button2",      "AutoUpdateTimer", "Button7",
                                   "GroupBox2",    "RunAreaBtn"};
        const QStringList enabled{"Button3",      "CheckBox1",  "CheckBox12", "viewsize1",
                                  "ViewPanelSet", "StayonTop1", "Exit1"};
        const auto isEnabled = [&](const QString& name) {
            if (auto* item = window.findChild<QAction*>(name)) {
                return item->isEnabled();
            }
            return Find<QWidget>(window, qPrintable(name))->isEnabled();
        };
        QStringList wrong;
        bool looked = false;
        connect(&window, &MainWindow::BatchReportShown, this, [&] {
            if (looked) {
                return;
            }
            looked = true;
            for (const QString& name : disabled) {
                if (isEnabled(name)) {
                    wrong << name + QStringLiteral(" enabled");
                }
            }
            for (const QString& name : enabled) {
                if (!isEnabled(name)) {
                    wrong << name + QStringLiteral(" disabled");
                }
            }
            // A click that reaches "Build Agn" anyway does nothing.
            Find<QAbstractButton>(window, "Button1")->click();
        });
        RunFolder(window, dialogs, folder);
        QVERIFY(looked);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
        QVERIFY(!Messages(dialogs).contains(QStringLiteral("not loaded")));
        // Afterwards each is as it was.
        for (const char* name : {"Open1", "DeleteFiles1", "Deletecurrentagnfile1"}) {
            QVERIFY2(isEnabled(QString::fromLatin1(name)), name);
        }
        for (const char* name : {"Saveagn1", "RunAreaBtn"}) {
            QVERIFY2(!isEnabled(QString::fromLatin1(name)), name);
        }
        for (const char* name : {"TabSheet1", "RadioGroup1", "Button2", "Button7"}) {
            QVERIFY2(isEnabled(QString::fromLatin1(name)), name);
        }
        QVERIFY(!Find<QWidget>(window, "GroupBox2")->isEnabled());  // as before the run
    }

    // Textures that cannot be used are named in one box before the summary; the run
    // goes on past them.
    void TexturesThatCannotBeUsedAreNamedInOneBox() {
        const QString folder = Path(QStringLiteral("odd"));
        QDir().mkpath(folder);
        const QString sample = QStringLiteral(SYLVORA_SAMPLES_DIR "/013001010101010Su.bmp");
        QFile::copy(sample, QDir(folder).filePath(QStringLiteral("013001010101010Su.bmp")));
        QFile junk(QDir(folder).filePath(QStringLiteral("013001010101011Su.bmp")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(40000, 'x'));
        junk.close();
        QFile::copy(sample, QDir(folder).filePath(QStringLiteral("scenery.bmp")));

        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(folder).filePath(QStringLiteral("scenery.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunLimitMs);

        const QStringList messages = Messages(dialogs);
        QCOMPARE(messages.size(), 3);  // the new register, the unused textures, the summary
        const QStringList lines = messages[1].split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Textures that could not be used: 2"));
        QVERIFY2(lines[1].startsWith(sylvora::test::ShownPath(
                     QDir(folder).filePath(QStringLiteral("013001010101011Su.bmp")))),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(sylvora::test::ShownPath(
                     QDir(folder).filePath(QStringLiteral("scenery.bmp")))),
                 qPrintable(lines[2]));
        QVERIFY(messages[2].startsWith(QStringLiteral("AGN files created         : 1\r")));
    }

    // An error that ends the run early (here a folder where an annotation file is to
    // go) is shown; the window is back to normal and the register lists what was
    // written before.
    void AnErrorThatEndsTheRunIsShownAndTheWindowComesBack() {
        const QString folder = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
        const QString blocked = QDir(folder).filePath(QStringLiteral("013001010101002an.agn"));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        RunFolder(window, dialogs, folder);

        const QStringList errors = dialogs.Texts(ScriptedDialogs::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(sylvora::test::ShownPath(blocked)), qPrintable(errors[0]));
        QCOMPARE(Messages(dialogs).size(), 1);  // the new register; no summary
        auto* button = Find<QPushButton>(window, "Button3");
        QCOMPARE(button->text(), QStringLiteral("Run Batch Process"));
        QVERIFY(button->isEnabled());
        QVERIFY(!window.BatchBusy());
        QVERIFY(Find<QAction>(window, "Open1")->isEnabled());
        QVERIFY(!Find<QWidget>(window, "ProcessPanel")->isVisibleTo(&window));
        QCOMPARE(sylvora::test::FilesLike(folder, QStringLiteral("*an.agn")),
                 (QStringList{QStringLiteral("013001010101000an.agn"),
                              QStringLiteral("013001010101001an.agn")}));
        QCOMPARE(sylvora::test::ReadAll(QDir(folder).filePath(QStringLiteral("SYagn.adt"))).size(),
                 8 + 2 * 8);
    }

    // A run that ends while the window is minimized flashes its taskbar entry until the
    // window is restored, and shows its summary then; one that ends with the window
    // open does not flash.
    void MinimizedWindowIsRemindedUntilRestored() {
        const QString empty = Path(QStringLiteral("empty"));
        QDir().mkpath(empty);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* flash = Find<QTimer>(window, "FlashTimer");

        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(empty).filePath(QStringLiteral("any.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunLimitMs);
        QVERIFY(!flash->isActive());
        QCOMPARE(Messages(dialogs).last(),
                 QStringLiteral(
                     "AGN files created         : 0\rTexture files skipped    : 0\r"
                     "Time taken                   : 0:0:0\rTrees planted               : 0"));

        // The summary waits for the restored window.
        window.showMinimized();
        dialogs.ClearShown();
        dialogs.SetNextFileName(QDir(empty).filePath(QStringLiteral("any.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kRunLimitMs);
        QVERIFY(flash->isActive());
        QTest::qWait(0);
        QCOMPARE(Messages(dialogs).size(), 0);
        window.showNormal();
        QVERIFY(!flash->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(Messages(dialogs).size(), 1, kRunLimitMs);
        QVERIFY(Messages(dialogs).front().startsWith(
            QStringLiteral("AGN files created         : 0\r")));
    }
};

SYLVORA_GUI_SUITE(BatchPageTest)
#include "batch_page_test.moc"
