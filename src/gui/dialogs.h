// Every message box, confirmation and file or folder dialog of the window goes through
// one Dialogs object. WidgetDialogs shows Qt's own widget dialogs; ScriptedDialogs
// answers from queued replies and records what would have been shown, so that tests
// and scripted runs never stop at a modal box.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QWidget;

namespace sylvora {

// The title of every message box.
inline constexpr const char* kApplicationTitle = "Sylvora version 0.1 (beta)";

// One open-file request. Filter pairs are written "description|pattern", several pairs
// joined by "|" as well ("bmp files|*.bmp"); an empty filter shows every file.
struct FileRequest {
    QString Title;
    QString Filter;
    QString Folder;         // the folder the dialog opens in; empty for its own default
    QString FileName;       // preset into the file name field
    QString DefaultSuffix;  // appended to a typed name without one ("agn")
    QStringList Places;     // folders offered in the dialog's sidebar
};

class Dialogs {
  public:
    // The kinds of yes/no question the window asks. Warning: a step that loses data,
    // whose default answer is No.
    enum class QuestionKind { Confirmation, Information, Warning };
    // What to do with unsaved changes before a step that would drop them.
    enum class SaveChoice { Save, Discard, Cancel };

    virtual ~Dialogs() = default;

    // A short fixed text with an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // The standard error box, for an error that ended a command.
    virtual void ShowError(const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Confirm(const QString& text, QuestionKind kind = QuestionKind::Confirmation) = 0;
    // A Save / Discard / Cancel question; Save is the default, Escape cancels.
    virtual SaveChoice AskToSave(const QString& text) = 0;
    // The chosen file's path, or an empty text when the dialog was cancelled.
    virtual QString OpenFileName(const FileRequest& request) = 0;
    // The path to write a new file to (the dialog asks before an existing file is
    // replaced), or an empty text when the dialog was cancelled.
    virtual QString SaveFileName(const FileRequest& request) = 0;
    // The chosen folder, or an empty text when the dialog was cancelled.
    virtual QString FolderName(const QString& text, const QString& startFolder) = 0;
};

// The filter pairs of a FileRequest in Qt's form ("bmp files (*.bmp)", pairs joined by
// ";;"). A trailing description without a pattern is dropped.
QString QtFileFilter(const QString& filter);

// Qt's own widget dialogs (never the platform's native ones), modal to parent; message
// boxes carry kApplicationTitle as their title.
class WidgetDialogs final : public Dialogs {
  public:
    explicit WidgetDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text, QuestionKind kind = QuestionKind::Confirmation) override;
    SaveChoice AskToSave(const QString& text) override;
    QString OpenFileName(const FileRequest& request) override;
    QString SaveFileName(const FileRequest& request) override;
    QString FolderName(const QString& text, const QString& startFolder) override;

  private:
    QWidget* parent_;
};

// Replies from queues filled beforehand; an empty queue answers "No", "Cancel" or
// "cancelled".
// Everything asked or shown is recorded in order.
class ScriptedDialogs final : public Dialogs {
  public:
    enum class Kind { Message, Error, Question, SaveQuestion, OpenFile, Folder, SaveFile };
    struct Record {
        Kind kind;
        QString text;    // message text, question, dialog title or folder prompt
        QString detail;  // OpenFile, SaveFile: the filter; Folder: the start folder
        QuestionKind question = QuestionKind::Confirmation;  // Question: its kind
        QString fileName{};  // OpenFile, SaveFile: the preset file name
        QString folder{};    // OpenFile, SaveFile: the folder it opens in
    };

    // The answer of the next open-file or save-file dialog.
    void SetNextFileName(const QString& path) { fileNames_.push_back(path); }
    void SetNextFolder(const QString& folder) { folders_.push_back(folder); }
    void SetNextAnswer(bool yes) { answers_.push_back(yes); }
    void SetNextSaveChoice(SaveChoice choice) { saveChoices_.push_back(choice); }

    const std::vector<Record>& Shown() const { return shown_; }
    // The texts of one kind, in order.
    QStringList Texts(Kind kind) const;
    void ClearShown() { shown_.clear(); }

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text, QuestionKind kind = QuestionKind::Confirmation) override;
    SaveChoice AskToSave(const QString& text) override;
    QString OpenFileName(const FileRequest& request) override;
    QString SaveFileName(const FileRequest& request) override;
    QString FolderName(const QString& text, const QString& startFolder) override;

  private:
    QString NextFileName();

    std::deque<QString> fileNames_;
    std::deque<QString> folders_;
    std::deque<bool> answers_;
    std::deque<SaveChoice> saveChoices_;
    std::vector<Record> shown_;
};

}  // namespace sylvora
