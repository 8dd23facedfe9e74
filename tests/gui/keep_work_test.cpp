// The designer's work in the window is never lost nor misread: hand touch-ups not yet
// saved are marked and asked about before every step that would drop them; every old
// tree cut can be undone and saved; a save without trees is asked about; an exclusion
// file that cannot be read is named, kept on the "Trees" page and stops saves and
// batches until it can be read or is cleared; and what the window shows (the picture,
// the status bar, the delete item, the batch summary) tells of the tile open now.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>
#include <string>

#include "core/engine.h"
#include "core/files/agn.h"
#include "core/files/settings.h"
#include "core/runs/folder_map.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/preview.h"
#include "core/tile/touch_up.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::Dialogs;
using sylvora::Engine;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::WindowStart;
using sylvora::test::CountColour;
using sylvora::test::Find;
using sylvora::test::PointOf;
using sylvora::test::ReadAll;
using sylvora::test::ShownPath;
using sylvora::test::WriteText;

using SaveChoice = sylvora::Dialogs::SaveChoice;
using Kind = sylvora::ScriptedDialogs::Kind;

namespace {

using sylvora::test::kWaitLimitMs;

constexpr const char* kWorkTexture = "013001010101010Su.bmp";
constexpr const char* kWorkAgn = "013001010101010an.agn";
constexpr const char* kWorkDigits = "013001010101010";
constexpr const char* kOtherTexture = "013001010101011Su.bmp";  // a tile without annotation file
constexpr const char* kOtherDigits = "013001010101011";

// An exclusion file line over the tile of digits, widened by margin degrees each way.
QByteArray AreaOverTile(const char* digits, double margin) {
    const std::optional<sylvora::TileBounds> tile = sylvora::TileBoundsOfDigits(digits);
    if (!tile) {
        qFatal("no tile %s", digits);
    }
    return QStringLiteral("%1 %2 %3 %4\n")
        .arg(tile->North + margin, 0, 'f', 12)
        .arg(tile->West - margin, 0, 'f', 12)
        .arg(tile->South - margin, 0, 'f', 12)
        .arg(tile->East + margin, 0, 'f', 12)
        .toUtf8();
}

// A settings file in folder that names the exclusion file.
void WriteSettingsNaming(const QString& folder, const QString& exclusionFile) {
    sylvora::Settings settings;
    settings.ExcludeFile = ShownPath(exclusionFile).toStdString();
    const std::vector<uint8_t> bytes = sylvora::FormatSettings(settings, "/cwd", "x");
    WriteText(QDir(folder).filePath(QStringLiteral("Sylvora.ini")),
              QByteArray(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size())));
}

void ClickTexel(MainWindow& window, QPoint texel) {
    TextureView& view = window.TextureDisplay();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, PointOf(view, texel));
}

// Drags "Cut Down" over the whole view: every tree shown is cut.
void CutEverything(MainWindow& window) {
    Find<QPushButton>(window, "DiggingBtn")->setChecked(true);
    TextureView& view = window.TextureDisplay();
    const QPoint last(view.width() - 1, view.height() - 1);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, {1, 1});
    QTest::mouseMove(&view, last);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, last);
}

// Plants one tree by hand with "Plant New" where one may stand; returns where.
QPoint PlantOne(MainWindow& window) {
    const Engine& engine = window.TheEngine();
    Find<QPushButton>(window, "PlanterBtn")->setChecked(true);
    for (int y = 128; y < 250; y += 3) {
        for (int x = 128; x < 250; x += 3) {
            if (sylvora::CheckPlantAt(engine.Tile(), engine.Planting(), x, y) ==
                sylvora::PlantRefusal::None) {
                const std::size_t before = engine.Tile().AutoTex.TreeRects.size();
                ClickTexel(window, {x, y});
                if (engine.Tile().AutoTex.TreeRects.size() != before + 1) {
                    qFatal("the hand-planted tree did not take");
                }
                return {x, y};
            }
        }
    }
    qFatal("no place for a tree");
}

// The vegetation records of an annotation file, or -1 when there is none.
int TreesInFile(const QString& agn) {
    const std::optional<sylvora::AgnData> data = sylvora::ReadAgn(ShownPath(agn).toStdString());
    return data ? static_cast<int>(data->VegRects.size()) : -1;
}

