// The single-texture workflow in the window: File, "&Open bmp", "Build Agn" and File,
// "Save agn" as a user runs them, the annotation file they write (the same bytes as the
// command line's), opening a tile that has an annotation file, a texture that cannot be
// read, and the settings file written at close and read at the next start.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/engine.h"
#include "core/files/settings.h"
#include "core/tile/texture.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::test::Find;
using sylvora::TextureView;
using sylvora::WindowStart;

using sylvora::test::CountColour;
using sylvora::test::ReadAll;

namespace {

constexpr QRgb kPlantedGreen = 0x00F000;
constexpr QRgb kOldTreeYellow = 0xF0F000;
constexpr QRgb kHouseRed = 0xF00000;

}  // namespace

class TextureWorkflowTest : public QObject {
    Q_OBJECT

  private:
    sylvora::test::WindowFolder folder_;  // the textures' folder and the windows' start folder
    QString InFolder(const char* name) const { return folder_.In(name); }
    QString Sample(const char* name) const { return folder_.CopyFrom(SYLVORA_SAMPLES_DIR, name); }
    WindowStart Start() const { return folder_.Start(); }

  private slots:
    void init() {
        // Every case starts without settings file, register or annotation files.
        folder_.Empty();
    }

    // Open with the dialog, Build, Save: the file the command line writes, the texts the
    // user sees, and "Save agn" enabled by the build that planted trees.
    void OpenBuildSaveWritesWhatTheCommandLineWrites() {
        const QString texture = Sample("013001010101010Su.bmp");
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* save = Find<QAction>(window, "Saveagn1");
        QVERIFY(!save->isEnabled());
        QCOMPARE(Find<QAction>(window, "Open1")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

        dialogs.SetNextFileName(texture);
        Find<QAction>(window, "Open1")->trigger();
        const auto& asked = dialogs.Shown().front();
        QCOMPARE(asked.text, QStringLiteral("Select bmp to open"));
        QCOMPARE(asked.detail, QStringLiteral("bmp files|*.bmp"));
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
        QVERIFY2(!Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled(), "no file yet");
        QVERIFY2(!save->isEnabled(), "opening does not enable saving");
        const QImage opened = Find<TextureView>(window, "Image1")->Image();
        QCOMPARE(opened.size(), QSize(512, 512));

        Find<QPushButton>(window, "Button1")->click();
        QVERIFY(save->isEnabled());
        const int trees = window.TheEngine().Tile().TreeCount();
        QVERIFY(trees > 0);
        QCOMPARE(Find<QLabel>(window, "Label1")->text(),
                 QStringLiteral("Trees planted  %1").arg(trees));
        QVERIFY(CountColour(Find<TextureView>(window, "Image1")->Image(), kPlantedGreen) > 0);
        QVERIFY(!Find<QWidget>(window, "ProcessPanel")->isVisible());
        // scripts/screenshot.sh takes the README's picture of the window from here.
        if (const QString picture = qEnvironmentVariable("SYLVORA_SCREENSHOT");
            !picture.isEmpty()) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.grab().save(picture));
        }

