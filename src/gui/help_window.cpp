/*
 * Builds the help window on a QTextBrowser that reads the guide's Markdown start page from a
 * folder found next to the program. When no folder holds the guide, the window lists the places it
 * searched. GuideFolderCandidates resolves fixed relative paths against the program's folder, and
 * GuideFolder picks the first one that holds the start page. The constructor wires a toolbar whose
 * Back and Forward actions follow the browser's history, then shows the start page.
 * ShowMissingGuide reuses the same candidate list, so the notice names exactly the folders that
 * were searched.
 */
#include "gui/help_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QTextBrowser>
#include <QToolBar>

namespace sylvora {

namespace {

constexpr const char* kHelpTitle = "Sylvora help";
constexpr const char* kBackCaption = "Back";
constexpr const char* kForwardCaption = "Forward";
constexpr const char* kContentsCaption = "Contents";
// %1 takes the start page's file name and %2 the HTML list of searched folders; both are filled in
// a single arg call.
constexpr const char* kGuideMissing =
    "<h2>The guide is not installed</h2><p>Sylvora looked for its guide (%1) in:</p>%2"
    "<p>Reinstalling the program puts it back.</p>";

// Large enough for the guide's tables and its pictures of the window at their size.
constexpr int kHelpWidth = 820;
constexpr int kHelpHeight = 640;

// Order matters: GuideFolder returns the first folder that holds the start page, so the share
// layout wins when both exist.
const char* const kGuideFolders[] = {"../share/sylvora/help", "../help"};

}  // namespace

QStringList GuideFolderCandidates() {
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList folders;
    for (const char* relative : kGuideFolders) {
        // cleanPath folds the "..". For example, a program in /opt/x/bin gives
        // /opt/x/share/sylvora/help, which also reads plainly in the missing-guide notice.
        folders.append(QDir::cleanPath(program.filePath(QString::fromLatin1(relative))));
    }
    return folders;
}

QString GuideFolder() {
    for (const QString& folder : GuideFolderCandidates()) {
        // A folder counts only when the start page is a file inside it, so an existing but empty
        // help folder is skipped.
        if (QFileInfo(QDir(folder).filePath(QString::fromLatin1(kGuideStartPage))).isFile()) {
            return folder;
        }
    }
    // Empty when no candidate qualifies; HelpWindow takes an empty folder to mean that no guide
    // was found.
    return {};
}

HelpWindow::HelpWindow(const QString& guideFolder, QWidget* parent)
    : QMainWindow(parent), folder_(guideFolder) {
    setObjectName(QStringLiteral("HelpWindow"));
    // A window of its own, which stays above the main window (that may stay on top).
    setWindowFlag(Qt::Window);
    setWindowTitle(QString::fromLatin1(kHelpTitle));
    resize(kHelpWidth, kHelpHeight);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);
    setCentralWidget(browser_);

    auto* bar = addToolBar(QString::fromLatin1(kHelpTitle));
    bar->setMovable(false);
    auto* back =
        bar->addAction(QString::fromLatin1(kBackCaption), browser_, &QTextBrowser::backward);
    back->setShortcut(QKeySequence::Back);
    // Starts disabled; the backwardAvailable connection then keeps it in step with the browser's
    // history, and Forward is handled the same way.
    back->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    auto* forward =
        bar->addAction(QString::fromLatin1(kForwardCaption), browser_, &QTextBrowser::forward);
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    bar->addAction(QString::fromLatin1(kContentsCaption), this, &HelpWindow::ShowContents);

    // Escape closes the window, as it does a dialog.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    ShowContents();
}

QUrl HelpWindow::Page() const {
    return browser_->source();
}

void HelpWindow::ShowContents() {
    if (folder_.isEmpty()) {
        ShowMissingGuide();
        return;
    }
    // MarkdownResource makes the browser parse the page as Markdown; a link relative to this file
    // then resolves inside the guide folder.
    browser_->setSource(
        QUrl::fromLocalFile(QDir(folder_).filePath(QString::fromLatin1(kGuideStartPage))),
        QTextDocument::MarkdownResource);
}

void HelpWindow::ShowMissingGuide() {
    QString places;
    for (const QString& folder : GuideFolderCandidates()) {
        places += QStringLiteral("<p><tt>%1</tt></p>")
                      .arg(QDir::toNativeSeparators(folder).toHtmlEscaped());
    }
    browser_->setHtml(
        QString::fromLatin1(kGuideMissing).arg(QString::fromLatin1(kGuideStartPage), places));
}

}  // namespace sylvora
