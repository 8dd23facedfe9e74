// Runs the registered suites: all of them, or the one named by the first argument;
// further arguments go to Qt Test. Without a display platform chosen, the suites run
// off screen (on Windows on Windows' own platform, which has the system's fonts). They
// run in a scratch folder of their own, which is the windows' start folder (where a
// settings file is read and written), and no simulator answers there.
#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

#include "gui/window_platform.h"
#include "gui_suite.h"

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
#ifdef _WIN32
        // Windows' own platform: Qt's off-screen one finds no fonts there (it looks in a
        // fonts folder of Qt's that no Windows Qt has), and every caption would be drawn
        // in boxes. Under wine's null graphics driver it needs no display either.
        qputenv("QT_QPA_PLATFORM", "windows");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    }
    // On Windows without a console of its own (under wine too) Qt would log to the
    // debugger, and the results would be lost.
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        qCritical("gui_tests: no scratch folder");
        return 2;
    }
    // Out of the scratch folder before it goes: Windows cannot remove a process's
    // current folder.
    struct LeaveScratch {
        ~LeaveScratch() { QDir::setCurrent(QDir::tempPath()); }
    } leave;
    qputenv("SYLVORA_SIM_SOCKET",
            QDir(scratch.path()).filePath(QStringLiteral("no-simulator")).toUtf8());
    sylvora::window::UseClassicLook();  // as the program

    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    std::vector<char*> testArgs{argv[0]};
    for (int i = only != nullptr ? 2 : 1; i < argc; ++i) {
        testArgs.push_back(argv[i]);
    }

    int failures = 0;
    bool ran = false;
    for (const auto& make : sylvora::test::Suites()) {
        const std::unique_ptr<QObject> suite = make();
        if (only != nullptr && std::strcmp(suite->metaObject()->className(), only) != 0) {
            continue;
        }
        ran = true;
        failures += QTest::qExec(suite.get(), static_cast<int>(testArgs.size()), testArgs.data());
    }
    if (!ran) {
        qCritical("gui_tests: no suite named %s", only);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
