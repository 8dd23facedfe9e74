// The desktop program: one window, run until it is closed.
#include <QApplication>

#include "core/base/file_io.h"
#include "gui/main_window.h"
#include "gui/window_platform.h"

int main(int argc, char* argv[]) {
    sylvora::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    sylvora::window::UseClassicLook();
    sylvora::MainWindow::SetUpApplication();

    sylvora::MainWindow window;
    window.show();
    return QApplication::exec();
}
