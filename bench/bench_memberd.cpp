// Load generator for dorvan-memberd, speaking the launcher's protocol over loopback.
// Starts the real server on a fresh SQLite store and measures, in one run:
//   1. idle connections held (each proven by one answered version query), the server's
//      resident memory with them and its bytes per connection beside the kernel's own memory
//      per socket, measured over the same connections;
//   2. version queries per second and their p50/p99 latency over 1,000 busy connections,
//      against redis-server answering PING over the same generator, the same number of
//      connections and one request in flight on each (alternating, two rounds each);
//   3. logins per second against the bound that the cores set, hashing at once (timed here, in
//      this run);
//   4. a reconnect storm: a freshly started server, 20,000 connections arriving within one
//      second, each sending a version query at once.
// Usage: bench_memberd [--memberd PATH] [--idle N] [--active N] [--seconds S]
//                      [--login-clients N] [--storm N]
// Every loop is bounded in time; all traffic stays on loopback.

#include "link/ServerUtil.h"
#include "load_generator.h"
#include "memberd_child.h"
#include "redis_child.h"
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
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each loopback address here stands for a NAT with hundreds of launchers, all of which the bench
// connects at once; the limit of new connections a second per address is measured in bench_tls.
const QStringList kOpenAtOnce{QStringLiteral("--connections-per-second"),
                              QStringLiteral("1000000")};

using Clock = std::chrono::steady_clock;
using namespace 부하;

int 정수(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

// Raises this process's descriptor limit to at least 필요 where it may (the hard limit too,
// with the right to), else to the hard limit; the children started later inherit it.
rlim_t 파일한도올리기(rlim_t 필요) {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_max < 필요) {
        rlimit more{필요, 필요};
        if (setrlimit(RLIMIT_NOFILE, &more) == 0) {
            return 필요;
        }
    }
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
    return rl.rlim_cur;
}

std::vector<연결> 연결들열기(quint16 port, int 수, const QByteArray& 요청) {
    std::vector<연결> conns;
    conns.reserve(size_t(수));
    for (int i = 0; i < 수; ++i) {
        const int fd = 연결하기(port);
        if (fd < 0) {
            break;
        }
        conns.push_back({fd, 요청, {}, {}});
    }
    return conns;
}

