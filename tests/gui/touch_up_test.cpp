// Touch-ups by hand in the window, driven by the pointer and the keys as a user drives
// them: "Plant New" and "Cut Down" as a toggle pair, the pointer turned into texels at
// either view size, Edit "Undo" / "Redo" through their shortcuts, the captions that
// follow, the file a save writes, and the exclusion file chosen from the File menu.
//
// What the window should do is worked out by a second engine given the same calls: the
// window only maps the pointer, so after every step both must hold the same trees, and
// their saves the same bytes.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "core/base/report.h"
#include "core/engine.h"
#include "core/files/settings.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/preview.h"
#include "core/tile/touch_up.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::Engine;
using sylvora::MainWindow;
using sylvora::PlantRefusal;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::WindowStart;

using sylvora::test::Find;
using sylvora::test::PointOf;
using sylvora::test::ReadAll;
using sylvora::test::WriteText;

namespace {

constexpr const char* kSample = "013001010101010Su.bmp";
constexpr const char* kSampleAgn = "013001010101010an.agn";
constexpr const char* kSampleDigits = "013001010101010";

// The engine that says what the window should hold: the same texture, the same options.
struct Reference {
    QTemporaryDir folder;
    Engine engine;
    sylvora::NullProgress progress;
    sylvora::CollectMessages messages;
    sylvora::PreviewSink preview;

    QString File(const char* name) const {
        return QDir(folder.path()).filePath(QString::fromLatin1(name));
    }
    void Open(const MainWindow& window, const char* texture) {
        engine.SetPlantingOptions(window.TheEngine().Planting());
        engine.SetHeaderOptions(window.TheEngine().Header());
        QFile::copy(QStringLiteral(SYLVORA_SAMPLES_DIR "/") + QString::fromLatin1(texture),
                    File(texture));
        if (!engine.Open(File(texture).toStdString(), messages, progress).Read) {
            qFatal("the reference engine cannot open %s", texture);
        }
    }
    void Build() { engine.Build(progress, messages, preview); }
    // A texel where a tree may stand, the first of a scan from the tile's middle (far
    // from the top-left corner, where every mapping agrees).
    std::optional<QPoint> FreeTexel() const {
        for (int y = 128; y < 250; y += 3) {
            for (int x = 128; x < 250; x += 3) {
                if (sylvora::CheckPlantAt(engine.Tile(), engine.Planting(), x, y) ==
                    PlantRefusal::None) {
                    return QPoint(x, y);
                }
            }
        }
        return std::nullopt;
    }
};

bool SameTrees(const Engine& a, const Engine& b) {
    return a.Tile().AutoTex.TreeRects == b.Tile().AutoTex.TreeRects &&
           a.Tile().AutoTex.OldTrees == b.Tile().AutoTex.OldTrees;
}

QString Caption(const Engine& engine) {
    return QString::fromStdString(sylvora::TreesPlantedCaption(engine.Tile().TreeCount()));
}

}  // namespace

class TouchUpTest : public QObject {
    Q_OBJECT

  private:
    sylvora::test::WindowFolder folder_;  // the textures' folder and the windows' start folder
    QString InFolder(const char* name) const { return folder_.In(name); }
    QString Sample(const char* name) const { return folder_.CopyFrom(SYLVORA_SAMPLES_DIR, name); }
    WindowStart Start() const { return folder_.Start(); }

    static void Click(MainWindow& window, QPoint texel) {
        auto& view = window.TextureDisplay();
        const QPoint at = PointOf(view, texel);
        QVERIFY(view.TexelAt(at) == texel);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    }

  private slots:
    void init() {
        folder_.Empty();
    }

    // The texel under a point at several view sizes, the edges, and points off the view
    // (a drag may end there) on the nearest edge texel.
    void PointerToTexelAtAnyViewSize() {
        const struct {
            QSize view;
            QPoint at;
            QPoint texel;
        } cases[] = {
            {{512, 512}, {0, 0}, {0, 0}},
            {{512, 512}, {1, 1}, {0, 0}},
            {{512, 512}, {2, 3}, {1, 1}},
            {{512, 512}, {511, 510}, {255, 255}},
            // The compact view: 348 pixels for 256 texels.
            {{348, 348}, {1, 1}, {0, 0}},
            {{348, 348}, {2, 2}, {1, 1}},
            {{348, 348}, {173, 174}, {127, 128}},
            {{348, 348}, {347, 346}, {255, 254}},
            {{256, 512}, {10, 10}, {10, 5}},
            {{1024, 1024}, {3, 4}, {0, 1}},
            {{348, 348}, {-20, 400}, {0, 255}},
            {{348, 348}, {348, 0}, {255, 0}},
        };
        TextureView view;
        for (const auto& c : cases) {
            view.resize(c.view);
            QCOMPARE(view.TexelAt(c.at), c.texel);
        }
    }

