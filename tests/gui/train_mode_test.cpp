// The woods detectors in the window: the "Train" mode driven by the pointer as a user
// drives it (rectangles dragged on a real tile, the verdict tinted as they come, the
// detector saved through the dialog and put to use), the File menu's choice of
// detector, what the Planting and Resolution captions say under each, and the setting
// that keeps the choice.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "core/engine.h"
#include "core/files/detector_file.h"
#include "core/files/settings.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::WindowStart;
using sylvora::test::Find;

namespace {

// Fields, hedges, a village: dark green crops that the grey rule plants.
constexpr const char* kFieldsTile = "011111111111111Su.bmp";

// The view's point of a texel's top-left corner.
QPoint CornerOf(const TextureView& view, QPoint texel) {
    return {(texel.x() * view.width() + 255) / 256, (texel.y() * view.height() + 255) / 256};
}

// Drags on the view from one texel to another, as a hand does.
void Drag(TextureView& view, QPoint from, QPoint to) {
    const QPoint a = CornerOf(view, from);
    const QPoint b = CornerOf(view, to);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(&view, (a + b) / 2);
    QTest::mouseMove(&view, b);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, b);
}

// The share of the view's pixels inside a texel rectangle (its frame left out) whose
// green is well above red and blue: the verdict's tint.
double TintedShare(const TextureView& view, QRect texels) {
    texels.adjust(1, 1, -1, -1);
    const QImage& image = view.Image();
    const int scale = image.width() / 256;
    int tinted = 0, all = 0;
    for (int y = texels.top() * scale; y <= texels.bottom() * scale; ++y) {
        for (int x = texels.left() * scale; x <= texels.right() * scale; ++x) {
            const QRgb p = image.pixel(x, y);
            tinted += qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60 ? 1 : 0;
            ++all;
        }
    }
    return static_cast<double>(tinted) / all;
}

}  // namespace

class TrainModeTest : public QObject {
    Q_OBJECT

  private:
    sylvora::test::WindowFolder folder_;  // the textures' folder and the windows' start folder
    QString InFolder(const char* name) const { return folder_.In(name); }
    QString Tile(const char* name) const { return folder_.CopyFrom(SYLVORA_LABELLED_DIR, name); }
    WindowStart Start() const { return folder_.Start(); }

  private slots:
    void init() {
        folder_.Empty();
    }

