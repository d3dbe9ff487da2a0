// Load generator for dorvan-memberd, speaking the launcher's protocol over loopback.
// Starts the real server on a fresh SQLite store and measures, in one run:
//   1. idle connections held (each proven by one answered version query) and the server's
//      resident memory with them, against the 300 MB cap;
//   2. version queries per second and their p50/p99 latency over 1,000 busy connections,
//      against the goal of 10,000/s at p99 under 20 ms;
//   3. logins per second against the bound that the cores set, hashing at once (timed here, in
//      this run).
// Usage: bench_memberd [--memberd PATH] [--idle N] [--active N] [--seconds S] [--login-clients N]
// Every loop is bounded in time; all traffic stays on loopback.

#include "link/ServerUtil.h"
#include "memberd_child.h"
#include "report_row.h"
#include "server/암호해시.h"
#include "server/회원저장소.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Connections come from many clients, as they do in use: every 200 from a loopback address of
// their own (127.1.0.1, 127.1.0.2, …), under the server's cap of connections per address.
int 연결하기(quint16 port) {
    static int made = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f010001u + quint32(made++ / 200));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

struct 연결 {
    int fd = -1;
    QByteArray 요청;
    QByteArray 입력;
    Clock::time_point 보낸때;
    bool 대기 = false;
};

// Closed-loop clients on one epoll: each connection sends its request, waits for the reply,
// sends again. Latencies are kept from 측정시작 on; the run ends at 끝 (or when 한번만 and
// every connection has had one reply).
struct 부하결과 {
    qint64 응답수 = 0; // from 측정시작 on
    qint64 전체수 = 0; // warm-up included
    qint64 성공수 = 0; // warm-up included
    std::vector<double> 지연ms;
    double 초 = 0;
    bool 끊김 = false;
};

부하결과 돌리기(std::vector<연결>& conns, Clock::time_point 측정시작, Clock::time_point 끝,
                bool 한번만, const QString& 성공표시 = {}) {
    부하결과 out;
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < conns.size(); ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &ev);
    }
    const auto 보내기 = [&](연결& c) {
        c.보낸때 = Clock::now();
        c.대기 = true;
        if (::send(c.fd, c.요청.constData(), size_t(c.요청.size()), MSG_NOSIGNAL) !=
            c.요청.size()) {
            out.끊김 = true;
        }
    };
    for (연결& c : conns) {
        보내기(c);
    }
    size_t 남은한번 = conns.size();
    std::vector<epoll_event> events(1024);
    char buf[16384];
    while (Clock::now() < 끝 && !(한번만 && 남은한번 == 0) && !out.끊김) {
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), 100);
        for (int i = 0; i < n; ++i) {
            연결& c = conns[events[i].data.u64];
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                out.끊김 = true;
                break;
            }
            c.입력.append(buf, got);
            for (;;) {
                const qsizetype at = c.입력.size() >= 7 ? c.입력.indexOf(kFrameTerminator, 2) : -1;
                if (at < 0) {
                    break;
                }
                const auto now = Clock::now();
                if (!성공표시.isEmpty()) {
                    TStringStream frame(c.입력.left(at));
                    스트림압축풀기(frame);
                    out.성공수 += 본문텍스트(frame).contains(성공표시);
                }
                c.입력.remove(0, at + kTerminatorLength);
                c.대기 = false;
                ++out.전체수;
                if (now >= 측정시작) {
                    ++out.응답수;
                    out.지연ms.push_back(
                        std::chrono::duration<double, std::milli>(now - c.보낸때).count());
                }
                if (한번만) {
                    --남은한번;
                } else if (now < 끝) {
                    보내기(c);
                }
            }
        }
    }
    out.초 = std::chrono::duration<double>(std::min(Clock::now(), 끝) - 측정시작).count();
    ::close(ep);
    return out;
}

