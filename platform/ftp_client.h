#pragma once
// FTP client of the update download, over libcurl. Everything runs synchronously
// on the calling thread; the work events fire on that thread while a retrieval runs.
//
// The control connection is libcurl's: it keeps a logged-in connection cached between calls and
// would silently open a new one when the old one has died. This class tracks the connection itself,
// so connected() says whether the connection that connect() opened is still there, and an operation
// on a dead connection fails instead of quietly logging in again.
//
// Always passive mode over IPv4, no proxy (not even one from the environment). Remote names are
// relative to the directory the login starts in and go to the server in UTF-8.
//
// Failures throw DorvanError: with the server's reply ("530 Login incorrect.") when the server
// refused, with the system's text ("Connection refused") when the network failed.

#include "platform/error.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

class QIODevice;

// A retrieval asked to start part way into the file, and the server refused the offset (REST).
class FtpResumeRefused : public DorvanError {
public:
    using DorvanError::DorvanError;
};
// A retrieval that went on past the most bytes its caller allowed.
class FtpTooLong : public DorvanError {
public:
    using DorvanError::DorvanError;
};
// A retrieval whose bytes the local file refused (a full disk, for one).
class FtpWriteFailed : public DorvanError {
public:
    using DorvanError::DorvanError;
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void setHost(const QString& host) { host_ = host; }
    QString host() const { return host_; }
    void setPort(quint16 port) { port_ = port; }
    quint16 port() const { return port_; }
    void setUsername(const QString& username) { username_ = username; }
    QString username() const { return username_; }
    void setPassword(const QString& password) { password_ = password; }
    // A connection attempt (TCP connect, greeting and login) gives up after this many ms.
    void setConnectTimeout(int ms) { connectTimeout_ = ms; }
    int connectTimeout() const { return connectTimeout_; }

    // The control connection opened by connect() is still open, as far as this side can see
    // (a server that closed it or died is noticed here, without sending anything).
    bool connected() const;
    // Opens the control connection and logs in. Throws when already connected, or with the
    // server's or the system's text when either step fails.
    void connect();
    // The size the server reports to SIZE; -1 when it answers with anything but a size (a
    // missing file, for one). Throws when not connected or when the connection fails.
    qint64 size(const QString& name);
    // Closes the connection, saying QUIT when it is still open. Never throws; safe when not
    // connected.
    void disconnect() noexcept;
    // The same as disconnect(): QUIT, then close.
    void quit() noexcept { disconnect(); }

    // Later retrievals use transfer type I. Retrievals are binary from the start as well; this
    // states it where the caller relies on it.
    void setBinary() { binary_ = true; }
    bool binary() const { return binary_; }

    // Retrieves `remote` from its start into `localPath`, replacing a file of that name. The
    // bytes go to a hidden file that takes the name only once the transfer has completed, so
    // after a failure `localPath` is as it was before the call (absent, or the old file). Calls
    // onWorkBegin once when the transfer starts (the expected size, -1 when the server gave
    // none) and onWork with the count received so far as bytes arrive. Throws when not
    // connected, when the remote file is missing, the transfer breaks or stalls for 60 s, the
    // local file cannot be written, `overwrite` is false and `localPath` exists, or `resume`
    // is true (continuing a partial file is not supported). An exception thrown by an event
    // handler ends the transfer and comes out of get() unchanged.
    void get(const QString& remote, const QString& localPath, bool overwrite = true,
             bool resume = false);

    // Retrieves `remote` into `sink`, which is open for writing, and fails with FtpTooLong as
    // soon as more than `maxBytes` arrive ("longer than …"): a server cannot make this side
    // store more than the caller allows. With `from` > 0 the server is asked (REST) to start
    // at that offset, the bytes before it being the caller's already; a server that refuses
    // fails with FtpResumeRefused, before any byte arrives. The events then count the whole
    // file: onWorkBegin gets the size including `from` (-1 when unknown), and onWork starts at
    // `from`. Stall limit and other errors as for get() above. After a failure the sink holds
    // every byte that was accepted, in order: a prefix of what the server sent.
    void get(const QString& remote, QIODevice& sink, qint64 maxBytes, qint64 from = 0);

    std::function<void(qint64 expectedSize)> onWorkBegin;
    std::function<void(qint64 count)> onWork;
    // Each piece of a retrieval as it arrives for the file, before onWork reports it: the
    // pieces in order are the file. A caller can take a hash on the way.
    std::function<void(const char* data, qint64 size)> onData;
    // Called over and over while any request waits on the network, at least every few tens of
    // milliseconds even when nothing arrives. An exception thrown here ends the request, closes
    // the connection and comes out of the operation unchanged: this is how a caller cancels or
    // puts a deadline on a request.
    std::function<void()> onWait;

    // A transfer that receives no byte for this long fails.
    static constexpr int kStallSeconds = 60;

private:
    struct Request;
    struct Session;
    // libcurl's callbacks: server replies, and the bytes of a retrieval.
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count,
                                      void* request);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count,
                                     void* request);
    // The session's easy handle, creating the session on first use.
    void* handle();
    // Applies the settings every request shares, with the URL of `name` (the login directory
    // when empty).
    void prepare(const QString& name);
    // Runs the prepared request; throws with the best text for what failed.
    void perform(Request& request);
    QString failureText(const Request& request, int curlCode) const;
    // Writes what a retrieval still holds and announces an empty file's transfer.
    void finishRetrieval(Request& request);
    // Turns a liveness check that failed into the error of an operation on a dead connection.
    void requireConnection();

    QString host_;
    quint16 port_ = 21;
    QString username_;
    QString password_;
    int connectTimeout_ = 20000;
    bool binary_ = true;
    // Set by connect(), cleared by disconnect() and by an operation that finds the connection
    // gone; connected() also checks the socket.
    bool connected_ = false;
    // libcurl's handles and the connection they cache; dropped by disconnect().
    std::unique_ptr<Session> session_;
};
