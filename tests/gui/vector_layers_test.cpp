// The vector layers in the window: File, "Vector layers..." and its dialog (files added
// and removed through the window's dialogs), the outlines over the texture, a hand tree
// on the runway refused by name in the status bar, the settings kept, and a bad file
// reported with nothing changed.
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/files/settings.h"
#include "core/tile/blocked_layer.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/texture_view.h"
#include "gui/vector_layers_dialog.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TextureView;
using sylvora::VectorLayersDialog;
using sylvora::WindowStart;

namespace {

constexpr const char* kWood = "013001010101020Su.bmp";

QString VectorFixture(const char* name) {
    return QStringLiteral(SYLVORA_TEST_DATA_DIR "/vector/") + QString::fromLatin1(name);
}

class VectorLayersTest : public QObject {
    Q_OBJECT

  private:
    sylvora::test::WindowFolder folder_;  // the textures' folder and the windows' start folder
    QString InFolder(const char* name) const { return folder_.In(name); }
    QString Sample(const char* name) const { return folder_.CopyFrom(SYLVORA_SAMPLES_DIR, name); }
    WindowStart Start() const { return folder_.Start(); }

  private slots:
    void init() {
        folder_.Empty();
    }

    // The dialog adds what the file dialog answers (once), removes the selected file,
    // chooses a rules file and goes back to the built-in rules.
    void TheDialogListsFilesAndTheRules() {
        ScriptedDialogs dialogs;
        VectorLayersDialog dialog(dialogs, {VectorFixture("sample-area.osm")}, QString(), true,
                                  nullptr, folder_.Path());
        dialogs.SetNextFileName(VectorFixture("sample-area.geojson"));
        dialog.AddFile();
        dialogs.SetNextFileName(VectorFixture("sample-area.geojson"));
        dialog.AddFile();  // already listed
        dialog.AddFile();  // cancelled
        QCOMPARE(dialog.Files(), QStringList({VectorFixture("sample-area.osm"),
                                              VectorFixture("sample-area.geojson")}));
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("VectorFileList"));
        list->setCurrentRow(0);
        dialog.RemoveSelected();
        QCOMPARE(dialog.Files(), QStringList({VectorFixture("sample-area.geojson")}));
        dialogs.SetNextFileName(InFolder("my.rules"));
        dialog.ChooseRules();
        QCOMPARE(dialog.RulesFile(), InFolder("my.rules"));
        dialog.UseBuiltInRules();
        QCOMPARE(dialog.RulesFile(), QString());
        QVERIFY(dialog.ShowOutlines());
    }

    // Layers taken from the File menu's dialog: the outlines over the open tile, a hand
    // tree on the runway refused by name, the files kept in the settings written at
    // close and read by the next window.
    void LayersOutlinesAndARefusalByName() {
        ScriptedDialogs dialogs;
        {
            MainWindow window(dialogs, Start());
            window.OpenTexture(Sample(kWood));
            // The menu item opens the dialog; it is answered with a file added and OK.
            auto* item = window.findChild<QAction*>(QStringLiteral("VectorLayers1"));
            QVERIFY(item != nullptr);
            dialogs.SetNextFileName(VectorFixture("sample-area.osm"));
            QTimer::singleShot(0, [&] {
                auto* dialog = window.findChild<VectorLayersDialog*>();
                QVERIFY(dialog != nullptr);
                dialog->AddFile();
                dialog->accept();
            });
            item->trigger();
            QVERIFY(window.VectorLayers() != nullptr);
            const auto& outlines = window.TextureDisplay().Outlines();
            QCOMPARE(static_cast<int>(outlines.size()), 4);  // runway, road, lake and island
            window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();  // Build Agn
            window.findChild<QPushButton*>(QStringLiteral("PlanterBtn"))->click();
            auto& view = window.TextureDisplay();
            const QPoint runway((100 * view.width() + view.width() - 1) / 256,
                                (99 * view.height() + view.height() - 1) / 256);
            QCOMPARE(view.TexelAt(runway), QPoint(100, 99));
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, runway);
            QCOMPARE(window.statusBar()->currentMessage(),
                     QStringLiteral("Not planted: runway 09/27 (way 123)"));
            QVERIFY(window.TheEngine().Tile().Blocked.AnyVector);
            window.close();
        }
        const sylvora::SettingsLoad load =
            sylvora::LoadSettingsFile(InFolder("Sylvora.ini").toStdString());
        QCOMPARE(load.Values.VectorFiles.size(), std::size_t{1});
        MainWindow again(dialogs, Start());
        QVERIFY(again.VectorLayers() != nullptr);
        again.OpenTexture(InFolder(kWood));
        QCOMPARE(static_cast<int>(again.TextureDisplay().Outlines().size()), 4);
        // Taken away: no layer, no outlines, and nothing stored.
        QVERIFY(again.ApplyVectorLayers({}, QString(), true));
        QVERIFY(again.VectorLayers() == nullptr);
        QVERIFY(again.TextureDisplay().Outlines().empty());
        QVERIFY(again.StoredFolders().VectorFiles.empty());
    }

    // A file that cannot be read is reported; the layers stay as they were.
    void ABadFileIsReportedAndChangesNothing() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        QVERIFY(window.ApplyVectorLayers({VectorFixture("sample-area.geojson")}, QString(), true));
        const auto before = window.VectorLayers();
        QFile bad(InFolder("bad.rules"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("highway=primary free ten\n");
        bad.close();
        QVERIFY(!window.ApplyVectorLayers({VectorFixture("sample-area.osm")}, InFolder("bad.rules"),
                                          true));
        QVERIFY(window.VectorLayers() == before);
        const QStringList errors = dialogs.Texts(ScriptedDialogs::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("bad.rules:1: a distance")),
                 qPrintable(errors[0]));
        QVERIFY(!window.ApplyVectorLayers({InFolder("missing.osm.pbf")}, QString(), true));
        QVERIFY(window.VectorLayers() == before);
        QCOMPARE(window.StoredFolders().VectorFiles.size(), std::size_t{1});
    }
};

}  // namespace

SYLVORA_GUI_SUITE(VectorLayersTest)

#include "vector_layers_test.moc"