    // "Train" waits for a texture; it and the touch-up tools take the pointer in turn,
    // and its panel shows while it is down.
    void TrainTakesThePointerInTurnWithTheTouchUpTools() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* train = Find<QPushButton>(window, "TrainBtn");
        auto* panel = Find<QWidget>(window, "TrainPanel");
        QVERIFY(!train->isEnabled());
        window.OpenTexture(Tile(kFieldsTile));
        window.BuildAgn();  // the touch-up tools need trees
        QVERIFY(train->isEnabled());
        train->click();
        QVERIFY(train->isChecked() && panel->isVisibleTo(&window));
        QVERIFY(window.TextureDisplay().CurrentTool() == TextureView::Tool::Cut);
        Find<QPushButton>(window, "PlanterBtn")->click();
        QVERIFY(!train->isChecked() && !panel->isVisibleTo(&window));
        QVERIFY(window.TextureDisplay().CurrentTool() == TextureView::Tool::Plant);
        train->click();
        QVERIFY(!Find<QPushButton>(window, "PlanterBtn")->isChecked());
        window.BuildAgn();
        QVERIFY2(!train->isChecked(), "a build shows its trees");
    }

    // Wood and not-wood rectangles dragged on a real tile: the tint follows the
    // training, "Save detector..." writes what the command line reads, the detector is
    // then in use (the captions say so, the sliders rest) and a build plants what the
    // command line plants with it.
    void RectanglesTrainTheTintAndTheSavedDetectorPlants() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString texture = Tile(kFieldsTile);
        window.OpenTexture(texture);
        Find<QPushButton>(window, "TrainBtn")->click();
        TextureView& view = window.TextureDisplay();
        auto* save = Find<QPushButton>(window, "SaveDetectorBtn");
        QVERIFY(!save->isEnabled());

        Drag(view, {48, 72}, {57, 83});  // the wood in the hedges' corner
        Drag(view, {73, 60}, {80, 71});
        Find<QRadioButton>(window, "NotWoodChoice")->click();
        Drag(view, {4, 20}, {43, 43});       // a ploughed field
        Drag(view, {193, 162}, {210, 189});  // a dark green crop
        const sylvora::Engine& engine = window.TheEngine();
        QCOMPARE(engine.Training().Patches().size(), std::size_t{4});
        QCOMPARE(engine.Training().Patches()[2],
                 (sylvora::WoodPatch{sylvora::test::ShownPath(texture).toStdString(), 4, 20, 40, 24,
                                     false}));
        QCOMPARE(Find<QLabel>(window, "TrainCountLabel")->text(),
                 QStringLiteral("Rectangles: 2 wood, 2 not wood"));
        QVERIFY(save->isEnabled());
        QVERIFY(TintedShare(view, QRect(QPoint(48, 72), QPoint(57, 83))) > 0.8);
        QVERIFY(TintedShare(view, QRect(QPoint(193, 162), QPoint(210, 189))) < 0.05);

        // Removed, the crop is wood again by the rest.
        Find<QPushButton>(window, "RemovePatchBtn")->click();
        QCOMPARE(engine.Training().Patches().size(), std::size_t{3});
        QVERIFY(TintedShare(view, QRect(QPoint(193, 162), QPoint(210, 189))) > 0.5);
        Drag(view, {193, 162}, {210, 189});

        const QString detector = InFolder("woods.det");
        dialogs.SetNextFileName(detector);
        save->click();
        QCOMPARE(dialogs.Shown().back().kind, ScriptedDialogs::Kind::SaveFile);
        const sylvora::WoodModel saved =
            sylvora::ReadWoodModelFile(sylvora::test::ShownPath(detector).toStdString());
        QCOMPARE(saved.Patches, engine.Training().Model().Patches);
        QVERIFY(Find<QAction>(window, "DetectorFile1")->isChecked());
        QCOMPARE(Find<QLabel>(window, "plantinglabel")->text(),
                 QStringLiteral("Planting (set by the detector)"));
        QVERIFY(!Find<QSlider>(window, "TrackBar1")->isEnabled());

        window.BuildAgn();
        const sylvora::test::CliRun cli =
            sylvora::test::RunCli({QStringLiteral("plant"), texture, QStringLiteral("--detector"),
                                   detector, QStringLiteral("--no-preserve")},
                                  folder_.Path());
        QCOMPARE(cli.Code, 0);
        QVERIFY2(cli.Out.contains(Find<QLabel>(window, "Label1")->text()), qPrintable(cli.Out));
    }

    // The File menu's choice, kept in the settings file; a bad file there is told at
    // start and the grey rule plants meanwhile, the setting kept as the user left it.
    void TheChoiceIsKeptAndABadFileIsTold() {
        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            QVERIFY(Find<QAction>(window, "DetectorGrey1")->isChecked());
            QCOMPARE(Find<QLabel>(window, "plantinglabel")->text(),
                     QStringLiteral("Planting (normal)"));
            Find<QAction>(window, "DetectorColour1")->trigger();
            QCOMPARE(Find<QLabel>(window, "plantinglabel")->text(),
                     QStringLiteral("Planting (normal), green only"));
            QVERIFY(Find<QSlider>(window, "TrackBar1")->isEnabled());
            QVERIFY(window.TheEngine().Planting().Detector == sylvora::WoodDetector::BuiltIn());
            window.close();
        }
        const QString ini = InFolder("Sylvora.ini");
        QVERIFY(sylvora::test::ReadAll(ini).contains("DetectorFile=colour\r\n"));
        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            QVERIFY(Find<QAction>(window, "DetectorColour1")->isChecked());
            Find<QAction>(window, "DetectorGrey1")->trigger();
            QVERIFY(window.TheEngine().Planting().Detector == nullptr);
            window.close();
        }
        QVERIFY(!sylvora::test::ReadAll(ini).contains("DetectorFile"));

        QFile bad(InFolder("bad.det"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("Sylvora wood detector 1\nmargin two\n");
        bad.close();
        QFile settings(ini);
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Append));
        settings.write("DetectorFile=bad.det\r\n");
        settings.close();
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        const QStringList errors = dialogs.Texts(ScriptedDialogs::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("bad.det:2: 'margin' takes 1 number")),
                 qPrintable(errors[0]));
        QVERIFY(Find<QAction>(window, "DetectorGrey1")->isChecked());
        window.close();
        QVERIFY(sylvora::test::ReadAll(ini).contains("DetectorFile=bad.det\r\n"));
    }
};

SYLVORA_GUI_SUITE(TrainModeTest)
#include "train_mode_test.moc"
