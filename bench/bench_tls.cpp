// TLS on the membership link, in one run against the real dorvan-memberd on loopback:
//
// 1. Round trip through the communication thread (요청보내기 + 응답받기) over TLS against the
//    same over plain frames, alternately in blocks: a login (the server hashes the password, as
//    in use) and a version request (no hashing, so what TLS itself costs shows).
// 2. Full TLS handshakes per second that dorvan-memberd completes, against `openssl s_server`
//    with the same certificate and no session tickets, both driven by `openssl s_time -new`.
// 3. Idle TLS connections held (10,000 by default), with the server's resident memory.
// 4. A handshake flood from one address against a server with its default limits: another
//    address's login round trip during the flood, against the same with the same flood aimed at
//    a decoy that accepts and closes at once (the server quiet, the machine as busy: on one
//    machine the flood's own work takes the server's cores, as an attacker elsewhere would not),
//    and against the same with no flood at all. The CPU the server spends during each says what
//    the flood costs it.
//
// Usage: bench_tls --memberd PATH [--rounds N] [--seconds S] [--idle N]

#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "memberd_child.h"
#include "report_row.h"
#include "server/암호해시.h"
#include "server/회원저장소.h"
#include "tests/support/free_port.h"
#include "thread_round_trips.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Handshakes per second that `openssl s_time -new` completes against the port in `seconds`.
double handshakesPerSecond(quint16 port, int seconds) {
    QProcess sTime;
    sTime.start(QStringLiteral("openssl"),
                {QStringLiteral("s_time"), QStringLiteral("-connect"),
                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-new"),
                 QStringLiteral("-time"), QString::number(seconds)});
    if (!sTime.waitForFinished((seconds + 60) * 1000)) {
        throw std::runtime_error("openssl s_time did not finish");
    }
    // "N connections in T real seconds, B bytes read per connection"
    const QString out = QString::fromUtf8(sTime.readAllStandardOutput());
    const auto m =
        QRegularExpression(QStringLiteral("(\\d+) connections in (\\d+) real seconds")).match(out);
    if (!m.hasMatch() || m.captured(2).toDouble() <= 0) {
        throw std::runtime_error("openssl s_time: " + out.toStdString());
    }
    return m.captured(1).toDouble() / m.captured(2).toDouble();
}

// openssl s_server on the same certificate, without session tickets as dorvan-memberd.
double sServerHandshakes(const QString& cert, const QString& key, int seconds) {
    const quint16 port = freeLoopbackPort();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert,
                  QStringLiteral("-key"), key, QStringLiteral("-num_tickets"), QStringLiteral("0"),
                  QStringLiteral("-quiet"), QStringLiteral("-naccept"), QStringLiteral("1000000")});
    for (int i = 0; i < 300; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) {
            break;
        }
        QThread::msleep(20);
    }
    const double rate = handshakesPerSecond(port, seconds);
    server.kill();
    server.waitForFinished();
    return rate;
}

// Opens `count` TLS connections and keeps them; each finishes its handshake before the next.
struct IdleTls {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    std::vector<std::pair<int, SSL*>> held;
    ~IdleTls() {
        for (auto& [fd, ssl] : held) {
            SSL_free(ssl);
            ::close(fd);
        }
        SSL_CTX_free(ctx);
    }
    void open(quint16 port, int count) {
        SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                throw std::runtime_error("cannot open idle connection " + std::to_string(i));
            }
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            held.emplace_back(fd, ssl);
            if (SSL_connect(ssl) != 1) {
                throw std::runtime_error("handshake of idle connection " + std::to_string(i));
            }
        }
    }
};

// Full TLS handshakes from one address (127.0.0.2), opened as fast as each thread can, until
// stopped: what a client replaying its ClientHello does. Counts the handshakes the server
// completed; the rest it closed on accepting.
class HandshakeFlood {
public:
    HandshakeFlood(quint16 port, int threads) {
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back([this, port] { run(port); });
        }
    }
    ~HandshakeFlood() { stop(); }
    void stop() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
    }
    long tried() const { return tried_; }
    long completed() const { return completed_; }
    // CPU seconds the flood's threads used, once stopped.
    double cpuSeconds() const { return cpuMicros_ / 1e6; }

private:
    void run(quint16 port) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        while (!stop_) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000002);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            // A reset on close: thousands of connections a second would use up the ports.
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                ++tried_;
                SSL* ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fd);
                if (SSL_connect(ssl) == 1) {
                    ++completed_;
                }
                SSL_free(ssl);
            }
            ::close(fd);
        }
        SSL_CTX_free(ctx);
        timespec used{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        cpuMicros_ += used.tv_sec * 1'000'000L + used.tv_nsec / 1000;
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> tried_{0};
    std::atomic<long> completed_{0};
    std::atomic<long> cpuMicros_{0};
    std::vector<std::thread> threads_;
};