QString Status(MainWindow& window) {
    return Find<QLabel>(window, "SizePanel")->text();
}

}  // namespace

class KeepWorkTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString tiles_;  // a copy of the samples

    QString Path(const QString& name) const { return QDir(scratch_->path()).filePath(name); }
    QString Tile(const char* name) const {
        return QDir(tiles_).filePath(QString::fromLatin1(name));
    }
    QString StartFolder() const { return Path(QStringLiteral("start")); }
    WindowStart Start() const {
        return WindowStart{StartFolder(), Path(QStringLiteral("FSCONNECT8")).toStdString(),
                           sylvora::kDefaultSimTimeout};
    }

    // The sample built and one tree planted by hand on it.
    static QPoint BuildAndPlantOne(MainWindow& window, const QString& texture) {
        window.OpenTexture(texture);
        Find<QPushButton>(window, "Button1")->click();
        if (window.TheEngine().Tile().TreeCount() == 0) {
            qFatal("the build planted nothing");
        }
        return PlantOne(window);
    }

    static void WaitForRun(MainWindow& window, QSignalSpy& finished) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitLimitMs);
        QVERIFY(!window.BatchBusy());
    }

  private slots:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(StartFolder());
        tiles_ = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
    }
    void cleanup() { scratch_.reset(); }

    // The title names the open texture and, while hand work is unsaved, ends with an
    // asterisk; the status bar says "Modified" meanwhile. Undo back to what was saved
    // is no change; a save is the new point of comparison.
    void TitleAndStatusBarMarkUnsavedHandWork() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();  // for the shortcuts
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* modified = Find<QLabel>(window, "ModifiedPanel");
        const auto marked = [&](bool unsaved) {
            const QString title = QStringLiteral("Sylvora - ") + QString::fromLatin1(kWorkTexture) +
                                  (unsaved ? QStringLiteral("*") : QString());
            QCOMPARE(window.windowTitle(), title);
            QCOMPARE(modified->text(), unsaved ? QStringLiteral("Modified") : QString());
            QCOMPARE(window.TheEngine().Modified(), unsaved);
        };
        QCOMPARE(window.windowTitle(), QStringLiteral("Sylvora"));
        QVERIFY(modified->text().isEmpty());
        QCOMPARE(modified->parentWidget(), window.statusBar());

        window.OpenTexture(Tile(kWorkTexture));
        marked(false);
        Find<QPushButton>(window, "Button1")->click();
        marked(false);  // a build is no hand work: another build makes it again
        PlantOne(window);
        marked(true);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        marked(false);
        QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
        marked(true);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        marked(false);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        marked(true);  // no longer what the file holds
        QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
        marked(false);
        CutEverything(window);
        marked(true);
        window.OpenTexture(Tile(kOtherTexture));  // no answer queued: Cancel
        marked(true);
    }

    // Every step that would drop unsaved hand work asks "Save the changes to ...?"
    // first. Cancel: the step does not happen and the work stays. Discard: the step
    // happens and nothing is written. Save: the file holds the work, then the step
    // happens.
    void UnsavedHandWorkIsAskedAboutFirst_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("choice");
        const struct {
            const char* step;
            SaveChoice choice;
        } rows[] = {
            {"open", SaveChoice::Cancel},        {"open", SaveChoice::Discard},
            {"open", SaveChoice::Save},          {"drop", SaveChoice::Cancel},
            {"drop", SaveChoice::Discard},       {"build", SaveChoice::Cancel},
            {"build", SaveChoice::Discard},      {"build", SaveChoice::Save},
            {"exit", SaveChoice::Cancel},        {"exit", SaveChoice::Discard},
            {"exit", SaveChoice::Save},          {"folder batch", SaveChoice::Cancel},
            {"folder batch", SaveChoice::Save},  {"area batch", SaveChoice::Cancel},
            {"area batch", SaveChoice::Discard},
        };
        for (const auto& row : rows) {
            const char* choice = row.choice == SaveChoice::Save      ? "save"
                                 : row.choice == SaveChoice::Discard ? "discard"
                                                                     : "cancel";
            QTest::addRow("%s, %s", row.step, choice)
                << QString::fromLatin1(row.step) << static_cast<int>(row.choice);
        }
    }
    void UnsavedHandWorkIsAskedAboutFirst() {
        QFETCH(QString, step);
        QFETCH(int, choice);
        const auto answer = static_cast<SaveChoice>(choice);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint planted = BuildAndPlantOne(window, Tile(kWorkTexture));
        const Engine& engine = window.TheEngine();
        const int shown = static_cast<int>(engine.ShownTrees());
        const auto trees = engine.Tile().AutoTex.TreeRects;
        const QString agn = Tile(kWorkAgn);
        QSignalSpy finished(&window, &MainWindow::BatchFinished);

        dialogs.ClearShown();
        dialogs.SetNextSaveChoice(answer);
        if (step == QStringLiteral("open")) {
            dialogs.SetNextFileName(Tile(kOtherTexture));
            Find<QAction>(window, "Open1")->trigger();
        } else if (step == QStringLiteral("drop")) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(Tile(kOtherTexture))});
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&window, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(&window, &drop);
        } else if (step == QStringLiteral("build")) {
            Find<QPushButton>(window, "Button1")->click();
        } else if (step == QStringLiteral("exit")) {
            Find<QAction>(window, "Exit1")->trigger();
        } else if (step == QStringLiteral("folder batch")) {
            dialogs.SetNextFileName(Tile(kOtherTexture));
            Find<QPushButton>(window, "Button3")->click();
        } else {
            // The map's "Run Area Batch" over the tile and the one east of it.
            const std::optional<sylvora::TileCell> cell = sylvora::TileCellOfDigits(kWorkDigits);
            QVERIFY(cell.has_value());
            window.RunAreaBatchOver(
                engine.Tile().AutoTex.Folder,
                sylvora::AreaBetweenTiles(*cell, {cell->Column + 1, cell->Row}));
        }

        // Asked once, naming the file a save writes.
        QCOMPARE(dialogs.Texts(Kind::SaveQuestion),
                 QStringList{QStringLiteral("Save the changes to ") + ShownPath(agn) +
                             QStringLiteral("?")});
        if (answer == SaveChoice::Cancel) {
            QVERIFY(!window.BatchBusy());
            QVERIFY(window.isVisible());
            QCOMPARE(engine.Tile().AutoTex.TileDigits, std::string(kWorkDigits));
            QVERIFY(engine.Tile().AutoTex.TreeRects == trees);
            QVERIFY(engine.Modified());
            QVERIFY(!QFile::exists(agn));
            return;
        }
        if (answer == SaveChoice::Save) {
            QCOMPARE(TreesInFile(agn), shown);
            QVERIFY(dialogs.Texts(Kind::Message).contains(QStringLiteral("Agn file saved")));
        }
        if (step == QStringLiteral("open") || step == QStringLiteral("drop")) {
            QCOMPARE(engine.Tile().AutoTex.TileDigits, std::string(kOtherDigits));
        } else if (step == QStringLiteral("build")) {
            // Built anew from the tile as it was: the hand-planted tree is gone.
            QCOMPARE(engine.Tile().AutoTex.TileDigits, std::string(kWorkDigits));
            QCOMPARE(engine.Tile().TreeCount(), shown - 1);
            for (const sylvora::TreeRect& tree : engine.Tile().AutoTex.TreeRects) {
                QVERIFY(!(tree.Left == planted.x() && tree.Top == planted.y()));
            }
        } else if (step == QStringLiteral("exit")) {
            QVERIFY(!window.isVisible());
            return;
        } else {
            WaitForRun(window, finished);
        }
        QVERIFY(!engine.Modified());
        if (answer == SaveChoice::Discard && step != QStringLiteral("area batch")) {
            QVERIFY(!QFile::exists(agn));
        }
    }

    // A follow that would open the texture under the aircraft asks too; Cancel keeps
    // the work and stops the timed follow, which would otherwise ask again at once.
    void AFollowAsksBeforeOpening() {
        sylvora::test::StandIn standIn;
        QVERIFY(standIn.Start(Path(QStringLiteral("FSCONNECT8")),
                              {QStringLiteral("--lat"), QStringLiteral("45"),
                               QStringLiteral("--lon"), QStringLiteral("10.01")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        BuildAndPlantOne(window, Tile(kWorkTexture));
        auto* autoUpdate = Find<QCheckBox>(window, "AutoUpdateTimer");
        autoUpdate->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.Texts(Kind::SaveQuestion).isEmpty(), kWaitLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.FollowBusy(), kWaitLimitMs);
        QVERIFY(!autoUpdate->isChecked());
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string(kWorkDigits));
        QVERIFY(window.TheEngine().Modified());
        QTest::qWait(1000);  // three ticks of the timer, had it gone on
        QCOMPARE(dialogs.Texts(Kind::SaveQuestion).size(), 1);

        dialogs.SetNextSaveChoice(SaveChoice::Discard);
        Find<QPushButton>(window, "Button2")->click();  // "UpDate Now"
        QTRY_VERIFY_WITH_TIMEOUT(!window.FollowBusy(), kWaitLimitMs);
        QCOMPARE(dialogs.Texts(Kind::SaveQuestion).size(), 2);
        QVERIFY(!window.TheEngine().Modified());
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string(kOtherDigits));
    }

    // Cuts of old trees are hand work as well: a build asked about them brings the
    // cut trees back on Discard, and keeps them cut (in the file too) on Save.
    void ABuildAfterCuttingOldTreesAsksFirst_data() {
        QTest::addColumn<int>("choice");
        QTest::newRow("discard") << static_cast<int>(SaveChoice::Discard);
        QTest::newRow("save") << static_cast<int>(SaveChoice::Save);
    }
    void ABuildAfterCuttingOldTreesAsksFirst() {
        QFETCH(int, choice);
        QVERIFY(QFile::copy(
            QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/") + QString::fromLatin1(kWorkAgn),
            Tile(kWorkAgn)));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(Tile(kWorkTexture));
        const Engine& engine = window.TheEngine();
        const auto old = engine.Tile().AutoTex.OldTrees;
        QVERIFY(old.size() > 3);
        Find<QPushButton>(window, "DiggingBtn")->setChecked(true);
        ClickTexel(window, {int(old[1].Left) + 1, int(old[1].Top) + 1});
        QCOMPARE(engine.Tile().AutoTex.OldTrees.size(), old.size() - 1);

        dialogs.SetNextSaveChoice(static_cast<SaveChoice>(choice));
        Find<QPushButton>(window, "Button1")->click();
        QCOMPARE(dialogs.Texts(Kind::SaveQuestion).size(), 1);
        QVERIFY(engine.Tile().TreeCount() > 0);
        const bool kept = static_cast<SaveChoice>(choice) == SaveChoice::Save;
        QCOMPARE(engine.Tile().AutoTex.OldTrees.size(), kept ? old.size() - 1 : old.size());
        QCOMPARE(TreesInFile(Tile(kWorkAgn)), static_cast<int>(kept ? old.size() - 1 : old.size()));
        QVERIFY(!engine.Modified());
    }

    // Cutting every old tree of a tile that was not built leaves the tools, "Undo" and
    // "Save agn" as they were: the cut can be undone, and saved (asked about first,
    // since the file will hold no trees), the houses kept.
    void EveryOldTreeCutCanBeUndoneAndSaved() {
        QVERIFY(QFile::copy(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn"),
                            Tile(kWorkAgn)));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.OpenTexture(Tile(kWorkTexture));
        const Engine& engine = window.TheEngine();
        const std::size_t old = engine.Tile().AutoTex.OldTrees.size();
        QVERIFY(old > 0);
        CutEverything(window);
        QCOMPARE(engine.ShownTrees(), std::size_t{0});
        for (const char* name : {"PlanterBtn", "DiggingBtn"}) {
            QVERIFY2(Find<QPushButton>(window, name)->isEnabled(), name);
        }
        QVERIFY(Find<QAction>(window, "Undo1")->isEnabled());
        auto* save = Find<QAction>(window, "Saveagn1");
        QVERIFY(save->isEnabled());

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(engine.Tile().AutoTex.OldTrees.size(), old);
        QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(engine.ShownTrees(), std::size_t{0});

        dialogs.ClearShown();
        dialogs.SetNextAnswer(true);
        save->trigger();
        QCOMPARE(dialogs.Texts(Kind::Question).size(), 1);
        const std::optional<sylvora::AgnData> written =
            sylvora::ReadAgn(ShownPath(Tile(kWorkAgn)).toStdString());
        QVERIFY(written.has_value());
        QCOMPARE(written->VegRects.size(), std::size_t{0});
        QCOMPARE(written->Houses.size(), std::size_t{3});
        QVERIFY(!engine.Modified());
    }

    // "Save agn" stays enabled on a tile opened after a build (as it always was), but
    // a save that would write no tree asks first and says that a batch then skips the
    // tile. Its default, No, writes nothing.
    void SavingNoTreesAsksFirst() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(Tile(kWorkTexture));
        Find<QPushButton>(window, "Button1")->click();
        window.OpenTexture(Tile(kOtherTexture));
        auto* save = Find<QAction>(window, "Saveagn1");
        QVERIFY(save->isEnabled());
        const QString agn = Tile("013001010101011an.agn");

        dialogs.ClearShown();
        save->trigger();  // no answer queued: No
        QCOMPARE(dialogs.Shown().size(), std::size_t{1});
        const ScriptedDialogs::Record& asked = dialogs.Shown().front();
        QVERIFY(asked.kind == Kind::Question);
        QVERIFY(asked.question == Dialogs::QuestionKind::Warning);
        QVERIFY2(asked.text.contains(ShownPath(agn)), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("no trees")), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("batch")), qPrintable(asked.text));
        QVERIFY(!QFile::exists(agn));

        dialogs.ClearShown();
        dialogs.SetNextAnswer(true);
        save->trigger();
        QCOMPARE(TreesInFile(agn), 0);
        QVERIFY(dialogs.Texts(Kind::Message).contains(QStringLiteral("Agn file saved")));

        // A save with trees asks nothing.
        window.OpenTexture(Tile(kWorkTexture));
        Find<QPushButton>(window, "Button1")->click();
        dialogs.ClearShown();
        save->trigger();
        QVERIFY(dialogs.Texts(Kind::Question).isEmpty());
        QVERIFY(TreesInFile(Tile(kWorkAgn)) > 0);
    }

    // An exclusion file of the settings that cannot be read at start is named as the
    // exclusion file, and the "Trees" page keeps saying so. Saves, folder and area
    // batches are refused, as the command line refuses to run, until the file can be
    // read: then they go on with its areas.
    void AnUnreadableExclusionFileStopsSavesAndBatches() {
        const QString missing = Path(QStringLiteral("missing.txt"));
        WriteSettingsNaming(StartFolder(), missing);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        const QString named = QStringLiteral("The exclusion file ") + ShownPath(missing) +
                              QStringLiteral(" cannot be read: ");
        const QStringList errors = dialogs.Texts(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().startsWith(named), qPrintable(errors.front()));
        auto* areas = Find<QLabel>(window, "AreasLabel");
        QCOMPARE(areas->text(), QStringLiteral("The exclusion file cannot be read"));
        QVERIFY(areas->toolTip().startsWith(named));

        window.OpenTexture(Tile(kWorkTexture));
        QCOMPARE(areas->text(), QStringLiteral("The exclusion file cannot be read"));
        Find<QPushButton>(window, "Button1")->click();
        QVERIFY(window.TheEngine().Tile().TreeCount() > 0);

        const auto refused = [&](const char* what) {
            const QStringList messages = dialogs.Texts(Kind::Message);
            QVERIFY2(messages.size() == 1 && messages.front().contains(named), what);
            QVERIFY2(sylvora::test::FilesLike(tiles_, QStringLiteral("*an.agn")).isEmpty(), what);
            QVERIFY2(!window.BatchBusy(), what);
            QVERIFY2(dialogs.Texts(Kind::OpenFile).isEmpty(), what);
        };
        dialogs.ClearShown();
        Find<QAction>(window, "Saveagn1")->trigger();
        refused("save");
        dialogs.ClearShown();
        dialogs.SetNextFileName(Tile(kWorkTexture));
        Find<QPushButton>(window, "Button3")->click();
        refused("folder batch");
        dialogs.ClearShown();
        const std::optional<sylvora::TileCell> cell = sylvora::TileCellOfDigits(kWorkDigits);
        window.RunAreaBatchOver(window.TheEngine().Tile().AutoTex.Folder,
                                sylvora::AreaBetweenTiles(*cell, *cell));
        refused("area batch");

        // Readable now: the next build plants clear of its area (the whole tile), and
        // saves go on.
        WriteText(missing, AreaOverTile(kWorkDigits, 0.001));
        dialogs.ClearShown();
        Find<QPushButton>(window, "Button1")->click();
        QCOMPARE(window.TheEngine().Tile().TreeCount(), 0);
        QCOMPARE(areas->text(), QStringLiteral("Areas kept free on this tile: 1"));
        window.OpenTexture(Tile(kOtherTexture));
        Find<QPushButton>(window, "Button1")->click();
        Find<QAction>(window, "Saveagn1")->trigger();
        QVERIFY(TreesInFile(Tile("013001010101011an.agn")) > 0);
        QVERIFY(dialogs.Texts(Kind::Error).isEmpty());
    }

    // File, "Clear exclusion file": enabled while there is one, readable or not; the
    // builds plant over its areas again, saves and batches go on, and the next start
    // has none.
    void TheExclusionFileCanBeCleared_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("readable") << true;
        QTest::newRow("cannot be read") << false;
    }
    void TheExclusionFileCanBeCleared() {
        QFETCH(bool, readable);
        const QString file = Path(QStringLiteral("free.txt"));
        if (readable) {
            WriteText(file, AreaOverTile(kWorkDigits, 0.001));
        }
        WriteSettingsNaming(StartFolder(), file);
        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            auto* clear = Find<QAction>(window, "ClearExcludeFile1");
            QCOMPARE(clear->text(), QStringLiteral("Clear exclusion file"));
            QVERIFY(window.menuBar()->findChild<QMenu*>("File1")->actions().contains(clear));
            QVERIFY(clear->isEnabled());
            window.OpenTexture(Tile(kWorkTexture));
            Find<QPushButton>(window, "Button1")->click();
            QCOMPARE(window.TheEngine().Tile().TreeCount() > 0, !readable);

            clear->trigger();
            QVERIFY(!clear->isEnabled());
            QCOMPARE(Find<QLabel>(window, "AreasLabel")->text(),
                     QStringLiteral("No exclusion file"));
            QVERIFY(window.TheEngine().Planting().ExcludedAreas.empty());
            QVERIFY(window.StoredFolders().ExcludeFile.empty());
            Find<QPushButton>(window, "Button1")->click();
            QVERIFY(window.TheEngine().Tile().TreeCount() > 0);
            dialogs.ClearShown();
            Find<QAction>(window, "Saveagn1")->trigger();
            QCOMPARE(dialogs.Texts(Kind::Message).back(), QStringLiteral("Agn file saved"));
            window.close();
        }
        ScriptedDialogs dialogs;
        MainWindow again(dialogs, Start());
        QVERIFY(dialogs.Texts(Kind::Error).isEmpty());
        QVERIFY(!Find<QAction>(again, "ClearExcludeFile1")->isEnabled());
        QCOMPARE(Find<QLabel>(again, "AreasLabel")->text(), QStringLiteral("No exclusion file"));
    }

    // "Delete current agn file" is enabled exactly while the open tile has a file.
    void DeleteCurrentFollowsTheFile() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* item = Find<QAction>(window, "Deletecurrentagnfile1");
        window.OpenTexture(Tile(kWorkTexture));
        QVERIFY(!item->isEnabled());
        Find<QPushButton>(window, "Button1")->click();
        Find<QAction>(window, "Saveagn1")->trigger();
        QVERIFY(item->isEnabled());
        window.OpenTexture(Tile(kOtherTexture));
        QVERIFY(!item->isEnabled());
        window.OpenTexture(Tile(kWorkTexture));
        QVERIFY(item->isEnabled());
        dialogs.SetNextAnswer(true);
        item->trigger();
        QVERIFY(!QFile::exists(Tile(kWorkAgn)));
        QVERIFY(!item->isEnabled());
        // A file written meanwhile by another program shows once the menu opens.
        QVERIFY(QFile::copy(
            QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/") + QString::fromLatin1(kWorkAgn),
            Tile(kWorkAgn)));
        emit window.menuBar()->findChild<QMenu*>("File1")->aboutToShow();
        QVERIFY(item->isEnabled());
    }

    // Opening a tile shows nothing of the one before: no house clearance of a build
    // there, and a status bar message of a touch-up there is gone after a build too.
    void ANewTileShowsNothingOfTheLastOne() {
        QVERIFY(QFile::copy(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn"),
                            Tile(kWorkAgn)));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(Tile(kWorkTexture));
        Find<QPushButton>(window, "Button1")->click();
        auto* view = Find<TextureView>(window, "Image1");
        constexpr QRgb kClearance = sylvora::kHouseClearanceColour;
        QVERIFY(CountColour(view->Image(), kClearance) > 0);
        window.OpenTexture(Tile(kOtherTexture));
        QCOMPARE(CountColour(view->Image(), kClearance), 0);

        // A touch-up refused: the status bar says why until the next build.
        Find<QPushButton>(window, "Button1")->click();
        Find<QPushButton>(window, "PlanterBtn")->setChecked(true);
        const sylvora::TreeRect tree = window.TheEngine().Tile().AutoTex.TreeRects.front();
        ClickTexel(window, {int(tree.Left), int(tree.Top)});
        QCOMPARE(window.statusBar()->currentMessage(),
                 QString::fromLatin1(sylvora::kMsgNotPlantedTree.data(),
                                     qsizetype(sylvora::kMsgNotPlantedTree.size())));
        Find<QPushButton>(window, "Button1")->click();
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
    }

    // The status panel shows each of its texts whole.
    void TheStatusPanelShowsItsWholeText() {
        const QString cut = Tile(kWorkAgn);
        WriteText(cut,
                  ReadAll(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn")).left(100));
        QVERIFY(QFile::copy(QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/013001010101003an.agn"),
                            Tile("013001010101003an.agn")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* panel = Find<QLabel>(window, "SizePanel");
        const struct {
            const char* texture;
            const char* status;
        } cases[] = {
            {kWorkTexture, "Agn file unreadable"},
            {kOtherTexture, "No agn file"},
            {"013001010101003Su.bmp", "Agn file exists"},
        };
        for (const auto& c : cases) {
            window.OpenTexture(Tile(c.texture));
            QCOMPARE(panel->text(), QString::fromLatin1(c.status));
            QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <=
                         panel->contentsRect().width(),
                     c.status);
        }
    }

    // After a run the status tells of the tile the run left open: its file was written.
    void TheStatusFollowsTheTileARunLeaves_data() {
        QTest::addColumn<bool>("area");
        QTest::newRow("folder batch") << false;
        QTest::newRow("area batch") << true;
    }
    void TheStatusFollowsTheTileARunLeaves() {
        QFETCH(bool, area);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(Tile(kOtherTexture));
        QCOMPARE(Status(window), QStringLiteral("No agn file"));
        QVERIFY(!Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled());
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        if (area) {
            const std::optional<sylvora::TileCell> cell = sylvora::TileCellOfDigits(kOtherDigits);
            window.RunAreaBatchOver(window.TheEngine().Tile().AutoTex.Folder,
                                    sylvora::AreaBetweenTiles(*cell, *cell));
        } else {
            dialogs.SetNextFileName(Tile(kOtherTexture));
            Find<QPushButton>(window, "Button3")->click();
        }
        WaitForRun(window, finished);
        const std::string last = window.TheEngine().CurrentAgnFile();
        QVERIFY(QFile::exists(QString::fromStdString(last)));
        QCOMPARE(Status(window), QStringLiteral("Agn file exists"));
        QVERIFY(Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled());
    }

    // The window's summary of a run names the textures on which no tree fitted, as the
    // command line does.
    void TheSummaryNamesTexturesWithoutTrees() {
        const QString file = Path(QStringLiteral("free.txt"));
        WriteText(file, AreaOverTile(kWorkDigits, 0.001));
        WriteSettingsNaming(StartFolder(), file);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QVERIFY(dialogs.Texts(Kind::Error).isEmpty());
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(Tile(kWorkTexture));
        Find<QPushButton>(window, "Button3")->click();
        WaitForRun(window, finished);
        // The tile under the area, and one that has no wood.
        const QString expected = QStringLiteral("No tree fitted, no file written: 2\r") +
                                 QString::fromLatin1(kWorkTexture) +
                                 QStringLiteral("\r013001010101022Su.bmp");
        QVERIFY2(dialogs.Texts(Kind::Message).contains(expected),
                 qPrintable(dialogs.Texts(Kind::Message).join(QStringLiteral(" | "))));
        QVERIFY(!QFile::exists(Tile(kWorkAgn)));
    }
};

SYLVORA_GUI_SUITE(KeepWorkTest)
#include "keep_work_test.moc"