double 백분위(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void 닫기(std::vector<연결>& conns) {
    for (연결& c : conns) {
        ::close(c.fd);
    }
    conns.clear();
}

int 정수(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int idleCount = 정수(args, QStringLiteral("--idle"), 10'000);
    const int activeCount = 정수(args, QStringLiteral("--active"), 1'000);
    const int seconds = 정수(args, QStringLiteral("--seconds"), 10);
    const int loginClients = 정수(args, QStringLiteral("--login-clients"), 16);
    QString memberd =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../server/dorvan-memberd");
    if (const qsizetype i = args.indexOf(QStringLiteral("--memberd"));
        i >= 0 && i + 1 < args.size()) {
        memberd = args[i + 1];
    }
    std::signal(SIGPIPE, SIG_IGN);

    // Ten thousand sockets on each side: both processes raise their limit to the hard one.
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    if (rlim_t(idleCount) + 64 > rl.rlim_cur) {
        std::fprintf(stderr, "file limit %llu is too low for %d connections\n",
                     (unsigned long long)rl.rlim_cur, idleCount);
        return 1;
    }

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        T회원저장소 store(db);
        store.스키마준비();
        for (int i = 0; i < loginClients; ++i) {
            회원정보 m;
            m.아이디 = QStringLiteral("bench%1").arg(i);
            m.암호해시 = 암호해시::만들기(QStringLiteral("password-%1").arg(i), 해시비용{});
            m.가입시각 = 1;
            store.회원추가(m, false);
        }
        store.릴리스설정({QStringLiteral("1.0.0"), QStringLiteral("merovan-1.0.0.zip")});
    }

    // The bound for logins: what this machine's cores can hash at once, each core checking
    // passwords on a thread of its own, timed in this run just before and just after the logins
    // (a shared machine's speed drifts within a run). One check's time alone would overstate it
    // where the cores share a memory bus or a physical core, as Argon2id is bound by memory.
    const int cores = int(std::thread::hardware_concurrency());
    const QByteArray hashForTiming = 암호해시::만들기(QStringLiteral("password-x"), 해시비용{});
    std::vector<double> hashRates;
    double oneHashMs = 0;
    const auto timeHashes = [&] {
        constexpr int perThread = 10;
        std::vector<std::thread> threads;
        const auto t0 = Clock::now();
        for (int i = 0; i < cores; ++i) {
            threads.emplace_back([&] {
                for (int k = 0; k < perThread; ++k) {
                    암호해시::확인(hashForTiming, QStringLiteral("password-x"));
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        hashRates.push_back(double(cores * perThread) / seconds);
        const auto t1 = Clock::now();
        암호해시::확인(hashForTiming, QStringLiteral("password-x"));
        oneHashMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    };

    QProcess server;
    const quint16 port =
        memberd시작(server, memberd, db, dir.filePath(QStringLiteral("memberd.log")));
    if (port == 0) {
        std::fprintf(stderr, "dorvan-memberd (%s) did not start\n", qPrintable(memberd));
        return 1;
    }
    const qint64 pid = server.processId();
    const double rssStart = 메가바이트(pid);

    // 1. Idle connections.
    std::vector<연결> conns;
    const QByteArray version = 전송프레임(코드_버젼, {});
    for (int i = 0; i < idleCount; ++i) {
        const int fd = 연결하기(port);
        if (fd < 0) {
            break;
        }
        conns.push_back({fd, version, {}, {}, false});
    }
    const auto idleRun = 돌리기(conns, Clock::now(), Clock::now() + std::chrono::seconds(60), true);
    const qint64 held = idleRun.끊김 ? 0 : idleRun.응답수;
    QThread::msleep(500);
    const double rssIdle = 메가바이트(pid);
    닫기(conns);

    // 2. Version queries on busy connections.
    for (int i = 0; i < activeCount; ++i) {
        const int fd = 연결하기(port);
        if (fd >= 0) {
            conns.push_back({fd, version, {}, {}, false});
        }
    }
    const auto activeStart = Clock::now() + std::chrono::seconds(1);
    const auto activeRun =
        돌리기(conns, activeStart, activeStart + std::chrono::seconds(seconds), false);
    const double qps = double(activeRun.응답수) / activeRun.초;
    const double p50 = 백분위(activeRun.지연ms, 0.50);
    const double p99 = 백분위(activeRun.지연ms, 0.99);
    닫기(conns);

    // 3. Logins, each client with its own account, one request in flight per connection.
    for (int i = 0; i < loginClients; ++i) {
        NameValueList body;
        body.setValue(QStringLiteral("아이디"), QStringLiteral("bench%1").arg(i));
        body.setValue(QStringLiteral("암호"), QStringLiteral("password-%1").arg(i));
        body.setValue(QStringLiteral("내부아이피"), QStringLiteral("127.0.0.1"));
        body.setValue(QStringLiteral("컴퓨터이름"), QStringLiteral("BENCH"));
        body.setValue(QStringLiteral("컴퓨터시리얼"), QStringLiteral("12345"));
        body.setValue(QStringLiteral("사용중"), QStringLiteral("1"));
        body.setValue(QStringLiteral("게임종류"), QStringLiteral("로그인"));
        const int fd = 연결하기(port);
        if (fd >= 0) {
            conns.push_back({fd, 전송프레임(코드_로그인, body.text()), {}, {}, false});
        }
    }
    timeHashes();
    const auto loginStart = Clock::now() + std::chrono::seconds(1);
    const auto loginRun = 돌리기(conns, loginStart, loginStart + std::chrono::seconds(seconds),
                                 false, QStringLiteral("결과=성공"));
    const double lps = double(loginRun.응답수) / loginRun.초;
    const double loginP99 = 백분위(loginRun.지연ms, 0.99);
    닫기(conns);
    timeHashes();
    const double loginBound = (hashRates.front() + hashRates.back()) / 2;

    ::kill(pid_t(pid), SIGTERM);
    server.waitForFinished(60'000);
    const int exitCode = server.exitStatus() == QProcess::NormalExit ? server.exitCode() : -1;

    std::printf(
        "dorvan-memberd load test on %d cores (load generator on the same cores), SQLite store\n\n",
        cores);
    std::printf("%-44s %16s %26s %7s\n", "figure", "measured", "bound or baseline", "ratio");
    std::printf("%-44s %16lld %26d %7.2f\n", "idle connections held (each answered once)",
                (long long)held, idleCount, double(held) / idleCount);
    std::printf("%-44s %13.1f MB %23.0f MB %7.2f\n", "server resident memory with them held",
                rssIdle, 300.0, rssIdle / 300.0);
    std::printf("%-44s %13.1f MB %26s\n", "  (resident memory at start)", rssStart, "");
    const QByteArray activeLabel =
        QStringLiteral("version queries, %1 busy connections").arg(activeCount).toUtf8();
    std::printf("%-44s %14.0f/s %24.0f/s %7.2f\n", activeLabel.constData(), qps, 10'000.0,
                qps / 10'000.0);
    std::printf("%-44s %13.2f ms %26s\n", "  p50 latency", p50, "");
    std::printf("%-44s %13.2f ms %23.0f ms %7.2f\n", "  p99 latency (goal: under)", p99, 20.0,
                p99 / 20.0);
    std::printf("%-44s %14.1f/s %24.1f/s %7.2f\n", "logins (Argon2id 19 MiB, 2 passes)", lps,
                loginBound, lps / loginBound);
    std::printf("%-44s %9.1f/s, %.1f/s\n", "  cores hashing at once, before and after",
                hashRates.front(), hashRates.back());
    std::printf("%-44s %13.2f ms %26s\n", "  one hash check alone, for comparison", oneHashMs, "");
    std::printf("%-44s %13.0f ms %23.0f ms %7.2f\n", "  login p99 latency (launcher waits 3000)",
                loginP99, 3000.0, loginP99 / 3000.0);
    std::printf("%-44s %9lld of %lld\n", "  logins answered \"성공\" (warm-up included)",
                (long long)loginRun.성공수, (long long)loginRun.전체수);
    reportRow(
        QStringLiteral("server: idle connections held (goal %1)").arg(idleCount).toStdString(),
        formatted("%lld", (long long)held), formatted("%d", idleCount), double(held) / idleCount,
        ">= 1.00");
    reportRow("server: resident memory with them held", formatted("%.1f MB", rssIdle),
              "bound 300 MB", rssIdle / 300.0, "<= 1.00");
    reportRow(QStringLiteral("server: version queries, %1 busy connections")
                  .arg(activeCount)
                  .toStdString(),
              formatted("%.0f/s", qps), "goal 10,000/s", qps / 10'000.0, ">= 1.00");
    reportRow("server: version query p99 latency", formatted("%.2f ms", p99), "bound 20 ms",
              p99 / 20.0, "<= 1.00");
    reportRow("server: logins per second", formatted("%.1f/s", lps),
              formatted("%d cores hashing = %.1f/s", cores, loginBound), lps / loginBound,
              ">= 0.80");
    std::printf(
        "\nserver exit code after SIGTERM: %d%s\n", exitCode,
        activeRun.끊김 || loginRun.끊김 || idleRun.끊김 ? " (some connections were dropped!)" : "");
    return exitCode == 0 && !activeRun.끊김 && !loginRun.끊김 ? 0 : 1;
}
