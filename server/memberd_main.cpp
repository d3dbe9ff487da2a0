// dorvan-memberd: the membership server. Everything but argument parsing, signals and the file
// limit lives in the library, where the tests drive it.

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/회원서버.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

// The text that --help prints after the usage line, handed to the parser below as the application
// description; it lists the protocol, the limits and the replies the server gives, so it has to
// change whenever any of those change.
const char* const kBehaviour = R"(Membership server of the Dorvan launcher.

Protocol: each request is a frame: a six-digit code, the body as one zlib stream of
name=value lines in code page 949, and "<End>". A frame ends where the bytes received since
its start, at least 7 of them, end with "<End>". Every request with a six-digit code gets one
reply frame with the same code; replies go out in request order on each connection.
  100001 login    -> "블럭" (0/1) and "결과" ("성공" or a refusal text)
  110001 sign-up  -> "결과" ("성공" only after the account is committed to disk)
  120001 version  -> "버젼" and "파일명" of the current release (absent when unset)
  999998 date     -> the server's local time in ISO 8601 with its UTC offset
Odd requests:
  unknown six-digit code     logged, answered "결과=알 수 없는 요청입니다."
  body that does not inflate logged; a login or sign-up is answered "요청을 읽을 수 없습니다."
                             (with "블럭=0" for a login); version and date, which take no
                             body, are answered as usual
  body that is not exactly   a byte sequence outside code page 949 or a NUL byte: a login or
  code page 949 text         sign-up is logged and answered "요청을 읽을 수 없습니다." as
                             above, never read with a guess
  frame without a six-digit code: logged and not answered; the connection stays open
Limits (a peer beyond them is logged and disconnected; other peers are not affected):
  a request frame over 64 KiB, or a body that inflates beyond 64 KiB. A frame that never
  ends therefore holds at most 64 KiB. More than 32 unanswered requests on one connection,
  or 64 KiB of replies it does not read, pause reading that connection until it catches up.
  More than 1000 logins and sign-ups waiting for a worker, or --queue-per-address from one
  address: further ones are answered at once with "서버가 혼잡합니다. 잠시 후 다시 시도해
  주십시오." Workers take waiting jobs from the addresses in turn. A peer that closes (or
  half-closes) gets no hashing for its jobs not yet started. More than
  --connections-per-address connections from one address, or more than
  --connections-per-second new ones from it within a second: the newest is closed at once. A
  connection that completes no request for --idle-timeout seconds with nothing owed to it is
  closed; TCP keepalive (--keepalive) finds peers that vanished. "One address" is one IPv4
  address (written as IPv4 or IPv4-mapped IPv6) or one IPv6 network of --ipv6-prefix bits.
  Out of file descriptors: accepting
  pauses for 100 ms (or until a connection closes) and the server stays up. A reply that
  cannot be built (compression failing, memory running out) is logged and closes that one
  connection; the server goes on.
Logins: Argon2id (libsodium, 19 MiB, 2 passes) on a pool of worker threads; an unknown ID
  and a wrong password get the same text; --max-failures failed logins of one ID within
  --failure-window seconds lock that ID for --lock-time seconds, with its own text; an
  identical login or sign-up arriving while the same one is in flight on that connection
  (the launcher resends after 3 s) is answered with the first one's reply, hashed once.
  Every login attempt of an existing account is recorded with its time and the reported
  "내부아이피", "컴퓨터이름" and "컴퓨터시리얼"; the refusals of a locked ID during one lock
  share one record with their count. The history keeps at most --history-per-id records
  per ID (the oldest go first) and drops records older than --history-days days (checked
  once a minute).
Sign-up: ID of 1 to 32 characters without control characters, "=" or white space at its
  ends; password of 6 to 128 characters; telephone number of at least 10 characters starting
  "01" with a fourth character other than "1"; a recommender that is registered (a new store
  registers "수원") or the ID of an existing account. More than --signups-per-minute sign-up
  requests from one address in a minute are answered "가입 요청이 너무 잦습니다. 잠시 후 다시
  시도해 주십시오." A taken ID is refused only after a hash, as long as a free one takes.
