#pragma once
// Starting Debian's redis-server for a benchmark baseline: on 127.0.0.1 with a port of its
// own, persistence off, its files in a folder of the bench's own, never as the system service.
// Its protected mode is off: it answers only clients on 127.0.0.1 in that mode, and the load
// generator's clients come from many loopback addresses; it listens on loopback alone.

#include "tests/support/free_port.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Starts redis-server in dir; its port once it answers a PING, 0 when it is not installed
// or did not come up within six seconds (why is in dir/redis.log).
inline quint16 redis시작(QProcess& redis, const QString& dir) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
    quint16 port = 0;
    try {
        port = freeLoopbackPort();
    } catch (const DorvanError&) {
        return 0;
    }
    if (program.isEmpty()) {
        return 0;
    }
    redis.setWorkingDirectory(dir);
    redis.setStandardOutputFile(dir + QStringLiteral("/redis.log"));
    redis.setStandardErrorFile(dir + QStringLiteral("/redis.log"));
    redis.start(program,
                {QStringLiteral("--port"), QString::number(port), QStringLiteral("--bind"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("--protected-mode"),
                 QStringLiteral("no"), QStringLiteral("--save"), QString(),
                 QStringLiteral("--appendonly"), QStringLiteral("no"), QStringLiteral("--dir"), dir,
                 QStringLiteral("--daemonize"), QStringLiteral("no"),
                 QStringLiteral("--maxclients"), QStringLiteral("10000")});
    if (!redis.waitForStarted(6000)) {
        return 0;
    }
    for (int i = 0; i < 300; ++i) {
        QThread::msleep(20);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char reply[8] = {};
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        ::send(fd, "PING\r\n", 6, MSG_NOSIGNAL) == 6 &&
                        ::recv(fd, reply, 7, MSG_WAITALL) == 7;
        ::close(fd);
        if (up && QByteArray(reply, 7) == "+PONG\r\n") {
            return port;
        }
        if (redis.state() == QProcess::NotRunning) {
            return 0;
        }
    }
    return 0;
}
