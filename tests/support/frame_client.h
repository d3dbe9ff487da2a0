#pragma once
// A launcher-shaped client for tests: it speaks frames to a membership server over a real
// socket, and reads each reply by the launcher's rule.

#include "link/ServerUtil.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

struct 응답 {
    QString 코드;
    QString 본문;
    QString 값(const QString& name) const;
};

// A request body from name=value pairs, as the launcher writes it (an empty value is left out).
QString 본문(std::initializer_list<std::pair<QString, QString>> lines);

class FrameClient {
public:
    // from: the local address to connect from (any of 127.0.0.0/8 stands for another host).
    explicit FrameClient(quint16 port, const char* address = "127.0.0.1",
                         const char* from = nullptr);
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    void 보내기(const QString& 코드, const QString& 본문 = {});
    void 날것보내기(const QByteArray& bytes);
    // The next reply frame, read by the launcher's rule; nothing on close or time-out.
    std::optional<응답> 받기(int timeoutMs = 10'000);
    // True when the server closed the connection within timeoutMs (pending bytes are dropped).
    bool 닫힘기다리기(int timeoutMs = 10'000);
    void 닫기();
    // The port this end was given, as the server names the peer.
    quint16 로컬포트() const;

private:
    int fd_ = -1;
    QByteArray buf_;
};