// Busy connections: 수 of them, one request in flight on each, for 초 after a second of
// warm-up. The results of several rounds add up.
void 바쁜연결(quint16 port, int 수, int 초, const QByteArray& 요청, const 응답끝& 응답,
              부하결과& 합) {
    std::vector<연결> conns = 연결들열기(port, 수, 요청);
    const auto start = Clock::now() + std::chrono::seconds(1);
    const 부하결과 r = 돌리기(conns, start, start + std::chrono::seconds(초), false, 응답);
    합.응답수 += r.응답수;
    합.초 += r.초;
    합.끊김 = 합.끊김 || r.끊김 || int(conns.size()) < 수;
    합.지연ms.insert(합.지연ms.end(), r.지연ms.begin(), r.지연ms.end());
    닫기(conns);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int idleCount = 정수(args, QStringLiteral("--idle"), 10'000);
    const int activeCount = 정수(args, QStringLiteral("--active"), 1'000);
    const int seconds = 정수(args, QStringLiteral("--seconds"), 10);
    const int loginClients = 정수(args, QStringLiteral("--login-clients"), 16);
    const int stormCount = 정수(args, QStringLiteral("--storm"), 20'000);
    QString memberd =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../server/dorvan-memberd");
    if (const qsizetype i = args.indexOf(QStringLiteral("--memberd"));
        i >= 0 && i + 1 < args.size()) {
        memberd = args[i + 1];
    }
    std::signal(SIGPIPE, SIG_IGN);

    // One descriptor per connection on each side: both processes need the limit (the server
    // raises its own soft limit to the hard one it inherits from here).
    const rlim_t fileLimit =
        파일한도올리기(rlim_t(std::max({idleCount, stormCount, activeCount})) + 1024);
    // Where the limit cannot be raised far enough (a container's hard limit), the idle and storm
    // rows run with as many connections as it allows and say so.
    const int possible = int(std::min<rlim_t>(fileLimit - std::min<rlim_t>(fileLimit, 256),
                                              rlim_t(std::numeric_limits<int>::max())));
    const int idleTarget = std::min(idleCount, possible);
    const int stormTarget = std::min(stormCount, possible);
    const bool idlePossible = idleTarget > 0;
    const bool stormPossible = stormTarget > 0;

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        회원저장소 store(db);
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

    const std::unique_ptr<MemberdProcess> server = memberd시작(memberd, db, kOpenAtOnce);
    if (!server) {
        return 1;
    }
    const quint16 port = server->port();
    const qint64 pid = server->pid();
    const qint64 rssStart = 상주바이트(pid);

    // 1. Idle connections, and the kernel's memory for the same sockets (both ends are on this
    // machine: every connection is two sockets to the kernel, one to the server).
    const QByteArray version = 전송프레임(코드_버젼, {});
    qint64 held = -1;
    qint64 rssIdle = 0;
    double ourPerConnection = 0;
    double kernelPerSocket = 0;
    bool idleDropped = false;
    if (idlePossible) {
        const 커널메모리 before = 커널메모리읽기();
        std::vector<연결> conns = 연결들열기(port, idleTarget, version);
        const auto idleRun = 돌리기(conns, Clock::now(), Clock::now() + std::chrono::seconds(120),
                                    true, 회원서버응답());
        idleDropped = idleRun.끊김;
        held = idleRun.끊김 ? 0 : idleRun.응답수;
        QThread::msleep(500);
        rssIdle = 상주바이트(pid);
        const 커널메모리 after = 커널메모리읽기();
        닫기(conns);
        const qint64 sockets = std::max<qint64>(1, after.소켓수 - before.소켓수);
        kernelPerSocket = double(after.슬랩바이트 - before.슬랩바이트 + after.TCP버퍼바이트 -
                                 before.TCP버퍼바이트) /
                          double(sockets);
        ourPerConnection = double(rssIdle - rssStart) / double(std::max<qint64>(1, held));
    }

    // 2. Version queries on busy connections, against redis answering PING on as many,
    // alternating so that both see the same share of a shared machine.
    QTemporaryDir redisDir;
    QProcess redis;
    const quint16 redisPort = redis시작(redis, redisDir.path());
    const QByteArray ping = QByteArrayLiteral("PING\r\n");
    부하결과 ours;
    부하결과 theirs;
    for (int round = 0; round < 2; ++round) {
        바쁜연결(port, activeCount, std::max(1, seconds / 2), version, 회원서버응답(), ours);
        if (redisPort != 0) {
            바쁜연결(redisPort, activeCount, std::max(1, seconds / 2), ping, 레디스응답(), theirs);
        }
    }
    if (redisPort != 0) {
        redis.terminate();
        redis.waitForFinished(10'000);
    }
    const double qps = double(ours.응답수) / ours.초;
    const double p50 = 백분위(ours.지연ms, 0.50);
    const double p99 = 백분위(ours.지연ms, 0.99);
    const double redisQps = redisPort != 0 ? double(theirs.응답수) / theirs.초 : 0;
    const double redisP50 = 백분위(theirs.지연ms, 0.50);
    const double redisP99 = 백분위(theirs.지연ms, 0.99);

    // 3. Logins, each client with its own account, one request in flight per connection.
    std::vector<연결> conns;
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
            conns.push_back({fd, 전송프레임(코드_로그인, body.text()), {}, {}});
        }
    }
    timeHashes();
    const auto loginStart = Clock::now() + std::chrono::seconds(1);
    const auto loginRun = 돌리기(conns, loginStart, loginStart + std::chrono::seconds(seconds),
                                 false, 회원서버응답(), QStringLiteral("결과=성공"));
    const double lps = double(loginRun.응답수) / loginRun.초;
    const double loginP99 = 백분위(loginRun.지연ms, 0.99);
    닫기(conns);
    timeHashes();
    const double loginBound = (hashRates.front() + hashRates.back()) / 2;

    const int exitCode = server->stop(60'000);

    // 4. A reconnect storm on a freshly started server (the same store).
    폭주결과 storm;
    qint64 listenOverflows = 0;
    int stormExit = 0;
    if (stormPossible) {
        const std::unique_ptr<MemberdProcess> fresh = memberd시작(memberd, db, kOpenAtOnce);
        if (!fresh) {
            std::fprintf(stderr, "dorvan-memberd did not start again for the storm\n");
            return 1;
        }
        const quint16 freshPort = fresh->port();
        const qint64 overflowsBefore = 듣기넘침읽기();
        storm = 폭주(freshPort, stormTarget, std::chrono::milliseconds(1000), version,
                     회원서버응답(), std::chrono::seconds(30));
        listenOverflows = 듣기넘침읽기() - overflowsBefore;
        stormExit = fresh->stop(60'000);
    }
    const double stormP50 = 백분위(storm.첫응답ms, 0.50);
    const double stormP99 = 백분위(storm.첫응답ms, 0.99);

    const auto 메가 = [](qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); };
    // 1 GB for 100,000 connections, in proportion for fewer.
    const double memoryBound = 1024.0 * std::min(1.0, idleTarget / 100'000.0);
    std::printf(
        "dorvan-memberd load test on %d cores (load generator on the same cores), SQLite store\n"
        "descriptor limit %llu\n\n",
        cores, (unsigned long long)fileLimit);
    std::printf("%-46s %16s %26s %7s\n", "figure", "measured", "bound or baseline", "ratio");
    if (idlePossible) {
        if (idleTarget < idleCount) {
            std::printf("idle connections: %d asked, %d opened (descriptor limit %llu)\n",
                        idleCount, idleTarget, (unsigned long long)fileLimit);
        }
        std::printf("%-46s %16lld %26d %7.2f\n", "idle connections held (each answered once)",
                    (long long)held, idleTarget, double(held) / idleTarget);
        std::printf("%-46s %13.1f MB %23.0f MB %7.2f\n", "server resident memory with them held",
                    메가(rssIdle), memoryBound, 메가(rssIdle) / memoryBound);
        std::printf("%-46s %13.1f MB %26s\n", "  (resident memory at start)", 메가(rssStart), "");
        std::printf("%-46s %10.0f bytes %20.0f bytes %7.2f\n",
                    "  server bytes per connection / kernel's", ourPerConnection, kernelPerSocket,
                    ourPerConnection / kernelPerSocket);
    } else {
        std::printf("idle connections: skipped, the descriptor limit is %llu\n",
                    (unsigned long long)fileLimit);
    }
    const QByteArray activeLabel =
        QStringLiteral("version queries, %1 busy connections").arg(activeCount).toUtf8();
    std::printf("%-46s %14.0f/s %24.0f/s %7.2f\n", activeLabel.constData(), qps, redisQps,
                redisQps > 0 ? qps / redisQps : 0);
    std::printf("%-46s %13.2f ms %23.2f ms\n", "  p50 latency (redis PING beside)", p50, redisP50);
    std::printf("%-46s %13.2f ms %23.2f ms %7.2f\n", "  p99 latency (redis PING beside)", p99,
                redisP99, redisP99 > 0 ? p99 / redisP99 : 0);
    if (redisPort == 0) {
        std::printf("  redis-server: not started (not installed?), no baseline\n");
    }
    std::printf("%-46s %14.1f/s %24.1f/s %7.2f\n", "logins (Argon2id 19 MiB, 2 passes)", lps,
                loginBound, lps / loginBound);
    std::printf("%-46s %9.1f/s, %.1f/s\n", "  cores hashing at once, before and after",
                hashRates.front(), hashRates.back());
    std::printf("%-46s %13.2f ms %26s\n", "  one hash check alone, for comparison", oneHashMs, "");
    std::printf("%-46s %13.0f ms %23.0f ms %7.2f\n", "  login p99 latency (launcher waits 3000)",
                loginP99, 3000.0, loginP99 / 3000.0);
    std::printf("%-46s %9lld of %lld\n", "  logins answered \"성공\" (warm-up included)",
                (long long)loginRun.성공수, (long long)loginRun.전체수);
    if (stormPossible) {
        std::printf("%-46s %16d %26d %7.2f\n", "reconnect storm: answered", storm.응답, stormTarget,
                    double(storm.응답) / stormTarget);
        std::printf("%-46s %16d %16d other errors\n", "  refused or reset", storm.거절,
                    storm.기타오류);
        std::printf("%-46s %16lld\n", "  dropped at a full listen queue (SYN retried)",
                    (long long)listenOverflows);
        std::printf("%-46s %13.2f ms\n", "  first answer p50", stormP50);
        std::printf("%-46s %13.2f ms\n", "  first answer p99", stormP99);
        std::printf("%-46s %14.2f s\n", "  last connect call after the first", storm.마지막연결초);
    } else {
        std::printf("reconnect storm: skipped, the descriptor limit is %llu\n",
                    (unsigned long long)fileLimit);
    }

    if (idlePossible) {
        const std::string limited = idleTarget < idleCount
                                        ? formatted(" (descriptor limit %llu: %d asked)",
                                                    (unsigned long long)fileLimit, idleCount)
                                        : std::string();
        reportRow(
            QStringLiteral("server: idle connections held (goal %1)").arg(idleCount).toStdString(),
            formatted("%lld", (long long)held), formatted("%d", idleTarget) + limited,
            double(held) / idleTarget, ">= 1.00");
        reportRow("server: resident memory with them held", formatted("%.1f MB", 메가(rssIdle)),
                  idleTarget < 100'000 ? formatted("bound %.0f MB (1 GB per 100,000)", memoryBound)
                                       : std::string("bound 1 GB"),
                  메가(rssIdle) / memoryBound, "<= 1.00");
        reportRow("server: memory per idle connection", formatted("%.0f B", ourPerConnection),
                  formatted("kernel per socket %.0f B", kernelPerSocket),
                  ourPerConnection / kernelPerSocket, "<= 1.00");
    } else {
        reportRow(
            QStringLiteral("server: idle connections held (goal %1)").arg(idleCount).toStdString(),
            "skipped", formatted("descriptor limit %llu", (unsigned long long)fileLimit), 0,
            ">= 1.00");
    }
    const std::string activeRow = QStringLiteral("server: version queries, %1 busy connections")
                                      .arg(activeCount)
                                      .toStdString();
    if (redisPort != 0) {
        reportRow(activeRow, formatted("%.0f/s", qps), formatted("redis PING %.0f/s", redisQps),
                  qps / redisQps, ">= 0.80");
        reportRow("server: version query p99 latency", formatted("%.2f ms", p99),
                  formatted("redis PING %.2f ms", redisP99), p99 / redisP99, "<= 1.25");
    } else {
        reportRow(activeRow, formatted("%.0f/s", qps), "redis-server not started", 0, ">= 0.80");
    }
    reportRow("server: logins per second", formatted("%.1f/s", lps),
              formatted("%d cores hashing = %.1f/s", cores, loginBound), lps / loginBound,
              ">= 0.80");
    if (stormPossible) {
        // The generator shares the cores: on a busy machine its connect calls may spread over
        // more than the second asked, and the row says over how long they came.
        reportRow(formatted("server: reconnect storm, %d connections in %.1f s, answered",
                            stormTarget, std::max(1.0, storm.마지막연결초)),
                  formatted("%d (%d refused, %lld listen-queue drops)", storm.응답, storm.거절,
                            (long long)listenOverflows),
                  stormTarget < stormCount
                      ? formatted("%d (descriptor limit %llu: %d asked)", stormTarget,
                                  (unsigned long long)fileLimit, stormCount)
                      : formatted("%d", stormTarget),
                  double(storm.응답) / stormTarget, ">= 1.00");
        reportRow("  first answer p99 in the storm", formatted("%.1f ms", stormP99),
                  formatted("steady p99 %.2f ms", p99), p99 > 0 ? stormP99 / p99 : 0, "");
    }
    const bool dropped = ours.끊김 || loginRun.끊김 || idleDropped;
    std::printf("\nserver exit code after SIGTERM: %d (after the storm: %d)%s\n", exitCode,
                stormExit, dropped ? " (some connections were dropped!)" : "");
    return exitCode == 0 && stormExit == 0 && !ours.끊김 && !loginRun.끊김 ? 0 : 1;
}
