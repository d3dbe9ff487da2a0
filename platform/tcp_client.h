#pragma once
// Blocking TCP client of the communication thread: one connection at a time to host:port,
// a user-space input buffer that readByte() serves from, and waits that another thread can cut
// short. Every operation except the setters, wake() and interrupt() belongs to the one thread
// that owns the connection (the owner may connect once before handing it over).
//
// Failures throw DorvanError with a text for the communication log.
//
// With TLS on (OpenSSL), connect() also completes the handshake within the connect time-out and
// checks the server before it returns, so nothing is ever written to a server that failed the
// check; reads and writes then carry the same bytes through TLS, and the waits, the wake-up
// and the interrupt work as on a plain connection.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void setHost(const QString& host);
    QString host() const;
    void setPort(quint16 port) { port_.store(port); }
    quint16 port() const { return port_.load(); }
    // A connection attempt gives up after this many ms; 0 or less waits as long as the system does.
    void setConnectTimeout(int ms) { connectTimeout_.store(ms); }
    int connectTimeout() const { return connectTimeout_.load(); }
    // -1 and 0: a read waits without limit; n > 0: a read that gets no byte within n ms fails.
    void setReadTimeout(int ms) { readTimeout_.store(ms); }
    int readTimeout() const { return readTimeout_.load(); }

    // TLS for the connections opened from now on. pin: the base64 SHA-256 of the server's
    // SubjectPublicKeyInfo, which alone decides (a self-signed certificate), its validity dates
    // still checked; empty: the chain must verify against the system's trust store and name
    // serverName (the host when empty). TLS 1.2 at least.
    struct TlsOptions {
        bool enabled = false;
        QByteArray pin;
        QString serverName;
    };
    void setTls(const TlsOptions& options);
    TlsOptions tls() const;
    // The base64 SHA-256 of a PEM or DER certificate's SubjectPublicKeyInfo, as TlsOptions::pin
    // wants it; empty when it cannot be read.
    static QByteArray publicKeyPin(const QByteArray& certificate);

    // Opens a connection to host:port (IPv4) with an empty input buffer. Throws when the host is
    // empty or unknown, the connection is refused or times out, or the client is already
    // connected.
    void connect();
    // Open and not closed by the peer, as far as this side has noticed.
    bool connected() const { return fd_ >= 0 && !peerClosed_; }
    // Closes the connection and drops unread input. Never throws.
    void disconnect() noexcept;
    // The I/O channel is open (also after the peer closed its side, until disconnect()).
    bool opened() const { return fd_ >= 0; }

    // Writes all of `bytes`, with no framing of its own.
    void write(const QByteArray& bytes);
    // Throws when the peer has closed the connection, even if received bytes remain unread.
    void checkForDisconnect() const;
    // Received bytes not read yet.
    std::size_t inputBufferSize() const { return tail_ - head_; }
    // Waits up to `ms` for bytes to arrive and buffers them; true as soon as new bytes came in.
    // Returns false early, with nothing received, when woken or interrupted. Never fails for
    // lack of data; a peer's close is recorded for connected() and checkForDisconnect().
    bool checkForDataOnSource(int ms);
    // The next received byte, waiting as the read timeout allows. Throws on a read timeout, a
    // closed connection or an interrupt.
    unsigned char readByte() {
        if (head_ < tail_) {
            return static_cast<unsigned char>(buffer_[head_++]);
        }
        return readByteSlow();
    }
    // The received bytes not read yet, oldest first, for a reader that takes them in bulk. Valid
    // until the next call that reads, waits or disconnects.
    QByteArrayView buffered() const {
        return QByteArrayView(buffer_.data() + head_, qsizetype(tail_ - head_));
    }
    // Marks the first `count` bytes of buffered() as read (at most all of them).
    void skip(std::size_t count) { head_ += std::min(count, tail_ - head_); }
    // Waits as the read timeout allows until more bytes are buffered than now. Throws as
    // readByte() does.
    void readMore();

    // Thread-safe: ends the owner's current (or next) wait for data at once. Waits inside a
    // read, a write or a connect go on.
    void wake() noexcept;
    // Thread-safe and final: every wait of this client, now or later, ends at once with an
    // error, so a thread blocked in a read without limit can be stopped. Bytes already buffered
    // can still be read.
    void interrupt() noexcept;
    bool interrupted() const { return interrupted_.load(); }

private:
    enum class Wait { Ready, TimedOut, Woken };
    // Polls the socket for `events` and the wake-up channel. timeoutMs < 0 waits without limit.
    Wait waitFor(short events, int timeoutMs);
    void drainWake() noexcept;
    // A write waits until the socket is ready for `events`; only an interrupt cuts it short.
    void waitToWrite(short events);
    // Reads what the socket holds (at least one byte unless it is closed) into the buffer;
    // false when the peer has closed the connection.
    bool fill();
    unsigned char readByteSlow();
    [[noreturn]] void throwInterrupted() const;
    // TLS over the open socket, until the deadline; throws with the reason.
    void handshake(bool limited, std::chrono::steady_clock::time_point deadline);
    void checkServer();
    // Waits as an OpenSSL call that wants to read or write asks; true when it may go on.
    Wait waitForTls(int sslError, int timeoutMs);
    bool fillTls();
    // SSL_write without SIGPIPE: a server that has gone is an error, never the end of us.
    int writeTls(const char* bytes, int size);
    void closeTls() noexcept;
    // `what`, with OpenSSL's reason (the certificate check's when that failed).
    QString tlsFailure(const QString& what, int sslError) const;

    mutable std::mutex hostLock_;
    QString host_;
    std::atomic<quint16> port_{0};
    std::atomic<int> connectTimeout_{3000};
    std::atomic<int> readTimeout_{-1};
    TlsOptions tlsOptions_;

    ssl_ctx_st* sslContext_ = nullptr;
    ssl_st* ssl_ = nullptr;

    int fd_ = -1;
    bool peerClosed_ = false;
    // Unread input is buffer_[head_ .. tail_).
    std::vector<char> buffer_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;

    // The wake-up channel, alive as long as the client: an eventfd, or on Windows, where only
    // sockets can be waited on with the connection, a loopback datagram socket.
    int wakeFd_ = -1;
    std::atomic<bool> interrupted_{false};
};
