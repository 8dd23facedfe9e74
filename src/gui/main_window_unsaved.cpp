// What the window says of the open tile's file and of the work not yet in it: the
// title, the status bar, the File menu's "Save agn" and "Delete current agn file", the
// save with its questions, and the question before a step that would drop hand work not
// yet saved. The rules (what is unsaved, what may be saved, deleted or run) are the
// engine's; this file asks the user and shows them.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/names.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/runs/workflow.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

using window::FromStd;

// The status bar's third panel while hand work is not saved, and the title's mark.
constexpr const char* kModifiedCaption = "Modified";
constexpr const char* kModifiedMark = "*";
constexpr const char* kTitleSeparator = " - ";
// Asked before a step that would drop hand work not saved; %1: the file a save writes.
constexpr const char* kSaveChangesQuestion = "Save the changes to %1?";
// How far a status panel's text stays from its edges.
constexpr int kStatusPanelPadding = 6;

// Shows text in a status panel as wide as laid out, or as wide as the text needs.
void ShowInStatusPanel(QLabel& panel, const QString& text) {
    panel.setText(text);
    const int needed = panel.fontMetrics().horizontalAdvance(text) + panel.margin() * 2 +
                       panel.frameWidth() * 2 + kStatusPanelPadding;
    panel.setFixedWidth(std::max(window::kStatusPanelWidth, needed));
}

}  // namespace

void MainWindow::SetUpFileState() {
    modifiedPanel_ = new QLabel(ui_->StatusBar1);
    modifiedPanel_->setObjectName(QStringLiteral("ModifiedPanel"));
    ui_->StatusBar1->addWidget(modifiedPanel_);
    modifiedPanel_->hide();  // shown while there is work to save
    // A file written or deleted by another program shows once the menu opens.
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] { ShowFileState(); });
}

void MainWindow::ShowFileState() {
    if (BatchBusy()) {
        return;  // the run has the open tile; its end shows the state it leaves
    }
    const bool modified = engine_.Modified();
    QString title = QString::fromLatin1(window::kWindowCaption);
    if (engine_.Loaded()) {
        title += QString::fromLatin1(kTitleSeparator) +
                 FromStd(FileNamePart(engine_.TexturePath())) +
                 (modified ? QString::fromLatin1(kModifiedMark) : QString());
    }
    setWindowTitle(title);
    modifiedPanel_->setText(modified ? QString::fromLatin1(kModifiedCaption) : QString());
    modifiedPanel_->setVisible(modified);
    ui_->Saveagn1->setEnabled(engine_.SaveAllowed());
    ui_->Deletecurrentagnfile1->setEnabled(engine_.DeleteCurrentAllowed());
    if (engine_.Loaded()) {
        ShowInStatusPanel(*ui_->SizePanel, FromStd(engine_.AgnFileStatus()));
    }
}

bool MainWindow::SettleUnsavedWork() {
    if (BatchBusy() || !engine_.Modified()) {
        return true;
    }
    const QString question =
        QString::fromLatin1(kSaveChangesQuestion).arg(FromStd(engine_.CurrentAgnFile()));
    switch (dialogs_->AskToSave(question)) {
        case Dialogs::SaveChoice::Save:
            return SaveTile();
        case Dialogs::SaveChoice::Discard:
            return true;
        case Dialogs::SaveChoice::Cancel:
            break;
    }
    return false;
}

bool MainWindow::SaveTile() {
    if (BatchBusy() || !engine_.SaveAllowed()) {
        return false;  // a shortcut reaches the item even while it is disabled
    }
    if (RefuseWork()) {
        return false;
    }
    // A file that could not be read is replaced, and a file without trees written,
    // only when the user says so.
    SaveConsent consent;
    consent.ReplaceUnreadable = engine_.UnreadableAgnFile().has_value();
    if (consent.ReplaceUnreadable &&
        !dialogs_->Confirm(FromStd(engine_.ReplaceUnreadableQuestion()),
                           Dialogs::QuestionKind::Warning)) {
        return false;
    }
    consent.WithoutTrees = engine_.SaveWritesNoTrees();
    if (consent.WithoutTrees &&
        !dialogs_->Confirm(FromStd(engine_.NoTreesQuestion()), Dialogs::QuestionKind::Warning)) {
        return false;
    }
    bool saved = false;
    Guarded([&] {
        saved = engine_.Save(*messages_, consent);
        if (saved) {
            messages_->ShowMessage(kMsgAgnFileSaved);
            RedrawFolderMap();
        }
    });
    // The status tells of the file as it now is, also when the open found none.
    ShowFileState();
    return saved;
}

bool MainWindow::RefuseWork() {
    const std::optional<std::string> refusal = engine_.WorkRefusal();
    ShowTouchUpState();  // the exclusion file may have been read again
    if (!refusal) {
        return false;
    }
    dialogs_->ShowMessage(FromStd(*refusal));
    return true;
}

}  // namespace sylvora