        save->trigger();
        QVERIFY(Find<QAction>(window, "Deletecurrentagnfile1")->isEnabled());
        // A folder without a register gets one, as the open said.
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 (QStringList{QStringLiteral("Creating new data record for ") +
                                  sylvora::test::ShownPath(folder_.Path()),
                              QStringLiteral("Agn file saved")}));
        QCOMPARE(ReadAll(InFolder("013001010101010an.agn")),
                 ReadAll(QStringLiteral(SYLVORA_TEST_DATA_DIR "/tiles/013001010101010an.agn")));
        QVERIFY(QFile::exists(InFolder("SYagn.adt")));
        // The status bar tells of the file as it now is.
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("Agn file exists"));
    }

    void BuildWithoutATextureSaysSoAndSavesNothing() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        Find<QPushButton>(window, "Button1")->click();
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 QStringList{QStringLiteral("not loaded")});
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

    // Opening one tile after another: the houses are drawn at the first open whatever
    // state "Preserve old trees" was in, and a tile without an annotation file shows
    // nothing of the one before (captions and status).
    void EachOpenShowsItsOwnTileWhole() {
        const QString plain = Sample("013001010101011Su.bmp");
        const QString withFile = Sample("013001010101010Su.bmp");
        QFile::copy(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn"),
                    InFolder("013001010101010an.agn"));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* preserve = Find<QCheckBox>(window, "Preservetrees");
        window.OpenTexture(plain);
        QVERIFY(!preserve->isChecked());  // no file: unticked
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("No agn file"));

        window.OpenTexture(withFile);
        QVERIFY(preserve->isChecked());
        const QImage picture = Find<TextureView>(window, "Image1")->Image();
        QVERIFY(CountColour(picture, kHouseRed) > 0);
        QVERIFY(CountColour(picture, kOldTreeYellow) > 0);
        QCOMPARE(Find<QLabel>(window, "Label2")->text(), QStringLiteral("( 10 )"));

        // Unticking and ticking the box again keeps the houses too.
        preserve->setChecked(false);
        QVERIFY(CountColour(Find<TextureView>(window, "Image1")->Image(), kHouseRed) > 0);
        QCOMPARE(CountColour(Find<TextureView>(window, "Image1")->Image(), kOldTreeYellow), 0);
        preserve->setChecked(true);

        window.OpenTexture(plain);
        QCOMPARE(Find<QLabel>(window, "Label2")->text(), QStringLiteral("( 0 )"));
        QCOMPARE(Find<QLabel>(window, "Label3")->text(), QStringLiteral("Houses 0"));
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("No agn file"));
        QCOMPARE(CountColour(Find<TextureView>(window, "Image1")->Image(), kHouseRed), 0);
    }

    // A tile whose annotation file cannot be read: the error is shown, the texture is
    // current and shown, the status says the file is unreadable, and Save asks first,
    // naming the file; its default No keeps the file, Yes replaces it.
    void AnUnreadableAnnotationFileIsReplacedOnlyWhenTheUserSaysSo() {
        const QString texture = Sample("013001010101010Su.bmp");
        const QString agn = InFolder("013001010101010an.agn");
        const QByteArray cut =
            ReadAll(QStringLiteral(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn")).left(100);
        {
            QFile file(agn);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(cut);
        }
        QImage plainPicture;
        {
            // The same texture in a folder without the file, for its picture.
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            window.OpenTexture(Sample("013001010101011Su.bmp"));
            const QString plain = InFolder("plain");
            QDir().mkpath(plain);
            QFile::copy(texture, QDir(plain).filePath(QStringLiteral("013001010101010Su.bmp")));
            window.OpenTexture(QDir(plain).filePath(QStringLiteral("013001010101010Su.bmp")));
            plainPicture = Find<TextureView>(window, "Image1")->Image();
        }
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        window.OpenTexture(Sample("013001010101011Su.bmp"));
        dialogs.ClearShown();
        window.OpenTexture(texture);
        const QStringList errors = dialogs.Texts(ScriptedDialogs::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(sylvora::test::ShownPath(agn)),
                 qPrintable(errors.front()));
        QCOMPARE(window.TheEngine().Tile().AutoTex.TileDigits, std::string("013001010101010"));
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
        QCOMPARE(Find<TextureView>(window, "Image1")->Image(), plainPicture);
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("Agn file unreadable"));
        QCOMPARE(Find<QLabel>(window, "Label3")->text(), QStringLiteral("Houses 0"));

        Find<QPushButton>(window, "Button1")->click();
        auto* save = Find<QAction>(window, "Saveagn1");
        QVERIFY(save->isEnabled());
        dialogs.ClearShown();
        save->trigger();  // no answer queued: the default, No
        QCOMPARE(dialogs.Shown().size(), size_t{1});
        const auto& asked = dialogs.Shown().front();
        QVERIFY(asked.kind == ScriptedDialogs::Kind::Question);
        QVERIFY(asked.question == sylvora::Dialogs::QuestionKind::Warning);  // default No
        QVERIFY2(asked.text.contains(sylvora::test::ShownPath(agn)), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("cannot be kept")), qPrintable(asked.text));
        QCOMPARE(ReadAll(agn), cut);

        dialogs.ClearShown();
        dialogs.SetNextAnswer(true);
        save->trigger();
        QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Message)
                    .contains(QStringLiteral("Agn file saved")));
        QVERIFY(ReadAll(agn) != cut);
        QCOMPARE(Find<QLabel>(window, "SizePanel")->text(), QStringLiteral("Agn file exists"));
        dialogs.ClearShown();
        save->trigger();  // its own file now: no question
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Question).size(), 0);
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
                     sylvora::test::ShownPath(shortFile).toStdString(), 2000))});
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(),
                 QStringLiteral("013001010101010Su.bmp"));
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

    // A settings file with a junk number: the error names the key, the value and the
    // value used instead; every other key is read, and the file written at close keeps
    // every value the user had.
    void JunkInTheSettingsFileCostsThatKeyAlone() {
        sylvora::Settings user;
        user.RDensity = 30;
        user.Planting = 60;
        user.Veg1 = 3;
        user.Veg2 = 5;
        user.Min1 = "12";
        user.WideMargins = true;
        user.WideTrees = true;
        user.Preview = true;
        user.Sound = true;
        user.Preserve = false;
        user.Folder = folder_.Path().toStdString();
        const std::vector<uint8_t> bytes = sylvora::FormatSettings(user, "/cwd", "x");
        std::string text(bytes.begin(), bytes.end());
        text.replace(text.find("Density=100"), 11, "Density=abc");
        QFile file(InFolder("Sylvora.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        {
            ScriptedDialogs dialogs;
            MainWindow window(dialogs, Start());
            QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Error),
                     QStringList{sylvora::test::ShownPath(InFolder("Sylvora.ini")) +
                                 QStringLiteral(": the value \"abc\" of \"Density\" is not a "
                                                "whole number; 100 is used instead")});
            QCOMPARE(Find<QSlider>(window, "TrackBar3")->value(), 100);
            QCOMPARE(Find<QSlider>(window, "TrackBar4")->value(), 30);
            QCOMPARE(Find<QSlider>(window, "TrackBar1")->value(), 60);
            QCOMPARE(Find<QComboBox>(window, "ComboBox1")->currentIndex(), 3);
            QCOMPARE(Find<QComboBox>(window, "ComboBox2")->currentIndex(), 5);
            QCOMPARE(Find<QLineEdit>(window, "Edit1")->text(), QStringLiteral("12"));
            QVERIFY(Find<QCheckBox>(window, "CheckBox4")->isChecked());
            QVERIFY(Find<QCheckBox>(window, "CheckBox13")->isChecked());
            QVERIFY(Find<QCheckBox>(window, "CheckBox1")->isChecked());
            QVERIFY(Find<QCheckBox>(window, "CheckBox11")->isChecked());
            QVERIFY(!Find<QCheckBox>(window, "Preservetrees")->isChecked());
            window.close();
        }
        const sylvora::SettingsLoad load =
            sylvora::LoadSettingsFile(InFolder("Sylvora.ini").toStdString());
        QVERIFY(!load.Error);
        sylvora::Settings expected = user;
        expected.Density = 100;
        QVERIFY(load.Values == expected);
    }
};

SYLVORA_GUI_SUITE(TextureWorkflowTest)
#include "texture_workflow_test.moc"
