#pragma once
// A private X server (Xvfb) for tests that drive the real programs as a person would, and the
// X tools that do the driving (xdotool, import).

#include "tests/support/child_process.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class XvfbDisplay {
public:
    // Starts Xvfb on the first free display number from a random start; throws DorvanError when
    // none comes up.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"
    const QString& name() const { return name_; }
    // The system environment with DISPLAY set to this server, Qt on its X11 platform, and no
    // session bus.
    QProcessEnvironment environment() const;

    struct Result {
        int exitCode = -1;
        QString output;
    };
    // Runs an X tool against this display and waits for it (up to timeoutMs).
    Result run(const QString& program, const QStringList& args, int timeoutMs = 30'000) const;
    // The first window whose title matches `title` exactly, waiting up to timeoutMs; empty
    // when none shows.
    QString waitForWindow(const QString& title, int timeoutMs = 60'000) const;
    // True once no window with that title is left (or none was there).
    bool waitForNoWindow(const QString& title, int timeoutMs = 20'000) const;

private:
    QTemporaryDir dir_;
    QString name_;
    std::unique_ptr<ChildProcess> server_;
};
