/*
 * Chooses the folder that holds the settings and sets the application style. Outside Windows the
 * settings folder is always the current folder. On Windows, a start from the program's folder or
 * the folder above it is redirected to the application data location, which is created if needed.
 */
#include "gui/window_platform.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

namespace sylvora::window {

namespace {

// True when start is the folder of the program or the installation folder above it.
[[maybe_unused]] bool IsInstallationFolder(const QString& start) {
    QDir program(QCoreApplication::applicationDirPath());
    const QString bin = QDir::cleanPath(program.absolutePath());
    const QString root = program.cdUp() ? QDir::cleanPath(program.absolutePath()) : bin;
    const QString here = QDir::cleanPath(start);
    return here.compare(bin, Qt::CaseInsensitive) == 0 ||
           here.compare(root, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString DefaultSettingsFolder() {
    const QString start = QDir::currentPath();
#ifdef _WIN32
    if (IsInstallationFolder(start)) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // If the data folder cannot be found or created, the current folder is used instead.
        if (!data.isEmpty() && QDir().mkpath(data)) {
            return data;
        }
    }
#endif
    return start;
}

void UseClassicLook() {
    QApplication::setStyle(QStringLiteral("Windows"));
}

}  // namespace sylvora::window
