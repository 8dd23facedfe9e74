// The window's Help menu: "Help contents" (F1) opens the guide, "About" says which
// program this is. Each opens a window of its own, made once and shown again.
#include <QAction>

#include "gui/about_box.h"
#include "gui/help_window.h"
#include "gui/main_window.h"
#include "ui_main_window.h"

namespace sylvora {

void MainWindow::ConnectHelpCommands() {
    connect(ui_->Helpcontents1, &QAction::triggered, this, &MainWindow::ShowHelp);
    connect(ui_->About1, &QAction::triggered, this, &MainWindow::ShowAbout);
}

void MainWindow::ShowHelp() {
    if (help_ == nullptr) {
        help_ = new HelpWindow(GuideFolder(), this);
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void MainWindow::ShowAbout() {
    if (about_ == nullptr) {
        about_ = new AboutBox(this);
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

}  // namespace sylvora
