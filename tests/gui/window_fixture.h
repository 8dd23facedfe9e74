// What the window tests share: folders of sample textures, the bytes of a folder, a
// text file written, the colours of a picture, the view's pixel over a texel, the
// command line run as a program, the stand-in simulator run as a program, and controls
// found by name.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <QWidget>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the snapshot header needs its types.
#include <tlhelp32.h>
#else
#include <signal.h>
#endif

#include "gui/main_window.h"

namespace sylvora::test {

constexpr int kWaitLimitMs = 60000;  // a bound on waiting, not a measure of speed

// A path as the window names it in its messages: absolute, the system's separators.
inline QString ShownPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

inline QString ProgramPath(const char* name) {
    return QStringLiteral(SYLVORA_BIN_DIR "/") + QString::fromLatin1(name);
}

// Copies the sample textures into folder (made if missing); returns folder.
inline QString CopySamples(const QString& folder) {
    QDir().mkpath(folder);
    const QDir samples(QStringLiteral(SYLVORA_SAMPLES_DIR));
    for (const QString& name : samples.entryList({QStringLiteral("*.bmp")}, QDir::Files)) {
        QFile::copy(samples.filePath(name), QDir(folder).filePath(name));
    }
    return folder;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of a folder by name, with its bytes.
inline QMap<QString, QByteArray> FolderFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        files.insert(name, ReadAll(dir.filePath(name)));
    }
    return files;
}

inline QStringList FilesLike(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

inline void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// Pixels of a picture in one colour (0xRRGGBB).
inline int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) & 0xFFFFFFu) == colour ? 1 : 0;
        }
    }
    return count;
}

// The last pixel of the texture view over a texel: the view maps it back to that texel
// at any size of at least one pixel a texel. (Never the pixel 0, 0, which Qt Test takes
// for the middle.)
inline QPoint PointOf(const QWidget& view, QPoint texel) {
    return {((texel.x() + 1) * view.width() - 1) / 256,
            ((texel.y() + 1) * view.height() - 1) / 256};
}

// The command line, run as a user runs it, in the folder cwd.
struct CliRun {
    int Code = -1;
    QString Out;
    QString Err;
};
inline CliRun RunCli(const QStringList& args, const QString& cwd) {
    QProcess cli;
    cli.setWorkingDirectory(cwd);
    cli.start(ProgramPath("sylvora-cli"), args);
    CliRun run;
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.Code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    // Read as lines, whatever the system ends them with.
    run.Out = QString::fromUtf8(cli.readAllStandardOutput()).remove(QLatin1Char('\r'));
    run.Err = QString::fromUtf8(cli.readAllStandardError()).remove(QLatin1Char('\r'));
    return run;
}

// The stand-in simulator on a socket of the test's own; stopped (and resumed first,
// when paused) when the object goes.
class StandIn {
  public:
    StandIn() = default;
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() { Stop(); }

    // True once it printed that it answers. On Windows there is no socket: the stand-in
    // and the window find each other by the simulator's window class, as the real ones.
    bool Start(const QString& socket, QStringList args) {
#ifdef _WIN32
        (void)socket;
#else
        args << QStringLiteral("--socket") << socket;
#endif
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(ProgramPath("sylvora-simstub"), args);
        if (!process_.waitForStarted(20000)) {
            return false;
        }
        QByteArray said;
        while (!said.contains('\n')) {
            if (!process_.waitForReadyRead(20000)) {
                return false;
            }
            said += process_.readAllStandardOutput();
        }
        return said.startsWith("sylvora-simstub: ready");
    }

    // Holds it where it is: it takes connections but answers nothing. False where the
    // process cannot be held, and the test that needs it is skipped there.
    bool Pause() {
        return Hold(true);
    }
    void Resume() {
        Hold(false);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        Resume();
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

  private:
    bool Hold(bool hold) {
#ifdef _WIN32
        // Windows has no stop signal: every thread of the process is suspended instead.
        const auto pid = static_cast<DWORD>(process_.processId());
        if (pid == 0) {
            return false;
        }
        const HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (threads == INVALID_HANDLE_VALUE) {
            return false;
        }
        bool held = false;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(threads, &entry); more;
             more = Thread32Next(threads, &entry)) {
            if (entry.th32OwnerProcessID != pid) {
                continue;
            }
            if (const HANDLE thread =
                    OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
                held |= (hold ? SuspendThread(thread) : ResumeThread(thread)) != DWORD(-1);
                CloseHandle(thread);
            }
        }
        CloseHandle(threads);
        return held;
#else
        return process_.processId() > 0 &&
               ::kill(static_cast<pid_t>(process_.processId()), hold ? SIGSTOP : SIGCONT) == 0;
#endif
    }

    QProcess process_;
};

// A suite's scratch folder: the textures' folder and the windows' start folder, emptied
// before each case (Empty, from the suite's init).
class WindowFolder {
  public:
    QString Path() const { return dir_.path(); }
    QString In(const char* name) const {
        return QDir(dir_.path()).filePath(QString::fromLatin1(name));
    }
    // Copies the file name of the folder from into this one (over a copy there); its path.
    QString CopyFrom(const char* from, const char* name) const {
        const QString to = In(name);
        QFile::remove(to);
        QFile::copy(QDir(QString::fromLatin1(from)).filePath(QString::fromLatin1(name)), to);
        return to;
    }
    WindowStart Start() const { return WindowStart{dir_.path(), {}}; }
    void Empty() const {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

  private:
    QTemporaryDir dir_;
};

template <typename T>
T* Find(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

}  // namespace sylvora::test
