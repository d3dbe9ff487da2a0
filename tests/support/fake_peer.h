#pragma once
// A real peer on 127.0.0.1 (port 0) for tests of the server link: it accepts connections one
// after another (a new one replaces the old), records every byte it receives, sends scripted
// bytes, closes on request, can answer each frame it receives ("<End>"-terminated), and says
// what it expected when a frame is not the one a test expects.
// All sockets belong to its own thread; the test talks to it through the methods below.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <source_location>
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

    // Checks the next received frame that no call before has checked, waiting for it as
    // waitUntil does: its code, and its body decompressed and read as text. A difference fails
    // the calling test at the caller's line and shows both bodies as text, never as zlib bytes.
    // Test thread only.
    void expectFrame(const QString& code, const QString& body,
                     std::source_location where = std::source_location::current());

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

    // Frames already checked by expectFrame. Test thread only.
    qsizetype checked_ = 0;

    // Peer thread only.
    int clientFd_ = -1;
    QByteArray outbox_;
};