    // Disabled until a build, or until a tile whose file has trees is open; one down at
    // a time, a second click releases it; the view's tool follows the buttons.
    void PlantAndCutAreATogglePair() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* plant = Find<QPushButton>(window, "PlanterBtn");
        auto* cut = Find<QPushButton>(window, "DiggingBtn");
        QVERIFY(!plant->isEnabled() && !cut->isEnabled());
        window.OpenTexture(Sample(kSample));
        QVERIFY2(!plant->isEnabled(), "no annotation file, no build");
        Find<QPushButton>(window, "Button1")->click();
        QVERIFY(plant->isEnabled() && cut->isEnabled());

        using Tool = TextureView::Tool;
        const struct {
            QPushButton* clicked;
            bool plantDown, cutDown;
            Tool tool;
        } steps[] = {
            {plant, true, false, Tool::Plant}, {cut, false, true, Tool::Cut},
            {plant, true, false, Tool::Plant}, {plant, false, false, Tool::None},
            {cut, false, true, Tool::Cut},     {cut, false, false, Tool::None},
            {cut, false, true, Tool::Cut},
        };
        for (const auto& step : steps) {
            step.clicked->click();
            QCOMPARE(plant->isChecked(), step.plantDown);
            QCOMPARE(cut->isChecked(), step.cutDown);
            QVERIFY(window.TextureDisplay().CurrentTool() == step.tool);
        }

