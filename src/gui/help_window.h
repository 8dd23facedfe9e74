// The guide inside the program: Help, "Help contents" (F1).
//
// The guide is the set of Markdown pages of docs/, shipped beside the program (the
// build and both installers put them in a folder of their own, GuideFolder()). The
// help window reads them from there, offline, and follows links between them; a link
// that leaves the guide (a web address) goes to the system's browser. Where the guide
// is missing, the window says where it looked. Back, Forward and "Contents" move
// through the pages as in any help viewer.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTextBrowser;

namespace sylvora {

// The guide's start page.
inline constexpr const char* kGuideStartPage = "guide.md";

// The folders, relative to the program's own, where a build or an installation keeps
// the guide: share/sylvora/help beside bin (Linux, and every build tree), help beside
// bin (the Windows installation).
QStringList GuideFolderCandidates();
// The first candidate that holds the start page, or an empty text.
QString GuideFolder();

class HelpWindow : public QMainWindow {
    Q_OBJECT

  public:
    // A window on the guide in guideFolder; an empty folder (no guide found) shows
    // where the guide was looked for.
    explicit HelpWindow(const QString& guideFolder, QWidget* parent = nullptr);

    QTextBrowser& Browser() { return *browser_; }
    // The page shown, a local file of the guide.
    QUrl Page() const;

  public slots:
    // The start page, also "Contents".
    void ShowContents();

  private:
    void ShowMissingGuide();

    QString folder_;
    QTextBrowser* browser_ = nullptr;
};

}  // namespace sylvora
