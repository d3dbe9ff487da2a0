#pragma once
// A communication thread wired to a fake peer on loopback, with the executable directory (and
// so the communication log) in a fresh temporary directory.

#include "link/통신관련_쓰레드.h"
#include "platform/codepage.h"
#include "tests/support/fake_peer.h"
#include "tests/support/files.h"
#include "tests/support/seams.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct LinkUnderTest {
    QTemporaryDir exeDir;
    // Before the thread exists: it takes the executable directory when it is created.
    ScopedExecutableDirectory inExeDir{exeDir.path()};
    FakePeer peer;
    std::unique_ptr<T통신쓰레드> thread = std::make_unique<T통신쓰레드>();

    LinkUnderTest() {
        thread->TCPClient()->setHost(QStringLiteral("127.0.0.1"));
        thread->TCPClient()->setPort(peer.port());
    }

    // As the data module does it: the first connect on the owner's thread, then resume.
    void start() {
        thread->TCPClient()->connect();
        thread->Resume();
    }
    // Ends the thread and waits for it, so that its lists can be inspected at rest.
    void stop() {
        thread->Terminate();
        thread->WaitFor();
    }

    QList<QByteArray> stored() const {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        QList<QByteArray> out;
        for (const auto& frame : thread->읽어온스트림목록) {
            out.append(frame->bytes());
        }
        return out;
    }
    qsizetype storedCount() const {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        return qsizetype(thread->읽어온스트림목록.size());
    }
    qsizetype queuedCount() const {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        return qsizetype(thread->전송할스트림목록.size());
    }
    void queue(const QByteArray& frame) {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        thread->전송할스트림목록.push_back(std::make_unique<TStringStream>(frame));
    }

    QString logPath() const { return communicationLogPath(exeDir.path()); }
    QString log() const { return communicationLog(exeDir.path()); }
};
