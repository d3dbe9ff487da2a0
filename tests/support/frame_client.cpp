/*
 * A blocking TCP client that plays the launcher against a server under test. It connects,
 * optionally from a chosen local address, and writes whole frames built by 전송프레임. It splits
 * replies out of a buffer kept across receive calls, so bytes past one frame wait for the next.
 * Bodies are built and read back through NameValueList.
 */
#include "tests/support/frame_client.h"

#include "platform/error.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QString Reply::value(const QString& name) const {
    NameValueList list;
    // The body is parsed anew on every call.
    list.setText(body);
    return list.value(name);
}

QString requestBody(std::initializer_list<std::pair<QString, QString>> lines) {
    NameValueList list;
    for (const auto& [name, value] : lines) {
        list.setValue(name, value);
    }
    return list.text();
}

QString loginBody(const QString& id, const QString& password, const QString& computer) {
    return requestBody({{QStringLiteral("아이디"), id},
                        {QStringLiteral("암호"), password},
                        {QStringLiteral("내부아이피"), QStringLiteral("10.1.2.3")},
                        {QStringLiteral("컴퓨터이름"), computer},
                        {QStringLiteral("컴퓨터시리얼"), QStringLiteral("-559038737")},
                        {QStringLiteral("사용중"), QStringLiteral("1")},
                        {QStringLiteral("게임종류"), QStringLiteral("로그인")}});
}

QString signupBody(const QString& id, const QString& password, const QString& phone,
                   const QString& recommender) {
    return requestBody({{QStringLiteral("아이디"), id},
                        {QStringLiteral("암호"), password},
                        {QStringLiteral("전화번호"), phone},
                        {QStringLiteral("추천인"), recommender}});
}

FrameClient::FrameClient(quint16 port, const char* address, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connect fixes the source address the server sees; with from unset the kernel
    // picks one.
    if (from != nullptr && fd_ >= 0) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            const int err = errno;
            // A throwing constructor runs no destructor, so the descriptor is closed here before
            // throwing.
            close();
            throw DorvanError(
                QStringLiteral("bind to %1: %2").arg(QLatin1String(from), systemError(err)));
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    // A failed socket() also ends here, with fd_ still -1, and its errno is the one reported.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close();
        throw DorvanError(QStringLiteral("connect to port %1: %2").arg(port).arg(systemError(err)));
    }
    // TCP_NODELAY lets each small frame leave at once instead of waiting under Nagle's algorithm.
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

FrameClient::~FrameClient() {
    close();
}

void FrameClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void FrameClient::reset() {
    if (fd_ >= 0) {
        // Linger on with a zero timeout makes the following close send a reset instead of an
        // orderly end.
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

void FrameClient::send(const QString& code, const QString& body) {
    sendRaw(전송프레임(code, body));
}

void FrameClient::sendRaw(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        // send may write only part, so the loop resumes from at; MSG_NOSIGNAL turns a write to a
        // closed peer into an error return, thrown as DorvanError, instead of SIGPIPE.
        const ssize_t n =
            ::send(fd_, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            throw DorvanError(QStringLiteral("send failed"));
        }
        at += n;
    }
}

std::optional<Reply> FrameClient::receive(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // No terminator is looked for until the buffer holds at least 7 bytes, and the search
        // starts at offset 2.
        const qsizetype at = buf_.size() >= 7 ? buf_.indexOf(kFrameTerminator, 2) : -1;
        if (at >= 0) {
            TStringStream frame(buf_.left(at));
            // The frame and its terminator leave the buffer; bytes after them stay for the next
            // call.
            buf_.remove(0, at + kTerminatorLength);
            // The code comes from the raw frame's first kCodeLength bytes, before 스트림압축풀기 runs on
            // the frame.
            const QString code = QString::fromLatin1(frame.bytes().left(kCodeLength));
            스트림압축풀기(frame);
            return Reply{code, 본문텍스트(frame)};
        }
        pollfd p{fd_, POLLIN, 0};
        // Each poll waits only for what is left of one deadline, clamped at zero, so many partial
        // reads together still end within timeoutMs.
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        if (::poll(&p, 1, left) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // 0 means the server closed and a negative value a receive error; both give nullopt, as a
        // time-out does.
        if (n <= 0) {
            return std::nullopt;
        }
        buf_.append(chunk, n);
    }
}

bool FrameClient::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        if (::poll(&p, 1, left) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // Data that arrives first is read and discarded; only an orderly end (0) or a reset counts
        // as closed.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
}

quint16 FrameClient::localPort() const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // 0 when the socket is closed or getsockname fails.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}
