// Help, "Help contents" (F1) and "About": the guide shipped with the program opens in
// the help window, every page of it shows as a page (not as Markdown source) with
// every link and picture in place; a missing guide is said; About names the version,
// the licence and the third-party notices.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "gui/about_box.h"
#include "gui/about_texts.h"
#include "gui/dialogs.h"
#include "gui/help_window.h"
#include "gui/main_window.h"
#include "gui_suite.h"

using sylvora::AboutBox;
using sylvora::HelpWindow;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;

namespace {

// The links and pictures a shown page points to that are files of the guide (web
// addresses and anchors inside the page aside), as the browser resolves them.
QStringList LocalTargets(QTextBrowser& browser) {
    // Walks every block of the shown document and every fragment in it: a picture fragment gives
    // its image name, any other fragment gives its link target, and fragments with neither are
    // skipped.
    QStringList targets;
    const QUrl page = browser.source();
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString target =
                format.isImageFormat() ? format.toImageFormat().name() : format.anchorHref();
            if (target.isEmpty()) {
                continue;
            }
            // Relative targets are resolved against the page's own address, so a picture
            // "img/a.png" on a page in folder /g/ becomes the file /g/img/a.png; web addresses are
            // not local files and are left out below.
            const QUrl url = page.resolved(QUrl(target));
            if (url.isLocalFile()) {
                targets.append(url.toLocalFile());
            }
        }
    }
    return targets;
}

}  // namespace

// Each slot builds its own windows and dialogs, so no test depends on another's order; the suite
// is registered at the end of the file and run by gui_tests.
class HelpAboutTest : public QObject {
    Q_OBJECT

  private slots:
    void F1OpensTheGuide() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The key goes to a shown, exposed window so that its F1 shortcut can fire; the help
        // window is then looked up among its children by object name.
        QTest::keyClick(&window, Qt::Key_F1);
        auto* help = window.findChild<HelpWindow*>(QStringLiteral("HelpWindow"));
        QVERIFY(help != nullptr);
        QVERIFY(help->isVisible());
        QCOMPARE(QFileInfo(help->Page().toLocalFile()).fileName(), QStringLiteral("guide.md"));
        QVERIFY(help->Browser().toPlainText().startsWith(QStringLiteral("Sylvora guide")));
        // Again: the same window, not a second one.
        window.findChild<QAction*>(QStringLiteral("Helpcontents1"))->trigger();
        QCOMPARE(window.findChildren<HelpWindow*>().size(), 1);
        // No dialog at all: a found guide opens without any message.
        QVERIFY(dialogs.Shown().empty());
    }

    // One row per Markdown file in the guide folder, named after the file; a failed check here
    // stops the whole test function before any row runs.
    void EveryPageOfTheGuideShowsWithItsLinks_data() {
        QTest::addColumn<QString>("page");
        const QString folder = sylvora::GuideFolder();
        QVERIFY2(!folder.isEmpty(), "the build put no guide beside the program");
        const QStringList pages = QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files);
        QVERIFY(pages.contains(QStringLiteral("guide.md")));
        for (const QString& page : pages) {
            QTest::newRow(qPrintable(page)) << QDir(folder).filePath(page);
        }
    }
    void EveryPageOfTheGuideShowsWithItsLinks() {
        QFETCH(QString, page);
        HelpWindow help(sylvora::GuideFolder());
        // As a click on a link shows it: the type follows from the file's name.
        help.Browser().setSource(QUrl::fromLocalFile(page));
        const QString text = help.Browser().toPlainText();
        // A page left unrendered would start with a Markdown heading sign, so a leading '#' means
        // the source was shown.
        QVERIFY2(!text.isEmpty() && !text.startsWith(QLatin1Char('#')),
                 "shown as Markdown source, or empty");
        // Every linked page and picture must be an existing file, so a broken link fails with its
        // path in the message.
        for (const QString& target : LocalTargets(help.Browser())) {
            QVERIFY2(QFileInfo(target).isFile(), qPrintable(target + " is not in the guide"));
        }
    }

    void MissingGuideSaysWhereItWasLookedFor() {
        // Braces, not parentheses: "help(QString())" would declare a function instead of a window.
        // An empty folder stands for a guide that was not found.
        HelpWindow help{QString()};
        const QString text = help.Browser().toPlainText();
        QVERIFY(text.contains(QStringLiteral("The guide is not installed")));
        for (const QString& folder : sylvora::GuideFolderCandidates()) {
            // Each folder that was searched must appear with the platform's separators, for
            // example with backslashes on Windows.
            QVERIFY2(text.contains(QDir::toNativeSeparators(folder)), qPrintable(folder));
        }
    }

    // Each row is one string that the About text must contain; the row's name tells which notice
    // is missing.
    void AboutNamesVersionLicenceAndNotices_data() {
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "Sylvora";
        QTest::newRow("version") << QString::fromLatin1(sylvora::about::kVersion);
        QTest::newRow("build") << QString::fromLatin1(sylvora::about::kBuild);
        QTest::newRow("Qt's version") << QString::fromLatin1(qVersion());
        QTest::newRow("licence") << "MIT licence";
        QTest::newRow("licence text") << "Permission is hereby granted, free of charge";
        QTest::newRow("Qt") << "Lesser General Public License";
#ifdef QT_STATIC
        // Only a build with a static Qt has to offer relinking, so this row exists only there.
        QTest::newRow("relinking") << "You may relink Sylvora with a Qt of your own";
#endif
        QTest::newRow("stb") << "stb_image_write";
        QTest::newRow("CLI11") << "CLI11";
        QTest::newRow("nlohmann-json") << "nlohmann/json";
        QTest::newRow("libosmium") << "libosmium";
        QTest::newRow("Boost") << "Boost Software License";
        QTest::newRow("zlib") << "zlib licence";
        QTest::newRow("Expat") << "Expat, MIT";
        QTest::newRow("MinGW-w64") << "MinGW-w64";
        QTest::newRow("GCC") << "GCC Runtime Library Exception";
    }
    void AboutNamesVersionLicenceAndNotices() {
        QFETCH(QString, expected);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        // The main window is never shown here; the About box must still become visible on its own.
        window.findChild<QAction*>(QStringLiteral("About1"))->trigger();
        auto* about = window.findChild<AboutBox*>(QStringLiteral("AboutBox"));
        QVERIFY(about != nullptr);
        QVERIFY(about->isVisible());
        const auto* text = about->findChild<QTextBrowser*>(QStringLiteral("AboutText"));
        QVERIFY(text != nullptr);
        QVERIFY2(text->toPlainText().contains(expected), qPrintable(expected));
    }
};

// The registration runs during static initialisation, before main walks the list of suites.
SYLVORA_GUI_SUITE(HelpAboutTest)
#include "help_about_test.moc"
