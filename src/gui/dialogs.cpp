/*
 * Implements both Dialogs. WidgetDialogs builds each box or file dialog on the stack, runs it
 * modally with exec() against parent_, and maps the button pressed back to the interface's answer,
 * passing message texts through DisplayText first. ScriptedDialogs appends a Record to shown_ for
 * every call and then takes its reply from the matching queue. When that queue is empty, the reply
 * is No, Cancel or an empty path. Both classes take the engine's "description|pattern" filters,
 * and only the widget side converts them with QtFileFilter.
 */
#include "gui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace sylvora {

// Walks the '|' parts two at a time, and the i + 1 < size test drops an unpaired last part. For
// example, "bmp files|*.bmp|all|*.*" yields "bmp files (*.bmp);;all (*.*)", while "bmp
// files|*.bmp|odd" yields only the first pair. An empty filter splits into one empty part and
// gives an empty result.
QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        pairs.append(parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    }
    return pairs.join(QStringLiteral(";;"));
}

namespace {

// The engine's boxes break their lines with single carriage returns; a label breaks at
// line feeds.
QString DisplayText(const QString& text) {
    QString shown = text;
    // The CR LF pair is replaced first, so it becomes one line feed instead of two.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

bool AskYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& text,
              QMessageBox::StandardButton byDefault) {
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(byDefault);
    // Escape answers No, and any result other than Yes counts as false.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void WidgetDialogs::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kApplicationTitle), DisplayText(text),
                    QMessageBox::Ok, parent_);
    box.exec();
}

void WidgetDialogs::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                    DisplayText(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool WidgetDialogs::Confirm(const QString& text, QuestionKind kind) {
    switch (kind) {
        case QuestionKind::Information:
            return AskYesNo(parent_, QMessageBox::Information, text, QMessageBox::Yes);
        case QuestionKind::Warning:
            // A data-losing step defaults to No, so pressing Enter does not confirm it.
            return AskYesNo(parent_, QMessageBox::Warning, text, QMessageBox::No);
        case QuestionKind::Confirmation:
            break;
    }
    // Confirmation, and any value the switch does not name, reaches the Question box here.
    return AskYesNo(parent_, QMessageBox::Question, text, QMessageBox::Yes);
}

Dialogs::SaveChoice WidgetDialogs::AskToSave(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle), DisplayText(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Escape returns Cancel, and any other result also falls through to Cancel.
    switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
    }
}

namespace {

// Qt's widget file dialog for a request: a file to open (one that exists) or to save.
QString AskFileName(QWidget* parent, const FileRequest& request, bool save) {
    QFileDialog dialog(parent, request.Title, request.Folder, QtFileFilter(request.Filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Added only to a typed name that has no suffix of its own.
    dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.Places.isEmpty()) {
        QList<QUrl> places = dialog.sidebarUrls();
        for (const QString& folder : request.Places) {
            const QUrl place = QUrl::fromLocalFile(folder);
            // A place already in the sidebar is not added twice, and new places follow the
            // dialog's own in request order.
            if (!places.contains(place)) {
                places.append(place);
            }
        }
        dialog.setSidebarUrls(places);
    }
    if (!request.FileName.isEmpty()) {
        dialog.selectFile(request.FileName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    // value(0) gives an empty text when nothing was selected.
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString WidgetDialogs::OpenFileName(const FileRequest& request) {
    return AskFileName(parent_, request, false);
}

QString WidgetDialogs::SaveFileName(const FileRequest& request) {
    return AskFileName(parent_, request, true);
}

QString WidgetDialogs::FolderName(const QString& text, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(
        parent_, text, startFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QStringList ScriptedDialogs::Texts(Kind kind) const {
    QStringList texts;
    for (const Record& record : shown_) {
        if (record.kind == kind) {
            texts.append(record.text);
        }
    }
    return texts;
}

void ScriptedDialogs::ShowMessage(const QString& text) {
    shown_.push_back({Kind::Message, text, {}});
}

void ScriptedDialogs::ShowError(const QString& text) {
    shown_.push_back({Kind::Error, text, {}});
}

// The question is recorded before the queue is read, so a question answered by the empty-queue
// default still appears in Shown().
bool ScriptedDialogs::Confirm(const QString& text, QuestionKind kind) {
    shown_.push_back({Kind::Question, text, {}, kind});
    if (answers_.empty()) {
        return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

Dialogs::SaveChoice ScriptedDialogs::AskToSave(const QString& text) {
    shown_.push_back({Kind::SaveQuestion, text, {}});
    if (saveChoices_.empty()) {
        return SaveChoice::Cancel;
    }
    const SaveChoice choice = saveChoices_.front();
    saveChoices_.pop_front();
    return choice;
}

// Open-file and save-file dialogs share this one queue, so replies must be queued in the order the
// dialogs will be asked.
QString ScriptedDialogs::NextFileName() {
    if (fileNames_.empty()) {
        return {};
    }
    QString path = fileNames_.front();
    fileNames_.pop_front();
    return path;
}

QString ScriptedDialogs::OpenFileName(const FileRequest& request) {
    // The question kind is fixed at Confirmation here and means nothing for file records.
    shown_.push_back({Kind::OpenFile, request.Title, request.Filter, QuestionKind::Confirmation,
                      request.FileName, request.Folder});
    return NextFileName();
}

QString ScriptedDialogs::SaveFileName(const FileRequest& request) {
    shown_.push_back({Kind::SaveFile, request.Title, request.Filter, QuestionKind::Confirmation,
                      request.FileName, request.Folder});
    return NextFileName();
}

QString ScriptedDialogs::FolderName(const QString& text, const QString& startFolder) {
    // For a folder prompt, detail holds the start folder.
    shown_.push_back({Kind::Folder, text, startFolder});
    if (folders_.empty()) {
        return {};
    }
    QString folder = folders_.front();
    folders_.pop_front();
    return folder;
}

}  // namespace sylvora
