#pragma once
// A launcher-shaped client for tests: it speaks frames to a membership server over a real
// socket, and reads each reply by the launcher's rule.

#include "link/ServerUtil.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

struct Reply {
    QString code;
    QString body;
    QString value(const QString& name) const;
};

// A request body from name=value pairs, as the launcher writes it (an empty value is left out).
QString requestBody(std::initializer_list<std::pair<QString, QString>> lines);
// A login as the launcher sends it, from the computer named.
QString loginBody(const QString& id, const QString& password,
                  const QString& computer = QStringLiteral("PC-1"));
// A sign-up with a well-formed telephone number and recommender unless told otherwise.
QString signupBody(const QString& id, const QString& password = QStringLiteral("secret99"),
                   const QString& phone = QStringLiteral("01098765432"),
                   const QString& recommender = QStringLiteral("수원"));

class FrameClient {
public:
    // from: the local address to connect from (any of 127.0.0.0/8 stands for another host).
    explicit FrameClient(quint16 port, const char* address = "127.0.0.1",
                         const char* from = nullptr);
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    void send(const QString& code, const QString& body = {});
    void sendRaw(const QByteArray& bytes);
    // The next reply frame, read by the launcher's rule; nothing on close or time-out.
    std::optional<Reply> receive(int timeoutMs = 10'000);
    // True when the server closed the connection within timeoutMs (pending bytes are dropped).
    bool waitClosed(int timeoutMs = 10'000);
    void close();
    // Closes with a reset instead of an orderly end, as balancers' health checks do.
    void reset();
    // The port this end was given, as the server names the peer.
    quint16 localPort() const;

private:
    int fd_ = -1;
    QByteArray buf_;
};