        // Saved with trees, then opened again: its file has trees, no build needed.
        Find<QAction>(window, "Saveagn1")->trigger();
        window.OpenTexture(Sample("013001010101011Su.bmp"));
        QVERIFY2(!cut->isEnabled() && !cut->isChecked(), "another tile: released");
        QVERIFY(window.TextureDisplay().CurrentTool() == Tool::None);
        window.OpenTexture(InFolder(kSample));
        QVERIFY(window.TheEngine().Tile().AutoTex.OldTrees.size() > 0);
        QVERIFY(plant->isEnabled() && cut->isEnabled());
    }

    // Clicks and a drag in both views plant and cut exactly what the engine plants and
    // cuts at the texels under the pointer; Ctrl+Z and Ctrl+Y undo and redo them, the
    // caption following; Ctrl+S writes the bytes the engine writes for the same steps.
    void TouchUpsByPointerAndKeysSaveWhatIsShown() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.OpenTexture(Sample(kSample));
        QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
        Reference ref;
        ref.Open(window, kSample);
        ref.Build();
        const Engine& engine = window.TheEngine();
        QVERIFY(engine.Tile().TreeCount() > 10);
        QVERIFY(SameTrees(engine, ref.engine));
        auto* label = Find<QLabel>(window, "Label1");
        auto* undo = Find<QAction>(window, "Undo1");
        auto* redo = Find<QAction>(window, "Redo1");
        auto* save = Find<QAction>(window, "Saveagn1");
        QCOMPARE(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());

        // "Plant New" in the compact view, where a texel is not two pixels.
        Find<QPushButton>(window, "PlanterBtn")->click();
        window.ToggleViewSize();
        QVERIFY(window.TextureDisplay().width() < 512);
        const std::optional<QPoint> free = ref.FreeTexel();
        QVERIFY(free.has_value());
        Click(window, *free);
        QCOMPARE(ref.engine.PlantAt(free->x(), free->y()), PlantRefusal::None);
        QVERIFY(SameTrees(engine, ref.engine));
        const sylvora::TreeRect planted = engine.Tile().AutoTex.TreeRects.back();
        QCOMPARE(planted.Left, float(free->x()));
        QCOMPARE(planted.Top, float(free->y()));
        QCOMPARE(label->text(), Caption(ref.engine));
        QVERIFY(undo->isEnabled());

        // On a tree: refused, and the status bar says why.
        const sylvora::TreeRect first = engine.Tile().AutoTex.TreeRects.front();
        Click(window, {int(first.Left), int(first.Top)});
        QCOMPARE(window.statusBar()->currentMessage(),
                 QString::fromLatin1(sylvora::kMsgNotPlantedTree.data(),
                                     qsizetype(sylvora::kMsgNotPlantedTree.size())));
        QVERIFY(SameTrees(engine, ref.engine));

        // "Cut Down" in the full view: a click on the middle of a tree, then a drag.
        window.ToggleViewSize();
        QCOMPARE(window.TextureDisplay().width(), 512);
        Find<QPushButton>(window, "DiggingBtn")->click();
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
        const sylvora::TreeRect middle =
            engine.Tile().AutoTex.TreeRects[engine.Tile().AutoTex.TreeRects.size() / 2];
        const QPoint underPointer(int(middle.Left) + 1, int(middle.Top) + 2);
        Click(window, underPointer);
        QVERIFY(ref.engine.CutAt(underPointer.x(), underPointer.y()));
        QVERIFY(SameTrees(engine, ref.engine));

        auto& view = window.TextureDisplay();
        // From below right of a tree to above left of it, over its neighbours.
        const sylvora::TreeRect some = engine.Tile().AutoTex.TreeRects[3];
        const QPoint from(std::min(int(some.Left) + 12, 255), std::min(int(some.Top) + 9, 255));
        const QPoint to(std::max(int(some.Left) - 2, 0), std::max(int(some.Top) - 2, 0));
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, PointOf(view, from));
        QTest::mouseMove(&view, PointOf(view, to));
        auto* band = view.findChild<QRubberBand*>();
        QVERIFY(band != nullptr && band->isVisible());
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, PointOf(view, to));
        QVERIFY(!band->isVisible());
        QVERIFY(ref.engine.CutIn(from.x(), from.y(), to.x(), to.y()) > 0);
        QVERIFY(SameTrees(engine, ref.engine));
        QCOMPARE(label->text(), Caption(ref.engine));

        // Undo the drag and the click, redo the click.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(ref.engine.Undo() && ref.engine.Undo());
        QVERIFY(SameTrees(engine, ref.engine));
        QCOMPARE(label->text(), Caption(ref.engine));
        QVERIFY(redo->isEnabled());
        QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(ref.engine.Redo());
        QVERIFY(SameTrees(engine, ref.engine));
        QCOMPARE(label->text(), Caption(ref.engine));

        QVERIFY(save->isEnabled());
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(ref.engine.Save(ref.messages));
        const QByteArray written = ReadAll(InFolder(kSampleAgn));
        QVERIFY(!written.isEmpty());
        QCOMPARE(written, ReadAll(ref.File(kSampleAgn)));
    }

    // On a tile whose file has trees: "( n )" counts the old trees kept through cuts and
    // their undo, and "Save agn" is allowed once a touch-up changed the trees.
    void OldTreesCaptionAndSaveFollowTouchUps() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QFile::copy(
            QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/") + QString::fromLatin1(kSampleAgn),
            InFolder(kSampleAgn));
        window.OpenTexture(Sample(kSample));
        const Engine& engine = window.TheEngine();
        const auto old = engine.Tile().AutoTex.OldTrees;
        QVERIFY(old.size() > 3);
        auto* count = Find<QLabel>(window, "Label2");
        auto* save = Find<QAction>(window, "Saveagn1");
        QCOMPARE(count->text(), QStringLiteral("( %1 )").arg(old.size()));
        QVERIFY(!save->isEnabled());

        Find<QPushButton>(window, "DiggingBtn")->click();
        Click(window, {int(old[1].Left) + 1, int(old[1].Top) + 1});
        QCOMPARE(count->text(), QStringLiteral("( %1 )").arg(old.size() - 1));
        QVERIFY(save->isEnabled());
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(count->text(), QStringLiteral("( %1 )").arg(old.size()));
        QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(count->text(), QStringLiteral("( %1 )").arg(old.size() - 1));

        // Every tree cut: nothing shown, and that can be saved too.
        auto& view = window.TextureDisplay();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, {1, 1});
        QTest::mouseMove(&view, {view.width() - 1, view.height() - 1});
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier,
                            {view.width() - 1, view.height() - 1});
        QCOMPARE(engine.ShownTrees(), std::size_t{0});
        QCOMPARE(count->text(), QStringLiteral("( 0 )"));
        QVERIFY(save->isEnabled());
    }

    // A batch has the engine while it runs: the tools are released and disabled, and
    // "Undo" and "Redo" too; afterwards they are what the engine allows for the last
    // texture the run read, with the history gone.
    void ABatchReleasesTheTools() {
        const QString folder = sylvora::test::CopySamples(InFolder("tiles"));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(QDir(folder).filePath(QString::fromLatin1(kSample)));
        Find<QPushButton>(window, "Button1")->click();
        auto* plant = Find<QPushButton>(window, "PlanterBtn");
        auto* cut = Find<QPushButton>(window, "DiggingBtn");
        auto* undo = Find<QAction>(window, "Undo1");
        cut->click();
        const sylvora::TreeRect tree = window.TheEngine().Tile().AutoTex.TreeRects.front();
        Click(window, {int(tree.Left) + 1, int(tree.Top) + 1});
        QVERIFY(undo->isEnabled());

        QStringList wrong;
        bool looked = false;
        connect(&window, &MainWindow::BatchReportShown, this, [&] {
            if (looked) {
                return;
            }
            looked = true;
            for (QPushButton* tool : {plant, cut}) {
                if (tool->isEnabled() || tool->isChecked()) {
                    wrong << tool->objectName();
                }
            }
            if (window.TextureDisplay().CurrentTool() != TextureView::Tool::None) {
                wrong << QStringLiteral("the view's tool");
            }
            for (const char* name : {"Undo1", "Redo1"}) {
                if (Find<QAction>(window, name)->isEnabled()) {
                    wrong << QString::fromLatin1(name);
                }
            }
        });
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(folder).filePath(QString::fromLatin1(kSample)));
        dialogs.SetNextSaveChoice(sylvora::Dialogs::SaveChoice::Discard);  // the cut
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
        QVERIFY(looked);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
        QCOMPARE(cut->isEnabled(), window.TheEngine().TouchUpAllowed());
        QVERIFY(!cut->isChecked() && !undo->isEnabled());
    }

    // File, the exclusion file: a good file counts the areas on the open tile and keeps
    // its area free of a hand-planted tree; a bad one is shown and changes nothing; the
    // choice comes back at the next start.
    void ExclusionFileChosenFromTheFileMenu() {
        const std::optional<sylvora::TileBounds> tile = sylvora::TileBoundsOfDigits(kSampleDigits);
        QVERIFY(tile.has_value());
        const double dx = (tile->East - tile->West) / 256;
        const double dy = (tile->North - tile->South) / 256;
        // Texels 100 .. 139 by 100 .. 139, and an area far from the tile.
        const QString good = InFolder("free.txt");
        WriteText(good, QStringLiteral("# kept free\n%1 %2 %3 %4\n\n-40 10 -41 11\n")
                            .arg(tile->North - 100 * dy, 0, 'f', 12)
                            .arg(tile->West + 100 * dx, 0, 'f', 12)
                            .arg(tile->North - 140 * dy, 0, 'f', 12)
                            .arg(tile->West + 140 * dx, 0, 'f', 12)
                            .toUtf8());
        const QString bad = InFolder("bad.txt");
        WriteText(bad, "10 20 30\n");
        std::string badError;
        try {
            sylvora::ReadExclusionFile(sylvora::test::ShownPath(bad).toStdString());
        } catch (const std::exception& error) {
            badError = error.what();
        }
        QVERIFY(!badError.empty());
        // The file as the window stores it: absolute, with the system's separators.
        const std::string goodStored = sylvora::test::ShownPath(good).toStdString();

        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            auto* areas = Find<QLabel>(window, "AreasLabel");
            auto* item = Find<QAction>(window, "ExcludeFile1");
            QVERIFY(window.menuBar()->findChild<QMenu*>("File1")->actions().contains(item));
            const QString none = areas->text();
            QVERIFY(!none.isEmpty());

            dialogs.SetNextFileName(good);
            item->trigger();
            QCOMPARE(dialogs.Shown().back().kind, ScriptedDialogs::Kind::OpenFile);
            QCOMPARE(window.TheEngine().Planting().ExcludedAreas.size(), std::size_t{2});
            QCOMPARE(window.StoredFolders().ExcludeFile, goodStored);
            window.OpenTexture(Sample(kSample));
            const QString one = areas->text();
            QVERIFY(one != none && one.endsWith(QStringLiteral(" 1")));
            window.OpenTexture(Sample("013001010101033Su.bmp"));
            QVERIFY(areas->text().endsWith(QStringLiteral(" 0")));
            window.OpenTexture(InFolder(kSample));

            dialogs.SetNextFileName(bad);
            item->trigger();
            QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Error),
                     QStringList{
                         QStringLiteral("The exclusion file ") + sylvora::test::ShownPath(bad) +
                         QStringLiteral(" cannot be read: ") + QString::fromStdString(badError)});
            QCOMPARE(window.TheEngine().Planting().ExcludedAreas.size(), std::size_t{2});
            QCOMPARE(window.StoredFolders().ExcludeFile, goodStored);
            QCOMPARE(areas->text(), one);

            Find<QPushButton>(window, "Button1")->click();
            Find<QPushButton>(window, "PlanterBtn")->click();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            Click(window, {120, 120});
            QCOMPARE(window.statusBar()->currentMessage(),
                     QString::fromLatin1(sylvora::kMsgNotPlantedExcluded.data(),
                                         qsizetype(sylvora::kMsgNotPlantedExcluded.size())));
            window.close();
        }
        const sylvora::SettingsLoad load =
            sylvora::LoadSettingsFile(sylvora::SettingsFilePath(folder_.Path().toStdString()));
        QCOMPARE(load.Values.ExcludeFile, goodStored);

        ScriptedDialogs dialogs;
        MainWindow again(dialogs, Start());
        QCOMPARE(again.TheEngine().Planting().ExcludedAreas.size(), std::size_t{2});
        again.OpenTexture(InFolder(kSample));
        QVERIFY(Find<QLabel>(again, "AreasLabel")->text().endsWith(QStringLiteral(" 1")));
        QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Error).isEmpty());
    }
};

SYLVORA_GUI_SUITE(TouchUpTest)

#include "touch_up_test.moc"
