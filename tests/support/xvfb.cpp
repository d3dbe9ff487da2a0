#include "tests/support/xvfb.h"

#include "platform/error.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <csignal>

XvfbDisplay::XvfbDisplay() {
    const int start = 100 + int(QRandomGenerator::global()->bounded(400));
    for (int n = start; n < start + 50; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFileInfo::exists(socket) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
            continue;
        }
        ChildProcess::Options options;
        options.stderrPath = dir_.filePath(QStringLiteral("xvfb.log"));
        auto server = std::make_unique<ChildProcess>(
            QStringLiteral("/usr/bin/Xvfb"),
            QStringList{QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")},
            options);
        // Up once its socket exists; a server that lost the race for the number exits.
        waitUntil([&] { return QFileInfo::exists(socket) || !server->running(); },
                  std::chrono::seconds(20));
        if (server->running() && QFileInfo::exists(socket)) {
            name_ = QStringLiteral(":%1").arg(n);
            server_ = std::move(server);
            // The socket exists a moment before the server takes connections: ready once a
            // client gets an answer.
            if (waitUntil(
                    [&] {
                        return run(QStringLiteral("/usr/bin/xdotool"),
                                   {QStringLiteral("getdisplaygeometry")})
                                   .exitCode == 0;
                    },
                    std::chrono::seconds(20))) {
                return;
            }
            server_.reset();
            name_.clear();
        }
    }
    throw DorvanError(QStringLiteral("no Xvfb display could be started"));
}

XvfbDisplay::~XvfbDisplay() {
    if (server_) {
        server_->signal(SIGTERM);
        server_->waitForFinished(10'000);
    }
}

QProcessEnvironment XvfbDisplay::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus on this display, and none started for it. Qt's accessibility bridge asks
    // for the session bus from the first text a window sets, whatever the environment says
    // about accessibility: with no address libdbus autolaunches a bus (dbus-launch, when it is
    // installed) that outlives the test, and the bridge's traffic runs on Qt's D-Bus thread,
    // where ThreadSanitizer sees hand-overs it cannot follow. An address no transport opens
    // makes the request fail at once: the bridge stays off, and no screen reader can be here.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    // Qt 6.4 on X11 starts its D-Bus thread all the same (for the bridge's failed request),
    // and its xcb event thread; both hand memory to the main thread inside QtCore, which is
    // not instrumented, so ThreadSanitizer sees one thread allocate and another free with
    // nothing between them, and no frame that names anything to suppress. For the programs on
    // this display it leaves out what is done through an intercepted call (malloc, free,
    // memcpy); every plain load and store of our code is still checked, and the windowed
    // tests that run in-process on the offscreen platform, where Qt starts no thread of its
    // own, keep the full check.
    const QString tsan = env.value(QStringLiteral("TSAN_OPTIONS"));
    if (!tsan.isEmpty()) {
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   tsan + QStringLiteral(":ignore_noninstrumented_modules=1"));
    }
    return env;
}

XvfbDisplay::Result XvfbDisplay::run(const QString& program, const QStringList& args,
                                     int timeoutMs) const {
    ChildProcess::Options options;
    options.environment = environment();
    options.stdoutPath = dir_.filePath(QStringLiteral("tool.out"));
    options.stderrPath = dir_.filePath(QStringLiteral("tool.err"));
    ChildProcess tool(program, args, options);
    Result r;
    if (tool.waitForFinished(timeoutMs)) {
        r.exitCode = tool.exitCode();
    }
    QFile out(options.stdoutPath);
    if (out.open(QIODevice::ReadOnly)) {
        r.output = QString::fromUtf8(out.readAll()).trimmed();
    }
    return r;
}

QString XvfbDisplay::waitForWindow(const QString& title, int timeoutMs) const {
    QString id;
    waitUntil(
        [&] {
            const Result r =
                run(QStringLiteral("/usr/bin/xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
            id = r.exitCode == 0 ? r.output.section(QLatin1Char('\n'), 0, 0) : QString();
            return !id.isEmpty();
        },
        std::chrono::milliseconds(timeoutMs));
    return id;
}

bool XvfbDisplay::waitForNoWindow(const QString& title, int timeoutMs) const {
    return waitUntil(
        [&] {
            const Result r =
                run(QStringLiteral("/usr/bin/xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
            return r.exitCode != 0 || r.output.isEmpty();
        },
        std::chrono::milliseconds(timeoutMs));
}