Balancers: with --trusted-proxy, a connection from one of those ranges must start with a PROXY
  protocol header (version 2, binary, or version 1, text), and the client's address in it
  counts for every per-address limit, the log and the login history; a header that is
  missing, broken or unfinished within --proxy-header-timeout closes that connection, and so
  does one from any other address. At most --proxy-header-waiting connections of one balancer
  wait for their header; the balancer itself is held to no per-address limit until a header
  names a client. A header without an address (the balancer's own health check) leaves the
  balancer's. A balancer's probe that closes before any header, or right after one without
  an address, is not logged. Without the option nobody may send one and nothing is looked for.
Store: every call has --store-timeout (connecting, each statement, waiting for a lock); past
  it, or when the connection breaks and cannot be opened again, the user gets "서버 오류로
  처리하지 못했습니다. 잠시 후 다시 시도해 주십시오." at once, the log says once that the store is unreachable or slow and once when it is back,
  and /health on the metrics address answers 503 until then. A connection the database
  dropped (a restart) is opened again and the request run once more when that cannot
  double it. Started while the store is down, the server logs why and exits 1 (the service
  unit starts it again until the store is there).
Housekeeping: once a minute the server drops expired failed-login counters and old login
  records, in small batches with pauses between them so that requests are not held up. A
  round stops after --housekeeping-timeout (its statements are cut off there too) and leaves
  the rest for the next round; that is logged once ("housekeeping: …") and does not count
  the store down: only a connection that fails does.
Release: dorvan-admin sets it in the store; the server reads it again every second.
Log: one line per event on stderr, written by a log thread that never holds up the server
  (lines it cannot queue are dropped and counted); the first 5 lines of each kind per peer
  address every 10 s, then one line with the count of the rest; passwords never appear;
  values a client sent are quoted, with control and format characters, '"' and '\' escaped
  as \xNN or \uNNNN.
TLS: with --tls-cert and --tls-key, a connection whose first byte is a TLS handshake record
  (0x16) is served over TLS (1.2 or 1.3, no renegotiation) on the same port; any other first
  byte is served as plain frames, unless --require-tls refuses it. The frames inside TLS are
  the same. A handshake counts as silence for --idle-timeout. SIGHUP reads the certificate
  and key again for new connections; open ones keep theirs, and a pair that cannot be used
  is logged and the old one kept.
SIGTERM/SIGINT: stop accepting, answer the requests in flight (up to 30 s), close the
  store, exit 0.)";

// Ten thousand launchers need ten thousand descriptors: take whatever the hard limit allows.
void 파일한도올리기() {
    // Zero-initialised so the fields hold no garbage; if the first getrlimit fails, the condition
    // is false and setrlimit is never reached. The soft limit is raised only when it is below the
    // hard one, and setrlimit's result is not checked.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Read back after the attempt, so the logged number is the limit really in force, whether the
    // raise worked, failed or was not needed.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        서버로그::쓰기(QStringLiteral("file descriptor limit %1").arg(qulonglong(rl.rlim_cur)));
    }
}

// Parses an option's value as an int. toInt reports failure for an empty value, non-digits or a
// number outside int, and any of these, like a value below min, throws a message naming the
// option. For example, --workers abc gives "--workers wants a whole number of at least 0". Every
// call sits inside main's try block, which turns the throw into exit code 2.
int 정수옵션(const QCommandLineParser& p, const QString& name, int min) {
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min) {
        throw DorvanError(
            QStringLiteral("--%1 wants a whole number of at least %2").arg(name).arg(min));
    }
    return v;
}

} // namespace

