// The "Vector layers" dialog (File, "Vector layers..."): the vector files of the
// planting, each with what it holds, the rules file (none: the built-in rules), and
// whether their outlines are drawn over the texture. Files are chosen through the
// window's Dialogs, so tests answer them; the dialog itself changes nothing: the window
// reads the files when it is accepted.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace sylvora {

class Dialogs;
class VectorLayer;

class VectorLayersDialog : public QDialog {
    Q_OBJECT

  public:
    // current: the layer of the files as they are now (for what each holds), or null.
    VectorLayersDialog(Dialogs& dialogs, const QStringList& files, const QString& rulesFile,
                       bool showOutlines, const VectorLayer* current, const QString& startFolder,
                       QWidget* parent = nullptr);

    QStringList Files() const;
    QString RulesFile() const;
    bool ShowOutlines() const;

    // What the buttons do, for the window's tests.
    void AddFile();
    void RemoveSelected();
    void ChooseRules();
    void UseBuiltInRules();

  private:
    Dialogs& dialogs_;
    QString startFolder_;
    QListWidget* list_ = nullptr;
    QLineEdit* rules_ = nullptr;
    QCheckBox* outlines_ = nullptr;
};

}  // namespace sylvora