// Accepts on 127.0.0.1 and closes each connection at once: where the flood goes when it is to
// load the machine as it does without reaching the server.
class Decoy {
public:
    Decoy() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(fd_, 1024) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            throw std::runtime_error("cannot listen for the decoy");
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            pollfd p{fd_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&p, 1, 50) > 0) {
                    const int c = ::accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        ::close(c);
                    }
                }
            }
        });
    }
    ~Decoy() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// CPU seconds (user and system) a process has used so far.
double processCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The flood's handshakes write to connections the server already closed.
    std::signal(SIGPIPE, SIG_IGN);
    QString memberd;
    int rounds = 400;
    int seconds = 10;
    int idleCount = 10'000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--memberd")) {
            memberd = args[i + 1];
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(10, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--seconds")) {
            seconds = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--idle")) {
            idleCount = std::max(1, args[i + 1].toInt());
        }
    }
    if (memberd.isEmpty()) {
        std::fprintf(stderr, "usage: bench_tls --memberd PATH [--rounds N] [--seconds S] "
                             "[--idle N]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.sqlite"));
    const QString cert = dir.filePath(QStringLiteral("server.crt"));
    const QString key = dir.filePath(QStringLiteral("server.key"));
    {
        회원저장소 store(db);
        store.스키마준비();
        회원정보 m;
        m.아이디 = QStringLiteral("bench");
        m.암호해시 = 암호해시::만들기(QStringLiteral("bench-password"), 해시비용{});
        m.가입시각 = 1;
        store.회원추가(m, false);
        store.릴리스설정({QStringLiteral("1.0.0"), QStringLiteral("merovan-1.0.0.zip")});
    }
    if (QProcess::execute(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"),
                           QStringLiteral("-newkey"), QStringLiteral("ec"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                           QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("30"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert}) != 0) {
        std::fprintf(stderr, "openssl req failed\n");
        return 1;
    }
    QFile certFile(cert);
    certFile.open(QIODevice::ReadOnly);
    const QByteArray pin = TcpClient::publicKeyPin(certFile.readAll());

    const std::unique_ptr<MemberdProcess> server = memberd시작(
        memberd, db,
        {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key,
         QStringLiteral("--connections-per-address"), QString::number(idleCount + 100),
         // Steps 2 and 3 measure handshakes and connections from one address: no limit a second.
         QStringLiteral("--connections-per-second"), QStringLiteral("1000000")});
    if (!server) {
        return 1;
    }
    const quint16 port = server->port();

    // 1. Round trips, alternately in blocks so that a busy spell hits both sides.
    NameValueList login;
    login.setValue(QStringLiteral("아이디"), QStringLiteral("bench"));
    login.setValue(QStringLiteral("암호"), QStringLiteral("bench-password"));
    login.setValue(QStringLiteral("아이피"), QStringLiteral("192.168.10.77"));
    const TcpClient::TlsOptions tls{true, pin, {}};
    const TcpClient::TlsOptions plain{};
    struct Kind {
        const char* name;
        QString code;
        QString body;
        int rounds;
        std::vector<double> overTls, overPlain;
    };
    Kind kinds[] = {{"login", 코드_로그인, login.text(), std::max(10, rounds / 8), {}, {}},
                    {"version request", 코드_버젼, QString(), rounds, {}, {}}};
    for (Kind& k : kinds) {
        const int block = std::max(5, k.rounds / 4);
        for (int done = 0; done < k.rounds; done += block) {
            const int n = std::min(block, k.rounds - done);
            const auto p = threadRoundTrips(port, plain, k.code, k.body, n, false);
            const auto t = threadRoundTrips(port, tls, k.code, k.body, n, false);
            k.overPlain.insert(k.overPlain.end(), p.begin(), p.end());
            k.overTls.insert(k.overTls.end(), t.begin(), t.end());
        }
        const double mt = median(k.overTls) / 1000.0;
        const double mp = median(k.overPlain) / 1000.0;
        std::printf("%s round trip through the communication thread, %d each: TLS %.3f ms, "
                    "plain %.3f ms (medians), ratio %.3f\n",
                    k.name, k.rounds, mt, mp, mt / mp);
        reportRow(formatted("%s round trip over TLS", k.name), formatted("%.3f ms", mt),
                  formatted("plain %.3f ms", mp), mt / mp,
                  &k == &kinds[0] ? "<= 1.05" : "(TLS's own cost)");
    }

    // 2. Handshakes per second, ours then s_server's then ours again, averaged per side.
    const double ours1 = handshakesPerSecond(port, seconds);
    const double theirs = sServerHandshakes(cert, key, seconds);
    const double ours2 = handshakesPerSecond(port, seconds);
    const double ours = (ours1 + ours2) / 2;
    std::printf("full TLS handshakes per second (openssl s_time -new, %d s each): dorvan-memberd "
                "%.0f (%.0f, %.0f), openssl s_server %.0f, ratio %.2f\n",
                seconds, ours, ours1, ours2, theirs, ours / theirs);
    reportRow("TLS handshakes per second", formatted("%.0f /s", ours),
              formatted("openssl s_server %.0f /s", theirs), ours / theirs, ">= 0.80");

    // 3. Idle TLS connections held.
    const double before = double(상주바이트(server->pid())) / (1024 * 1024);
    IdleTls idle;
    const auto t0 = Clock::now();
    idle.open(port, idleCount);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    QThread::msleep(500);
    const double held = double(상주바이트(server->pid())) / (1024 * 1024);
    std::printf("%d idle TLS connections opened in %.1f s; server resident memory %.1f MB "
                "(%.1f MB before them, %.1f KB each)\n",
                idleCount, took, held, before, (held - before) * 1024 / idleCount);
    reportRow(formatted("server: resident memory with %d idle TLS connections", idleCount),
              formatted("%.1f MB", held), "bound 500 MB", held / 500.0, "<= 1.00");

    server->stop();

    // 4. The same logins from 127.0.0.1 against a server with its default limits, in blocks
    //    taken in turn: quiet, during a flood from 127.0.0.2 aimed at a decoy, and during the
    //    same flood aimed at the server.
    const std::unique_ptr<MemberdProcess> limited = memberd시작(
        memberd, db, {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    if (!limited) {
        return 1;
    }
    const int floodRounds = std::max(12, rounds / 8);
    const int block = std::max(4, floodRounds / 4);
    struct Side {
        std::vector<double> logins;
        double seconds = 0, serverCpu = 0, floodCpu = 0;
        long tried = 0, done = 0;
    };
    Side quiet, decoyed, flooded;
    const Decoy decoy;
    const auto measure = [&](Side& side, int n, int floodPort) {
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds(limited->pid());
        std::unique_ptr<HandshakeFlood> flood;
        if (floodPort != 0) {
            flood = std::make_unique<HandshakeFlood>(quint16(floodPort), 2);
            QThread::msleep(200); // the flood under way before the first login
        }
        const auto l = threadRoundTrips(limited->port(), tls, 코드_로그인, login.text(), n, false);
        if (flood) {
            flood->stop();
            side.tried += flood->tried();
            side.done += flood->completed();
            side.floodCpu += flood->cpuSeconds();
        }
        side.serverCpu += processCpuSeconds(limited->pid()) - cpu0;
        side.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        side.logins.insert(side.logins.end(), l.begin(), l.end());
    };
    for (int done = 0; done < floodRounds; done += block) {
        const int n = std::min(block, floodRounds - done);
        measure(quiet, n, 0);
        measure(decoyed, n, decoy.port());
        measure(flooded, n, limited->port());
    }
    const double mq = median(quiet.logins) / 1000.0;
    const double md = median(decoyed.logins) / 1000.0;
    const double mf = median(flooded.logins) / 1000.0;
    const auto share = [](double cpu, double seconds) { return 100.0 * cpu / seconds; };
    std::printf("login round trip over TLS from another address (medians of %d): %.3f ms during "
                "a handshake flood from one address (%.0f connections/s tried, %.0f handshakes/s "
                "completed; server %.0f%% of a core, flood %.0f%%), %.3f ms during the same flood "
                "aimed at a decoy (%.0f connections/s; server %.0f%%, flood %.0f%%), %.3f ms "
                "quiet (server %.0f%%); ratio %.3f to the decoy, %.3f to quiet\n",
                floodRounds, mf, flooded.tried / flooded.seconds, flooded.done / flooded.seconds,
                share(flooded.serverCpu, flooded.seconds), share(flooded.floodCpu, flooded.seconds),
                md, decoyed.tried / decoyed.seconds, share(decoyed.serverCpu, decoyed.seconds),
                share(decoyed.floodCpu, decoyed.seconds), mq, share(quiet.serverCpu, quiet.seconds),
                mf / md, mf / mq);
    reportRow("login round trip during a handshake flood from another address",
              formatted("%.3f ms", mf),
              formatted("the same flood aimed at a decoy %.3f ms (quiet %.3f ms; flood: %.0f "
                        "handshakes/s done)",
                        md, mq, flooded.done / flooded.seconds),
              mf / md, "<= 1.25");
    limited->stop();
    return 0;
}
