// Help, "About": which program this is (name, version, build), the project's licence and
// the notices of the libraries it is built with, in a box of its own.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace sylvora {

class AboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBox(QWidget* parent = nullptr);

    // Everything the box says, as the HTML it shows.
    static QString Text();

  private:
    QTextBrowser* text_ = nullptr;
};

}  // namespace sylvora