// Blocks the signals, builds the Qt application, parses and checks the options into 서버설정, raises
// the descriptor limit, starts the server, then waits for signals on this thread until the server
// ends.
int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask and the signals wait
    // for sigtimedwait below.
    sigset_t stopSignals;
    // SIGHUP is blocked with the two stop signals, so a certificate reload is never run inside a
    // signal handler; it is taken synchronously by sigtimedwait in the loop at the end.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignored so that writing to a socket the peer has closed fails with EPIPE instead of ending
    // the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    // The application object has to exist before p.process(app); the name and version set next are
    // what --version prints.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvan-memberd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVAN_VERSION));

    QCommandLineParser p;
    // The raw literal is turned into a QString as UTF-8.
    p.setApplicationDescription(QString::fromUtf8(kBehaviour));
    p.addHelpOption();
    p.addVersionOption();
    // The value is only checked by 듣기주소해석 inside the try block below, so a malformed address ends
    // in exit code 2 rather than a failed start.
    p.addOption(
        {QStringLiteral("listen"),
         QStringLiteral("Address to listen on (default 0.0.0.0:31058; port 0 picks a free one)."),
         QStringLiteral("ADDR:PORT"), QStringLiteral("0.0.0.0:31058")});
    p.addOption({QStringLiteral("db"),
                 QStringLiteral("The store (default members.sqlite in the working directory): ") +
                     주소설명(),
                 QStringLiteral("PATH|URL"), QStringLiteral("members.sqlite")});
    // The default "0" passes the minimum of 0 that 정수옵션 is given for this option; per the help
    // text, 0 means one thread per core.
    p.addOption({QStringLiteral("workers"),
                 QStringLiteral("Worker threads for logins and sign-ups (default: one per core)."),
                 QStringLiteral("N"), QStringLiteral("0")});
    p.addOption({QStringLiteral("max-failures"),
                 QStringLiteral("Failed logins that lock an ID (default 5)."), QStringLiteral("N"),
                 QStringLiteral("5")});
    p.addOption({QStringLiteral("failure-window"),
                 QStringLiteral("Seconds within which they count (default 300)."),
                 QStringLiteral("S"), QStringLiteral("300")});
    p.addOption({QStringLiteral("lock-time"),
                 QStringLiteral("Seconds an ID stays locked (default 300)."), QStringLiteral("S"),
                 QStringLiteral("300")});
    // 0 is accepted here (minimum 0 below) and, per the help, turns the idle close off; the same
    // holds for --keepalive.
    p.addOption({QStringLiteral("idle-timeout"),
                 QStringLiteral("Close a connection that completes no request for S seconds, "
                                "with nothing owed to it (default 600; 0: never)."),
                 QStringLiteral("S"), QStringLiteral("600")});
    p.addOption({QStringLiteral("keepalive"),
                 QStringLiteral("TCP keepalive: first probe after S idle seconds, then every 10 s, "
                                "6 probes (default 60; 0: off)."),
                 QStringLiteral("S"), QStringLiteral("60")});
    p.addOption({QStringLiteral("connections-per-address"),
                 QStringLiteral("Connections open at once from one address (default 256)."),
                 QStringLiteral("N"), QStringLiteral("256")});
    p.addOption({QStringLiteral("queue-per-address"),
                 QStringLiteral("Logins and sign-ups from one address waiting for a worker; more "
                                "are answered busy at once (default 50)."),
                 QStringLiteral("N"), QStringLiteral("50")});
    p.addOption({QStringLiteral("signups-per-minute"),
                 QStringLiteral("Sign-up requests from one address per minute; more are refused "
                                "at once (default 5)."),
                 QStringLiteral("N"), QStringLiteral("5")});
    p.addOption({QStringLiteral("connections-per-second"),
                 QStringLiteral("New connections from one address a second; more are closed at "
                                "once, before any TLS handshake (default 64)."),
                 QStringLiteral("N"), QStringLiteral("64")});
    // The minimum of 1 comes from 정수옵션 and the maximum of 128 from a separate check after it,
    // since 정수옵션 checks only the lower end.
    p.addOption({QStringLiteral("ipv6-prefix"),
                 QStringLiteral("Per-address limits count an IPv6 client by its network of this "
                                "many bits (default 64); IPv4-mapped addresses count as IPv4."),
                 QStringLiteral("BITS"), QStringLiteral("64")});
    p.addOption({QStringLiteral("history-days"),
                 QStringLiteral("Days a login record is kept (default 90)."), QStringLiteral("D"),
                 QStringLiteral("90")});
    p.addOption({QStringLiteral("history-per-id"),
                 QStringLiteral("Login records kept per ID, the newest (default 100)."),
                 QStringLiteral("N"), QStringLiteral("100")});
    p.addOption({QStringLiteral("store-timeout"),
                 QStringLiteral("Seconds one store call may take before the user gets the "
                                "server-error reply (default 2)."),
                 QStringLiteral("S"), QStringLiteral("2")});
    p.addOption({QStringLiteral("housekeeping-timeout"),
                 QStringLiteral("Seconds one round of the once-a-minute clean-up of the store "
                                "may take, and each of its statements; the rest waits for the "
                                "next round (default 10)."),
                 QStringLiteral("S"), QStringLiteral("10")});
    // No default value: 설정.지표주소 is assigned only when p.isSet says the option was given, which
    // leaves metrics off otherwise.
    p.addOption({QStringLiteral("metrics"),
                 QStringLiteral("Serve Prometheus metrics at http://ADDR:PORT/metrics and the "
                                "health check at /health (default: off). Keep it on a private "
                                "address: it needs no login."),
                 QStringLiteral("ADDR:PORT")});
    // Also without a default; the comma-separated list is parsed by 주소범위목록해석 only when the option
    // is given, and its errors end in exit code 2 too.
    p.addOption({QStringLiteral("trusted-proxy"),
                 QStringLiteral("Balancers in front of the server (IPv4 or IPv6 addresses or "
                                "ranges, comma-separated): their connections start with a PROXY "
                                "header naming the client (default: none)."),
                 QStringLiteral("CIDR[,CIDR...]")});
    p.addOption({QStringLiteral("proxy-header-timeout"),
                 QStringLiteral("Seconds a trusted balancer's connection has to give its PROXY "
                                "header (default 5)."),
                 QStringLiteral("S"), QStringLiteral("5")});
    p.addOption({QStringLiteral("proxy-header-waiting"),
                 QStringLiteral("Connections of one trusted balancer still waiting for their "
                                "PROXY header; more are closed at once (default 1024)."),
                 QStringLiteral("N"), QStringLiteral("1024")});
    // Without defaults, so an unset --tls-cert or --tls-key reads as an empty string; the check
    // further down rejects a cert without a key or a key without a cert.
    p.addOption({QStringLiteral("tls-cert"),
                 QStringLiteral("Serve TLS on the same port with this certificate chain (PEM; "
                                "with --tls-key). Read again on SIGHUP."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("tls-key"), QStringLiteral("The certificate's private key (PEM)."),
                 QStringLiteral("FILE")});
    // A flag without a value name, so it takes no argument and only isSet is read.
    p.addOption({QStringLiteral("require-tls"),
                 QStringLiteral("Refuse plain connections (once every launcher speaks TLS).")});
    // Test seam, hidden from --help: the tests make building these replies fail to show that
    // such a failure costs one connection and never the server.
    QCommandLineOption failReplies(QStringLiteral("fail-replies"), QString(),
                                   QStringLiteral("CODE,..."));
    // HiddenFromHelp keeps the option out of --help while the parser still accepts it.
    failReplies.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(failReplies);
    // The same for the log writer: its next N rounds fail.
    QCommandLineOption failLog(QStringLiteral("fail-log-rounds"), QString(), QStringLiteral("N"));
    failLog.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(failLog);
    // process handles --help, --version and unknown options itself and ends the process there, so
    // the code after it sees only a parsed command line.
    p.process(app);
    // No positional arguments are taken; the first one is named, with the same exit code 2 as a
    // bad option value.
    if (!p.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "dorvan-memberd: unexpected argument \"%s\" (see --help)\n",
                     qPrintable(p.positionalArguments().first()));
        return 2;
    }

    // Every option check throws DorvanError, caught below into one "dorvan-memberd: …" line and
    // exit code 2; exit 1 is left for a server that cannot start or that ends without a signal.
    서버설정 설정;
    try {
        설정.듣기주소 = p.value(QStringLiteral("listen"));
        // Called only to validate the address; its result is thrown away, and 설정 keeps the string
        // as given.
        듣기주소해석(설정.듣기주소);
        설정.저장소주소 = p.value(QStringLiteral("db"));
        if (p.isSet(QStringLiteral("metrics"))) {
            설정.지표주소 = p.value(QStringLiteral("metrics"));
            듣기주소해석(설정.지표주소, QStringLiteral("--metrics"));
        }
        if (p.isSet(QStringLiteral("trusted-proxy"))) {
            설정.신뢰프록시 = 주소범위목록해석(p.value(QStringLiteral("trusted-proxy")));
        }
        // The minima follow the help: 0 is allowed for workers, idle timeout and keepalive, while
        // every count and time after them needs at least 1.
        설정.작업자수 = 정수옵션(p, QStringLiteral("workers"), 0);
        설정.유휴초 = 정수옵션(p, QStringLiteral("idle-timeout"), 0);
        설정.keepalive초 = 정수옵션(p, QStringLiteral("keepalive"), 0);
        설정.주소당연결최대 = 정수옵션(p, QStringLiteral("connections-per-address"), 1);
        설정.주소당대기최대 = 정수옵션(p, QStringLiteral("queue-per-address"), 1);
        설정.주소당분당가입 = 정수옵션(p, QStringLiteral("signups-per-minute"), 1);
        설정.주소당초당연결 = 정수옵션(p, QStringLiteral("connections-per-second"), 1);
        설정.v6접두길이 = 정수옵션(p, QStringLiteral("ipv6-prefix"), 1);
        if (설정.v6접두길이 > 128) {
            throw DorvanError(QStringLiteral("--ipv6-prefix wants 1 to 128 bits"));
        }
        설정.헤더기한초 = 정수옵션(p, QStringLiteral("proxy-header-timeout"), 1);
        설정.헤더대기최대 = 정수옵션(p, QStringLiteral("proxy-header-waiting"), 1);
        설정.처리.잠금.허용실패 = 정수옵션(p, QStringLiteral("max-failures"), 1);
        // Widened to qint64 before multiplying, then milliseconds; 300 seconds becomes 300000 ms.
        설정.처리.잠금.창ms = qint64(정수옵션(p, QStringLiteral("failure-window"), 1)) * 1000;
        설정.처리.잠금.잠금ms = qint64(정수옵션(p, QStringLiteral("lock-time"), 1)) * 1000;
        // Days to milliseconds: 90 days is 90 × 86400000 = 7776000000 ms, more than an int can
        // hold, which is why the day count is made qint64 before the multiplication.
        설정.처리.기록보관.보관ms =
            qint64(정수옵션(p, QStringLiteral("history-days"), 1)) * 24 * 60 * 60'000;
        설정.처리.기록보관.계정당최대 = 정수옵션(p, QStringLiteral("history-per-id"), 1);
        // Seconds to milliseconds in int arithmetic; the default 2 becomes 2000 ms, and the
        // housekeeping default 10 becomes 10000 ms.
        설정.저장소기한ms = 정수옵션(p, QStringLiteral("store-timeout"), 1) * 1000;
        설정.정리기한ms = 정수옵션(p, QStringLiteral("housekeeping-timeout"), 1) * 1000;
        설정.인증서파일 = p.value(QStringLiteral("tls-cert"));
        설정.키파일 = p.value(QStringLiteral("tls-key"));
        // True exactly when one of the two is given without the other; both empty means no TLS at
        // all, both set means TLS.
        if (설정.인증서파일.isEmpty() != 설정.키파일.isEmpty()) {
            throw DorvanError(QStringLiteral("--tls-cert and --tls-key go together"));
        }
        설정.TLS필수 = p.isSet(QStringLiteral("require-tls"));
        // Without a certificate no connection could be served, since every plain one would be
        // refused.
        if (설정.TLS필수 && 설정.인증서파일.isEmpty()) {
            throw DorvanError(QStringLiteral("--require-tls needs --tls-cert and --tls-key"));
        }
        // Unset, the option's value is empty and SkipEmptyParts gives an empty list; "a,,b" gives
        // two codes, not three.
        설정.실패할응답코드 = p.value(failReplies).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Only parsed when given: 정수옵션 on the empty value of an unset option would throw with
        // minimum 1.
        if (p.isSet(failLog)) {
            서버로그::실패주입(정수옵션(p, QStringLiteral("fail-log-rounds"), 1));
        }
    } catch (const DorvanError& e) {
        std::fprintf(stderr, "dorvan-memberd: %s\n", e.what());
        return 2;
    }
    // Raised after the command line is accepted, so a rejected command line never touches the
    // limit, and before the server starts.
    파일한도올리기();

    회원서버 server(설정);
    // Any std::exception from starting, not only DorvanError, is logged with errorText and gives
    // exit code 1; the help says a store that is down at start ends this way.
    try {
        server.시작();
    } catch (const std::exception& e) {
        서버로그::쓰기(QStringLiteral("cannot start: %1").arg(errorText(e)));
        return 1;
    }

    // Set only when a stop signal ends the loop, which picks the exit code at the end.
    bool bySignal = false;
    while (!server.끝남()) {
        const timespec tick{1, 0};
        // Waits at most one second, so that 끝남() is checked again each second even when no signal
        // comes. sigtimedwait returns -1 on that timeout or on EINTR, so neither case matches
        // SIGHUP or sig > 0 below.
        const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
        // A reload that throws is logged and leaves the server running with the pair it had;
        // continue goes on waiting for signals.
        if (sig == SIGHUP) {
            try {
                server.인증서다시읽기();
                서버로그::쓰기(QStringLiteral("SIGHUP received; TLS certificate read again"));
            } catch (const std::exception& e) {
                서버로그::쓰기(QStringLiteral("SIGHUP received; keeping the current TLS "
                                              "certificate: %1")
                                   .arg(errorText(e)));
            }
            continue;
        }
        // The set holds three signals and SIGHUP was taken above, so any positive value here is
        // SIGINT or SIGTERM.
        if (sig > 0) {
            서버로그::쓰기(
                QStringLiteral("%1 received")
                    .arg(sig == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")));
            bySignal = true;
            // Only asks the server to stop; the wait for the requests in flight is done by 기다리기
            // below.
            server.멈춤요청();
            break;
        }
    }
    server.기다리기();
    // Reached both after a stop signal and when the server ended on its own (끝남() true without a
    // signal); only the first exits 0.
    return bySignal ? 0 : 1;
}
