#pragma once
// A real peer on 127.0.0.1 (port 0) for tests of the server link: it accepts connections one
// after another (a new one replaces the old), records every byte it receives, sends scripted
// bytes, closes on request, and can answer each frame it receives ("<End>"-terminated).
// All sockets belong to its own thread; the test talks to it through the methods below.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

class FakePeer {
public:
    FakePeer();
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    quint16 port() const { return port_; }

    // Sends bytes on the current connection (or the next one to be accepted), in call order.
    void inject(const QByteArray& bytes);
    // Closes the current connection once everything injected before has been sent.
    void closeConnection();
    // Called on the peer's thread for every complete frame received (terminator removed); the
    // bytes it returns are sent back at once.
    void setResponder(std::function<QByteArray(const QByteArray& frame)> responder);

    int connections() const;
    // Everything received so far, over all connections.
    QByteArray received() const;
    // Frames received so far (split at "<End>", terminator removed).
    QList<QByteArray> frames() const;
    // True once everything injected so far has been handed to the kernel.
    bool allSent() const;

private:
    struct Send {
        QByteArray bytes;
    };
    struct Close {};
    using Command = std::variant<Send, Close>;

    void run();
    void command(Command c);
    void dropClient();

    int listenFd_ = -1;
    int wakeFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex lock_;
    std::vector<Command> commands_;
    std::function<QByteArray(const QByteArray&)> responder_;
    QByteArray received_;
    QByteArray pendingFrame_;
    QList<QByteArray> frames_;
    int connections_ = 0;

    // Peer thread only.
    int clientFd_ = -1;
    QByteArray outbox_;
};

// Polls `condition` until it holds or `limit` passes; true when it held. For conditions that
// other threads bring about; the limit only keeps a broken test from hanging.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
