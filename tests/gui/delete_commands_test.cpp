// File, "Delete all agn files in folder" and "Delete current agn file": their dialog,
// their confirmations word for word, what they delete through the register, their
// messages, and a listed file that cannot be deleted.
#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include "core/engine.h"
#include "core/files/tile_register.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::WindowStart;
using sylvora::test::Find;

namespace {

const QStringList kTiles{QStringLiteral("013001010101000"), QStringLiteral("013001010101010"),
                         QStringLiteral("013001010101011")};

const QString kConfirmAll = QStringLiteral(
    "This will delete all files created by Sylvora\r"
    "in this folder.   Note that any file originally\r"
    "created with Sylvora that has subsequently\r"
    "been edited by any other means will also be\r"
    "deleted.\r"
    "\r"
    "Continue with action?");

}  // namespace

class DeleteCommandsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString tiles_;

    QString Path(const QString& name) const { return QDir(scratch_->path()).filePath(name); }
    QString InTiles(const QString& name) const { return QDir(tiles_).filePath(name); }
    QString Agn(const QString& tile) const { return InTiles(tile + QStringLiteral("an.agn")); }
    WindowStart Start() const { return WindowStart{Path(QStringLiteral("start")), {}}; }

    // The three tiles annotated and registered, as any front end writes them.
    void AnnotateTiles() {
        sylvora::Engine engine;
        sylvora::NullMessages quiet;
        sylvora::NullProgress progress;
        sylvora::PreviewSink preview;
        for (const QString& tile : kTiles) {
            engine.Open(InTiles(tile + QStringLiteral("Su.bmp")).toStdString(), quiet, progress);
            engine.Build(progress, quiet, preview);
            QVERIFY(engine.Save(quiet));
        }
        engine.Close();
    }

    void OpenInWindow(MainWindow& window, const QString& tile) {
        window.OpenTexture(InTiles(tile + QStringLiteral("Su.bmp")));
    }

  private slots:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Path(QStringLiteral("start")));
        tiles_ = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
        AnnotateTiles();
    }
    void cleanup() { scratch_.reset(); }

    // The register dialog, the seven-line question, then the listed files and the
    // register go; a file removed by hand is said once; the count ends it.
    void DeleteAllDeletesWhatTheRegisterLists() {
        QFile::remove(Agn(kTiles[1]));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenInWindow(window, kTiles[0]);
        dialogs.ClearShown();
        dialogs.SetNextFileName(InTiles(QStringLiteral("SYagn.adt")));
        dialogs.SetNextAnswer(true);
        Find<QAction>(window, "DeleteFiles1")->trigger();

        const auto& shown = dialogs.Shown();
        QCOMPARE(shown.size(), std::size_t{4});
        QCOMPARE(shown[0].kind, ScriptedDialogs::Kind::OpenFile);
        QCOMPARE(shown[0].text, QStringLiteral("Delete all agn files in folder"));
        QCOMPARE(shown[0].detail, QStringLiteral("Sylvora datafile|*.adt"));
        QCOMPARE(shown[0].fileName, sylvora::test::ShownPath(InTiles(QStringLiteral("SYagn.adt"))));
        QCOMPARE(shown[1].kind, ScriptedDialogs::Kind::Question);
        QCOMPARE(shown[1].text, kConfirmAll);
        QCOMPARE(shown[1].question, sylvora::Dialogs::QuestionKind::Information);
        QCOMPARE(
            dialogs.Texts(ScriptedDialogs::Kind::Message),
            (QStringList{QStringLiteral("file doesnt exist"), QStringLiteral("2 files deleted")}));
        QVERIFY(sylvora::test::FilesLike(tiles_, QStringLiteral("*.agn")).isEmpty());
        QVERIFY(!QFile::exists(InTiles(QStringLiteral("SYagn.adt"))));
    }

    // A cancelled dialog or a "No" deletes nothing.
    void DeleteAllStopsWithoutConsent_data() {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<int>("questions");
        QTest::newRow("dialog cancelled") << false << 0;
        QTest::newRow("answered No") << true << 1;
    }
    void DeleteAllStopsWithoutConsent() {
        QFETCH(bool, choose);
        QFETCH(int, questions);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenInWindow(window, kTiles[0]);
        if (choose) {
            dialogs.SetNextFileName(InTiles(QStringLiteral("SYagn.adt")));
            dialogs.SetNextAnswer(false);
        }
        Find<QAction>(window, "DeleteFiles1")->trigger();
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Question).size(), questions);
        QCOMPARE(sylvora::test::FilesLike(tiles_, QStringLiteral("*an.agn")).size(), 3);
        QVERIFY(QFile::exists(InTiles(QStringLiteral("SYagn.adt"))));
    }

    // A listed file that cannot be deleted is named and stays listed; the others go.
    void AFileThatCannotBeDeletedIsNamedAndStaysListed() {
        const QString blocked = Agn(kTiles[2]);
        QFile::remove(blocked);
        QVERIFY(QDir().mkpath(blocked));  // a folder in the file's place
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        OpenInWindow(window, kTiles[0]);
        dialogs.ClearShown();
        dialogs.SetNextFileName(InTiles(QStringLiteral("SYagn.adt")));
        dialogs.SetNextAnswer(true);
        Find<QAction>(window, "DeleteFiles1")->trigger();
        const QStringList messages = dialogs.Texts(ScriptedDialogs::Kind::Message);
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[0].startsWith(QStringLiteral("Cannot delete ") +
                                        sylvora::test::ShownPath(blocked)),
                 qPrintable(messages[0]));
        QCOMPARE(messages[1], QStringLiteral("2 files deleted"));
        // The register now lists that tile alone.
        const QByteArray adt = sylvora::test::ReadAll(InTiles(QStringLiteral("SYagn.adt")));
        QCOMPARE(adt.size(), 16);
        QCOMPARE(adt.mid(4, 4), QByteArray("\x01\x00\x00\x00", 4));
    }

    // "Delete current agn file": asks in two lines, deletes the open tile's file and
    // leaves it listed, so that a later "Delete all" says it is gone.
    void DeleteCurrentDeletesTheOpenTilesFile() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        auto* item = Find<QAction>(window, "Deletecurrentagnfile1");
        QVERIFY(!item->isEnabled());
        OpenInWindow(window, kTiles[1]);
        QVERIFY(item->isEnabled());
        dialogs.ClearShown();

        item->trigger();  // answered No
        const QString question =
            QStringLiteral("This will delete file 013001010101010an.agn\r\rContinue with action?");
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Question), QStringList{question});
        QCOMPARE(dialogs.Shown().front().question, sylvora::Dialogs::QuestionKind::Confirmation);
        QVERIFY(QFile::exists(Agn(kTiles[1])));

        dialogs.SetNextAnswer(true);
        item->trigger();
        QVERIFY(!QFile::exists(Agn(kTiles[1])));
        QVERIFY(dialogs.Texts(ScriptedDialogs::Kind::Message).isEmpty());

        // Nothing left to delete: no question at all.
        dialogs.ClearShown();
        item->trigger();
        QVERIFY(dialogs.Shown().empty());

        dialogs.SetNextFileName(InTiles(QStringLiteral("SYagn.adt")));
        dialogs.SetNextAnswer(true);
        Find<QAction>(window, "DeleteFiles1")->trigger();
        QCOMPARE(
            dialogs.Texts(ScriptedDialogs::Kind::Message),
            (QStringList{QStringLiteral("file doesnt exist"), QStringLiteral("2 files deleted")}));
    }
};

SYLVORA_GUI_SUITE(DeleteCommandsTest)
#include "delete_commands_test.moc"
