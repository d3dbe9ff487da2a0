// How much a hostile client can grow the membership server's store: one client on loopback
// logs in to a locked ID as fast as the server answers, for a fixed time, every frame a little
// different (its computer name) so that none is answered as a resend of another.
// Starts the real server on a fresh SQLite store, signs the account up and locks it over the
// wire like any client, then floods. Prints the store's size (file and write-ahead log) before
// and after, and once more after the server has stopped and folded its log into the file.
// Usage: bench_store_growth [--memberd PATH] [--seconds S]

#include "link/ServerUtil.h"
#include "memberd_child.h"
#include "report_row.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QString 로그인(const QString& password, qint64 n) {
    NameValueList body;
    body.setValue(QStringLiteral("아이디"), QStringLiteral("flood"));
    body.setValue(QStringLiteral("암호"), password);
    body.setValue(QStringLiteral("내부아이피"), QStringLiteral("10.0.0.1"));
    body.setValue(QStringLiteral("컴퓨터이름"), QStringLiteral("FLOOD-%1").arg(n));
    body.setValue(QStringLiteral("컴퓨터시리얼"), QStringLiteral("12345"));
    body.setValue(QStringLiteral("사용중"), QStringLiteral("1"));
    body.setValue(QStringLiteral("게임종류"), QStringLiteral("로그인"));
    return body.text();
}

// One blocking connection that counts reply frames by the launcher's rule.
class 연결 {
public:
    explicit 연결(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~연결() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool 열림() const { return fd_ >= 0; }
    bool 보내기(const QByteArray& bytes) {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Reads what is there (waiting up to timeoutMs for the first byte) and returns the reply
    // frames completed by it; the last one's text in 마지막.
    int 받기(int timeoutMs, QByteArray* 마지막 = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return 0;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return -1;
        }
        buf_.append(chunk, n);
        int frames = 0;
        for (qsizetype end = buf_.indexOf(kFrameTerminator, kCodeLength + 1 - kTerminatorLength);
             end >= 0; end = buf_.indexOf(kFrameTerminator, kCodeLength + 1 - kTerminatorLength)) {
            if (마지막 != nullptr) {
                TStringStream s(buf_.left(end));
                스트림압축풀기(s);
                *마지막 = 본문텍스트(s).toUtf8();
            }
            buf_.remove(0, end + kTerminatorLength);
            ++frames;
        }
        return frames;
    }
    QByteArray 답(const QByteArray& frame) {
        QByteArray reply;
        if (!보내기(frame)) {
            return {};
        }
        for (int i = 0; i < 100; ++i) {
            const int n = 받기(100, &reply);
            if (n != 0) {
                return n > 0 ? reply : QByteArray();
            }
        }
        return {};
    }

private:
    int fd_ = -1;
    QByteArray buf_;
};

qint64 크기(const QString& db) {
    return QFileInfo(db).size() + QFileInfo(db + QStringLiteral("-wal")).size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString memberd =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../server/dorvan-memberd");
    int seconds = 30;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--memberd")) {
            memberd = args[i + 1];
        } else if (args[i] == QLatin1String("--seconds")) {
            seconds = std::max(1, args[i + 1].toInt());
        }
    }
    std::signal(SIGPIPE, SIG_IGN);

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("members.sqlite"));
    const std::unique_ptr<MemberdProcess> server = memberd시작(memberd, db);
    if (!server) {
        return 1;
    }
    const quint16 port = server->port();

    연결 c(port);
    NameValueList signUp;
    signUp.setValue(QStringLiteral("아이디"), QStringLiteral("flood"));
    signUp.setValue(QStringLiteral("암호"), QStringLiteral("right-password"));
    signUp.setValue(QStringLiteral("전화번호"), QStringLiteral("01098765432"));
    signUp.setValue(QStringLiteral("추천인"), QStringLiteral("수원"));
    const bool created =
        c.열림() && c.답(전송프레임(코드_회원가입, signUp.text())).contains("결과=성공");
    // The server's default: five failures lock the ID for five minutes.
    QByteArray last;
    for (int i = 0; created && i < 5; ++i) {
        last = c.답(전송프레임(코드_로그인, 로그인(QStringLiteral("wrong-%1").arg(i), i)));
    }
    if (!created || !QString::fromUtf8(last).contains(QStringLiteral("잠시"))) {
        std::fprintf(stderr, "could not sign up and lock the account\n");
        return 1; // the server is killed on the way out
    }

    const qint64 before = 크기(db);
    // Up to 24 requests in flight: below the server's 32 per connection, so it keeps reading.
    constexpr int kInFlight = 24;
    qint64 sent = 0;
    qint64 answered = 0;
    int inFlight = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    bool broken = false;
    while (Clock::now() < end && !broken) {
        while (inFlight < kInFlight) {
            if (!c.보내기(
                    전송프레임(코드_로그인, 로그인(QStringLiteral("right-password"), ++sent)))) {
                broken = true;
                break;
            }
            ++inFlight;
        }
        const int n = c.받기(100);
        if (n < 0) {
            broken = true;
        } else {
            answered += n;
            inFlight -= n;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const qint64 after = 크기(db);
    server->stop(60'000);
    const qint64 stopped = 크기(db);

    std::printf("locked-ID login flood from one client, %d s, SQLite store (%s)\n", seconds,
                qPrintable(memberd));
    std::printf("  refusals answered      %lld (%.0f/s)%s\n", (long long)answered,
                double(answered) / elapsed, broken ? ", connection lost" : "");
    std::printf("  store before           %.1f KB (file and write-ahead log)\n", before / 1024.0);
    std::printf("  store after            %.1f KB\n", after / 1024.0);
    std::printf("  store after the stop   %.1f KB (log folded into the file)\n", stopped / 1024.0);
    reportRow(formatted("server: store after a %d s locked-ID login flood", seconds),
              formatted("%.1f KB (%.0f KB with its log)", stopped / 1024.0, after / 1024.0),
              formatted("before %.1f KB", before / 1024.0), double(stopped) / double(before), "");
    return broken ? 1 : 0;
}
