// The single-texture workflow in the window: File, "&Open bmp", "Build Agn" and File,
// "Save agn" as a user runs them, the annotation file they write (the same bytes as the
// command line's), opening a tile that has an annotation file, a texture that cannot be
// read, and the settings file written at close and read at the next start.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/engine.h"
#include "core/texture.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::WindowStart;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels of the view's picture in one colour (0xRRGGBB).
int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) & 0xFFFFFFu) == colour ? 1 : 0;
        }
    }
    return count;
}

constexpr QRgb kPlantedGreen = 0x00F000;
constexpr QRgb kOldTreeYellow = 0xF0F000;
constexpr QRgb kHouseRed = 0xF00000;

}  // namespace

class TextureWorkflowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir folder_;  // the textures' folder and the windows' start folder

    QString Sample(const char* name) {
        const QString to = QDir(folder_.path()).filePath(QString::fromLatin1(name));
        QFile::remove(to);
        QFile::copy(QStringLiteral(SYLVORA_SAMPLES_DIR "/") + QString::fromLatin1(name), to);
        return to;
    }
    QString InFolder(const char* name) { return QDir(folder_.path()).filePath(QString::fromLatin1(name)); }
    WindowStart Start() { return WindowStart{folder_.path(), {}}; }

    template <typename T>
    static T* Find(MainWindow& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }

  private slots:
    void init() {
        // Every case starts without settings file, register or annotation files.
        QDir(folder_.path()).removeRecursively();
        QDir().mkpath(folder_.path());
    }

    // Open with the dialog, Build, Save: the file the command line writes, the texts the
    // user sees, and "Save agn" enabled by the build that planted trees.
    void OpenBuildSaveWritesWhatTheCommandLineWrites() {
        const QString texture = Sample("013001010101010Su.bmp");
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* save = Find<QAction>(window, "Saveagn1");
        QVERIFY(!save->isEnabled());
        QCOMPARE(Find<QAction>(window, "Open1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

        dialogs.SetNextFileName(texture);
        Find<QAction>(window, "Open1")->trigger();
        const auto& asked = dialogs.Shown().front();
        QCOMPARE(asked.text, QStringLiteral("Select bmp to open"));
        QCOMPARE(asked.detail, QStringLiteral("bmp files|*.bmp"));
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), QStringLiteral("013001010101010Su.bmp"));
        QVERIFY(Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled());
        QVERIFY2(!save->isEnabled(), "opening does not enable saving");
        const QImage opened = Find<TextureView>(window, "Image1")->Image();
        QCOMPARE(opened.size(), QSize(512, 512));

        Find<QPushButton>(window, "Button1")->click();
        QVERIFY(save->isEnabled());
        const int trees = window.TheEngine().Tile().TreeCount();
        QVERIFY(trees > 0);
        QCOMPARE(Find<QLabel>(window, "Label1")->text(), QStringLiteral("Trees planted  %1").arg(trees));
        QVERIFY(CountColour(Find<TextureView>(window, "Image1")->Image(), kPlantedGreen) > 0);
        QVERIFY(!Find<QWidget>(window, "ProcessPanel")->isVisible());
        // scripts/screenshot.sh takes the README's picture of the window from here.
        if (const QString picture = qEnvironmentVariable("SYLVORA_SCREENSHOT"); !picture.isEmpty()) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.grab().save(picture));
        }

        save->trigger();
        // A folder without a register gets one, as the open said.
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 (QStringList{QStringLiteral("Creating new data record for ") + folder_.path(),
                              QStringLiteral("Agn file saved")}));
        QCOMPARE(ReadAll(InFolder("013001010101010an.agn")),
                 ReadAll(QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/013001010101010an.agn")));
        QVERIFY(QFile::exists(InFolder("SYagn.adt")));
    }

    void BuildWithoutATextureSaysSoAndSavesNothing() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        Find<QPushButton>(window, "Button1")->click();
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message), QStringList{QStringLiteral("not loaded")});
        QVERIFY(!Find<QAction>(window, "Saveagn1")->isEnabled());
    }

    // A tile with an annotation file: its old trees and houses drawn, "Preserve old
    // trees" ticked, its settings in the controls and the captions.
    void OpeningATileWithAnAnnotationFileShowsIt() {
        const QString texture = Sample("013001010101010Su.bmp");
        QFile::copy(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn"),
                    InFolder("013001010101010an.agn"));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(texture);

        QVERIFY(Find<QCheckBox>(window, "Preservetrees")->isChecked());
        QCOMPARE(Find<QLabel>(window, "Label3")->text(), QStringLiteral("Houses 3"));
        QCOMPARE(Find<QLabel>(window, "Label2")->text(), QStringLiteral("( 10 )"));
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("Agn file exists"));
        QCOMPARE(Find<QSlider>(window, "TrackBar3")->value(), 70);
        QCOMPARE(Find<QLabel>(window, "Label5")->text(), QStringLiteral("Density (70%)"));
        QCOMPARE(Find<QSlider>(window, "TrackBar4")->value(), 60);
        QCOMPARE(Find<QComboBox>(window, "ComboBox1")->currentIndex(), 3);
        QCOMPARE(Find<QComboBox>(window, "ComboBox2")->currentIndex(), 5);
        QCOMPARE(Find<QLineEdit>(window, "Edit2")->text(), QStringLiteral("21"));
        QCOMPARE(Find<QSlider>(window, "TrackBar7")->value(), 4);
        QCOMPARE(window.TheEngine().Header().TreeDensity, 70);
        const QImage picture = Find<TextureView>(window, "Image1")->Image();
        QVERIFY(CountColour(picture, kOldTreeYellow) > 0);
        QVERIFY(CountColour(picture, kHouseRed) > 0);
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message).size(), 1);  // the new register
    }

    // A texture that cannot be read is said, and the previous one stays in the view.
    void UnreadableTextureKeepsThePreviousOne() {
        const QString good = Sample("013001010101010Su.bmp");
        const QString shortFile = InFolder("013001010101011Su.bmp");
        QFile out(shortFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ReadAll(good).left(2000));
        out.close();

        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(good);
        const QImage before = Find<TextureView>(window, "Image1")->Image();
        dialogs.ClearShown();
        window.OpenTexture(shortFile);
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 QStringList{QString::fromStdString(sylvora::TooShortMessage(
                     QFileInfo(shortFile).absoluteFilePath().toStdString(), 2000))});
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), QStringLiteral("013001010101010Su.bmp"));
        QCOMPARE(Find<TextureView>(window, "Image1")->Image(), before);
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101010"));
    }

    // What the user set is written at close and comes back at the next start, through
    // the controls' own handlers into the engine.
    void SettingsComeBackAtTheNextStart() {
        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            Find<QSlider>(window, "TrackBar1")->setValue(50);
            Find<QSlider>(window, "TrackBar3")->setValue(40);
            Find<QCheckBox>(window, "CheckBox13")->setChecked(true);
            Find<QCheckBox>(window, "CheckBox4")->setChecked(true);
            Find<QCheckBox>(window, "Preservetrees")->setChecked(false);
            Find<QLineEdit>(window, "Edit1")->setText(QStringLiteral("12"));
            Find<QComboBox>(window, "ComboBox2")->setCurrentIndex(6);
            window.close();
            QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Error).isEmpty());
        }
        QVERIFY(QFile::exists(InFolder("Sylvora.ini")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QCOMPARE(Find<QSlider>(window, "TrackBar1")->value(), 50);
        QCOMPARE(Find<QLabel>(window, "plantinglabel")->text(), QStringLiteral("Planting (dense)"));
        QCOMPARE(Find<QSlider>(window, "TrackBar3")->value(), 40);
        QVERIFY(Find<QCheckBox>(window, "CheckBox13")->isChecked());
        QVERIFY(!Find<QCheckBox>(window, "Preservetrees")->isChecked());
        QCOMPARE(Find<QLineEdit>(window, "Edit1")->text(), QStringLiteral("12"));
        const sylvora::Engine& engine = window.TheEngine();
        QCOMPARE(engine.Planting().Planting, 50);
        QCOMPARE(engine.Planting().Spacing, sylvora::TreeSpacing::Wide);
        QVERIFY(engine.Planting().WideWaterBoundaries);
        QVERIFY(!engine.Planting().PreserveOldTrees);
        QCOMPARE(engine.Header().TreeDensity, 40);
        QCOMPARE(engine.Header().MinHeight1, std::string("12"));
        QCOMPARE(engine.Header().VegType2, 6);
        QVERIFY(dialogs.Shown().empty());
    }

    // A settings file with a junk number: the error is shown, the window still opens
    // with the values read before it.
    void JunkInTheSettingsFileIsShownAndTheWindowOpens() {
        QFile file(InFolder("Sylvora.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Vegetation]\r\nDensity=40\r\nRDensity=lots\r\nPlanting=60\r\n");
        file.close();
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Error).size(), 1);
        QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Error).front().contains(QStringLiteral("RDensity")));
        QCOMPARE(Find<QSlider>(window, "TrackBar3")->value(), 40);
        QCOMPARE(Find<QSlider>(window, "TrackBar1")->value(), 39);  // read no further
    }
};

SYLVORA_GUI_SUITE(TextureWorkflowTest)
#include "texture_workflow_test.moc"
