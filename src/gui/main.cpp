// The desktop program: one window, run until it is closed.
#include <QApplication>

#include "gui/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The classic look the layout and the lamp buttons were drawn for.
    QApplication::setStyle(QStringLiteral("Windows"));
    sylvora::MainWindow::SetUpApplication();

    sylvora::MainWindow window;
    window.show();
    return QApplication::exec();
}
