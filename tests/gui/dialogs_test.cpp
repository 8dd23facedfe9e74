// The file filter conversion and the scripted dialogs that the other GUI tests answer
// through.
#include <QTest>

#include "gui/dialogs.h"
#include "gui_suite.h"

using sylvora::Dialogs;
using sylvora::FileRequest;
using sylvora::ScriptedDialogs;

// Two checks that need no fixture: how file filter text is turned into Qt's form, and how
// ScriptedDialogs answers from its queues and keeps a record of what was shown.
class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row pairs filter text made of "description|pattern" pairs with the Qt filter expected
    // for it.
    void ConvertsFilterPairs_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        QTest::newRow("one pair") << "bmp files|*.bmp"
                                  << "bmp files (*.bmp)";
        QTest::newRow("two pairs") << "Sylvora datafile|*.adt|All files|*"
                                   << "Sylvora datafile (*.adt);;All files (*)";
        QTest::newRow("empty") << ""
                               << "";
        // A trailing description with no pattern after it is dropped, as the "odd" row shows.
        QTest::newRow("description without pattern") << "bmp files|*.bmp|odd"
                                                     << "bmp files (*.bmp)";
    }
    void ConvertsFilterPairs() {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        // The comparison is exact, so the " (" before each pattern and the ";;" between pairs must
        // match.
        QCOMPARE(sylvora::QtFileFilter(filter), qt);
    }

    // Queued replies are used in order; with none left a question is answered No, a
    // save question Cancel and a dialog is cancelled. Everything is recorded in order.
    void AnswersFromItsQueuesAndRecords() {
        ScriptedDialogs dialogs;
        // One reply is queued for each kind of dialog, so the second call of each kind finds its
        // queue empty and falls back.
        dialogs.SetNextAnswer(true);
        dialogs.SetNextSaveChoice(Dialogs::SaveChoice::Discard);
        dialogs.SetNextFileName(QStringLiteral("/tiles/021013210321021Su.bmp"));
        dialogs.SetNextFolder(QStringLiteral("/tiles"));

        QVERIFY(dialogs.Confirm(QStringLiteral("Delete?"), Dialogs::QuestionKind::Information));
        QVERIFY(!dialogs.Confirm(QStringLiteral("Again?")));
        const FileRequest open{
            QStringLiteral("Select bmp to open"), QStringLiteral("bmp files|*.bmp"), {}, {}, {}, {}};
        QCOMPARE(dialogs.OpenFileName(open), QStringLiteral("/tiles/021013210321021Su.bmp"));
        // The queued name was used by the first open, so this open is treated as cancelled and
        // returns an empty QString.
        QCOMPARE(dialogs.OpenFileName(open), QString());
        QCOMPARE(dialogs.FolderName(QStringLiteral("Pick"), QStringLiteral("/start")),
                 QStringLiteral("/tiles"));
        QCOMPARE(dialogs.FolderName(QStringLiteral("Pick"), QString()), QString());
        dialogs.ShowMessage(QStringLiteral("Agn file saved"));
        dialogs.ShowError(QStringLiteral("cannot write"));
        QCOMPARE(dialogs.AskToSave(QStringLiteral("Save the changes?")),
                 Dialogs::SaveChoice::Discard);
        // No save choice is left in the queue, so this one answers Cancel.
        QCOMPARE(dialogs.AskToSave(QStringLiteral("Save them now?")), Dialogs::SaveChoice::Cancel);

        // There are ten records in call order: two questions, two opens, two folder picks, one
        // message, one error and two save questions. Index 2 is the first open and index 4 is the
        // first folder pick, whose detail holds the start folder.
        QCOMPARE(dialogs.Shown().size(), 10u);
        QCOMPARE(dialogs.Shown()[0].question, Dialogs::QuestionKind::Information);
        QCOMPARE(dialogs.Shown()[2].detail, QStringLiteral("bmp files|*.bmp"));
        QCOMPARE(dialogs.Shown()[4].detail, QStringLiteral("/start"));
        // Texts keeps only the records of the given kind, in the order they were shown.
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Question),
                 (QStringList{QStringLiteral("Delete?"), QStringLiteral("Again?")}));
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 QStringList{QStringLiteral("Agn file saved")});
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Error),
                 QStringList{QStringLiteral("cannot write")});
        QCOMPARE(
            dialogs.Texts(ScriptedDialogs::Kind::SaveQuestion),
            (QStringList{QStringLiteral("Save the changes?"), QStringLiteral("Save them now?")}));
    }
};

SYLVORA_GUI_SUITE(DialogsTest)

#include "dialogs_test.moc"
