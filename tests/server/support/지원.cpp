/*
 * Helpers the server tests use to talk to the programs under test. FrameClient opens a plain TCP
 * socket, sends requests built by 요청프레임, and splits the bytes it receives into 응답 frames, keeping
 * any extra bytes for the next call. MemberdProcess starts dorvan-memberd on a port the system
 * picks and reads that port from its log. 관리실행 runs dorvan-admin once, with stdin, stdout and
 * stderr held in files. Waits either poll with 될때까지 or use poll() with a deadline.
 */
#include "지원.h"

#include "platform/error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// cond is always called at least once, even with a timeout of 0, and then about every 10 ms until
// it returns true or the deadline passes.
bool 될때까지(const std::function<bool()>& cond, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

QString 프로그램경로(const QString& name) {
    // DORVAN_BINARY_DIR comes from the build, so the tests run the programs of that build and not
    // ones found on PATH.
    return QStringLiteral(DORVAN_BINARY_DIR "/server/") + name;
}

QString 응답::값(const QString& name) const {
    NameValueList list;
    // The body is parsed again on every call, so looking up several names repeats the parsing.
    list.setText(본문);
    return list.value(name);
}

QByteArray 요청프레임(const QString& 코드, const QString& 본문) {
    TStringStream s;
    s.writeString(코드);
    s.writeString(본문);
    // The code and body are written first and 스트림압축 is applied to the whole stream. Only the
    // terminator that follows stays outside it.
    스트림압축(s);
    return s.takeBytes() + QByteArray(kFrameTerminator);
}

QString 본문(std::initializer_list<std::pair<QString, QString>> lines) {
    NameValueList list;
    for (const auto& [name, value] : lines) {
        list.setValue(name, value);
    }
    return list.text();
}

FrameClient::FrameClient(quint16 port, const char* address, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The source address is bound before connect, so the server sees the connection come from
    // `from`. If socket() failed, this step is skipped and the connect check below throws.
    if (from != nullptr && fd_ >= 0) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            // errno is saved before 닫기(), because close() may overwrite it.
            const int err = errno;
            닫기();
            throw DorvanError(QStringLiteral("bind to %1: %2")
                                  .arg(QLatin1String(from), QString::fromLocal8Bit(strerror(err))));
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        닫기();
        throw DorvanError(QStringLiteral("connect to port %1: %2")
                              .arg(port)
                              .arg(QString::fromLocal8Bit(strerror(err))));
    }
    // TCP_NODELAY sends each small frame at once instead of holding it back to merge with later
    // data.
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

FrameClient::~FrameClient() {
    닫기();
}

void FrameClient::닫기() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void FrameClient::보내기(const QString& 코드, const QString& 본문) {
    날것보내기(요청프레임(코드, 본문));
}

void FrameClient::날것보내기(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
        // it surfaces as the exception below. Partial sends continue from `at`.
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

std::optional<응답> FrameClient::받기(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // buf_ may already hold a whole frame from an earlier read, so it is searched before
        // waiting on the socket.
        const qsizetype at = buf_.size() >= 7 ? buf_.indexOf(kFrameTerminator, 2) : -1;
        if (at >= 0) {
            TStringStream frame(buf_.left(at));
            buf_.remove(0, at + kTerminatorLength);
            // The code is taken from the raw frame before 스트림압축풀기 changes it.
            const QString code = QString::fromLatin1(frame.bytes().left(kCodeLength));
            스트림압축풀기(frame);
            return 응답{code, 본문텍스트(frame)};
        }
        pollfd p{fd_, POLLIN, 0};
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        // A timeout, a poll error, the peer closing and a recv error all give nullopt, so a caller
        // cannot tell them apart.
        if (::poll(&p, 1, left) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        buf_.append(chunk, n);
    }
}

// Data the peer still sends is read and thrown away. Only a clean close or a reset counts as
// closed.
bool FrameClient::닫힘기다리기(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        if (::poll(&p, 1, left) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
}

MemberdProcess::MemberdProcess(const QStringList& args, const QProcessEnvironment& env,
                               int fdLimit) {
    logPath_ = dir_.filePath(QStringLiteral("memberd.log"));
    ChildProcess::Options options;
    options.environment = env;
    options.stderrPath = logPath_;
    options.fdLimit = fdLimit;
    proc_ = std::make_unique<ChildProcess>(
        프로그램경로(QStringLiteral("dorvan-memberd")),
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + args, options);
    static const QRegularExpression portLine(QStringLiteral("\\(port (\\d+)\\)"));
    QRegularExpressionMatch m;
    될때까지(
        [&] {
            m = portLine.match(로그());
            // The wait also ends if the process exits, so a failed start is reported with the log
            // instead of after 30 seconds.
            return m.hasMatch() || !proc_->running();
        },
        30'000);
    if (!m.hasMatch()) {
        throw DorvanError(QStringLiteral("dorvan-memberd did not come up:\n%1").arg(로그()));
    }
    port_ = quint16(m.captured(1).toUInt());
}

MemberdProcess::~MemberdProcess() = default; // the child is killed and reaped if it still runs

QString MemberdProcess::로그() const {
    QFile f(logPath_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool MemberdProcess::로그기다리기(const QString& needle, int timeoutMs) const {
    return 될때까지([&] { return 로그().contains(needle); }, timeoutMs);
}

// The return value is the exit code after SIGTERM, or -1 if SIGKILL was needed within the 30
// seconds.
int MemberdProcess::멈추기() {
    proc_->signal(SIGTERM);
    if (!proc_->waitForFinished(30'000)) {
        proc_->signal(SIGKILL);
        proc_->waitForFinished(10'000);
        return -1;
    }
    return proc_->exitCode();
}

관리결과 관리실행(const QStringList& args, const QByteArray& 입력) {
    QTemporaryDir dir;
    ChildProcess::Options options;
    options.stdinPath = dir.filePath(QStringLiteral("in"));
    options.stdoutPath = dir.filePath(QStringLiteral("out"));
    options.stderrPath = dir.filePath(QStringLiteral("err"));
    QFile in(options.stdinPath);
    관리결과 r;
    // If the input cannot be written, a default 관리결과 is returned without running dorvan-admin.
    if (!in.open(QIODevice::WriteOnly) || in.write(입력) != 입력.size()) {
        return r;
    }
    in.close();
    ChildProcess p(프로그램경로(QStringLiteral("dorvan-admin")), args, options);
    if (!p.waitForFinished(60'000)) {
        return r; // killed and reaped by p's destructor
    }
    // A file that is missing or cannot be read becomes an empty string, not an error.
    const auto readAll = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    r.종료코드 = p.exitCode();
    r.출력 = readAll(options.stdoutPath);
    r.오류 = readAll(options.stderrPath);
    return r;
}
