/*
 * Generates TCP load against a loopback server for benchmarking, and reads kernel counters from
 * /proc. Each client socket is bound to a source address that advances every kClientsPerAddress
 * sockets, so one destination port can take many more connections than one address has ephemeral
 * ports. 돌리기 keeps already-connected sockets busy in a closed loop: each sends its request again
 * as soon as a reply's terminator arrives, and latencies are kept only after a measurement start.
 * 폭주 spreads non-blocking connects over a time window and times each attempt's first reply,
 * counting refusals and other errors. The /proc readers report listen overflow and drop counts,
 * plus socket, TCP buffer and slab memory.
 */
#include "load_generator.h"

#include "link/ServerUtil.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace 부하 {

namespace {

// Advanced by every 소켓 call and never reset, so source addresses keep climbing for the life of the
// process.
int 다음주소번호 = 0;

sockaddr_in 다음보낼주소() {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Integer division keeps the address fixed for kClientsPerAddress consecutive sockets and then
    // moves it up by one; the port stays zero.
    from.sin_addr.s_addr = htonl(0x7f010001u + quint32(다음주소번호++ / kClientsPerAddress));
    return from;
}

sockaddr_in 서버주소(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Closes a socket that failed, keeping the failure's errno for the caller: -1.
int 닫고실패(int fd) {
    // Saved because close may overwrite errno before the caller reads the cause.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

// A socket bound to the next client address; its port is chosen at connect time, so that
// ports are only unique per destination (many more connections than ephemeral ports).
int 소켓(int flags) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const sockaddr_in from = 다음보낼주소();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        return 닫고실패(fd);
    }
    return fd;
}

// Where the reply that starts at 0 in 입력 ends (the index of its terminator), or -1.
qsizetype 끝찾기(const QByteArray& 입력, const 응답끝& 응답) {
    // Because the search starts at 찾기시작, terminator bytes within a reply's first 찾기시작 bytes are
    // never taken as its end; a buffer too short to reach past them cannot hold a whole reply.
    if (입력.size() < 응답.찾기시작 + 응답.끝.size()) {
        return -1;
    }
    return 입력.indexOf(응답.끝, 응답.찾기시작);
}

} // namespace

응답끝 회원서버응답() {
    return {QByteArray(kFrameTerminator, kTerminatorLength), 2};
}

응답끝 레디스응답() {
    return {QByteArrayLiteral("\r\n"), 0};
}

// A blocking connect; on failure it returns -1 with errno still holding the cause.
int 연결하기(quint16 port) {
    const int fd = 소켓(0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in a = 서버주소(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        return 닫고실패(fd);
    }
    return fd;
}

// The loop stops at 끝, once every connection has had one reply when 한번만 is set, or at the first
// short send or closed or failed socket. 전체수 and 성공수 count every reply, but 응답수 and 지연ms count
// only those arriving at or after 측정시작.
부하결과 돌리기(std::vector<연결>& conns, Clock::time_point 측정시작, Clock::time_point 끝,
                bool 한번만, const 응답끝& 응답, const QString& 성공표시) {
    부하결과 out;
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < conns.size(); ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        // The epoll payload is an index into conns, so conns must not be resized while this runs.
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &ev);
    }
    const auto 보내기 = [&](연결& c) {
        c.보낸때 = Clock::now();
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
        // The 100 ms timeout lets the deadline be checked even when no replies arrive.
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), 100);
        for (int i = 0; i < n; ++i) {
            연결& c = conns[events[i].data.u64];
            // Epoll is level-triggered, so data left beyond these 16384 bytes is reported again by
            // the next wait.
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                out.끊김 = true;
                break;
            }
            c.입력.append(buf, got);
            // Several replies may share one read; each is handled before the next recv.
            for (qsizetype at; (at = 끝찾기(c.입력, 응답)) >= 0;) {
                const auto now = Clock::now();
                if (!성공표시.isEmpty()) {
                    // Only the reply's bytes, without the terminator, are decompressed and
                    // searched for the marker.
                    TStringStream frame(c.입력.left(at));
                    스트림압축풀기(frame);
                    out.성공수 += 본문텍스트(frame).contains(성공표시);
                }
                c.입력.remove(0, at + 응답.끝.size());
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
    // Clamped to 끝 so that time spent draining after the deadline does not dilute the rate.
    out.초 = std::chrono::duration<double>(std::min(Clock::now(), 끝) - 측정시작).count();
    ::close(ep);
    return out;
}

// Takes the element at floor(p·n), clamped to the last; with 10 values, p = 0.5 picks the sixth
// smallest and p = 0.99 the largest. v is taken by value, so the caller's order is kept.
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

// Attempt i starts at t0 + 퍼짐·i/수; with 수 = 1000 and 퍼짐 = 1 s that is one per millisecond. All
// work stops at 퍼짐 + 한도 after t0.
폭주결과 폭주(quint16 port, int 수, std::chrono::milliseconds 퍼짐, const QByteArray& 요청,
              const 응답끝& 응답, std::chrono::seconds 한도) {
    struct 시도 {
        int fd = -1;
        Clock::time_point 시작;
        bool 연결됨 = false;
        QByteArray 입력;
    };
    폭주결과 out;
    std::vector<시도> 시도들(size_t(std::max(수, 0)));
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    const sockaddr_in a = 서버주소(port);
    const auto t0 = Clock::now();
    const auto 마감 = t0 + 퍼짐 + 한도;
    // Counts sockets still waiting for a first reply; answered ones leave the count but stay open.
    int 열린수 = 0;
    const auto 끝내기 = [&](시도& s) {
        ::close(s.fd);
        s.fd = -1;
        --열린수;
    };
    std::vector<epoll_event> events(1024);
    char buf[4096];
    while (Clock::now() < 마감 && (out.시작 < 수 || 열린수 > 0)) {
        // Start the connections whose time has come, a batch at a time so that the answers of
        // those already connected are read between (a generator that falls behind would
        // otherwise add its own delay to every first answer).
        const auto now = Clock::now();
        // At most 64 starts per pass, so pending replies are read in between.
        for (int batch = 0; batch < 64 && out.시작 < 수 && now >= t0 + 퍼짐 * out.시작 / 수;
             ++batch) {
            시도& s = 시도들[size_t(out.시작)];
            s.시작 = Clock::now();
            out.마지막연결초 = std::chrono::duration<double>(s.시작 - t0).count();
            ++out.시작;
            s.fd = 소켓(SOCK_NONBLOCK);
            if (s.fd < 0) {
                ++out.기타오류;
                continue;
            }
            ++열린수;
            if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 &&
                errno != EINPROGRESS) {
                errno == ECONNREFUSED ? ++out.거절 : ++out.기타오류;
                끝내기(s);
                continue;
            }
            epoll_event ev{};
            ev.events = EPOLLOUT | EPOLLIN;
            // out.시작 was already incremented, so the attempt's index is one less.
            ev.data.u64 = quint64(out.시작 - 1);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
        }
        const bool behind = out.시작 < 수 && Clock::now() >= t0 + 퍼짐 * out.시작 / 수;
        // When behind schedule the wait does not block, so starting resumes at once.
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), behind ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            시도& s = 시도들[events[i].data.u64];
            // An attempt closed earlier in this batch may still have a queued event.
            if (s.fd < 0) {
                continue;
            }
            // The first event on an unconnected socket ends the connect; SO_ERROR tells whether it
            // succeeded.
            if (!s.연결됨) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) {
                    err == ECONNREFUSED || err == ECONNRESET ? ++out.거절 : ++out.기타오류;
                    끝내기(s);
                    continue;
                }
                s.연결됨 = true;
                if (::send(s.fd, 요청.constData(), size_t(요청.size()), MSG_NOSIGNAL) !=
                    요청.size()) {
                    ++out.기타오류;
                    끝내기(s);
                    continue;
                }
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = events[i].data.u64;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
                continue;
            }
            const ssize_t got = ::recv(s.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                // EAGAIN is a spurious wakeup; end of stream or any other error counts as refused.
                got < 0 && errno == EAGAIN ? void() : (++out.거절, 끝내기(s));
                continue;
            }
            s.입력.append(buf, got);
            if (끝찾기(s.입력, 응답) >= 0) {
                out.첫응답ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - s.시작).count());
                ++out.응답;
                // Held open until the end, as a launcher stays connected.
                ::epoll_ctl(ep, EPOLL_CTL_DEL, s.fd, nullptr);
                --열린수;
            }
        }
    }
    ::close(ep);
    // Answered sockets kept open, and any still pending at the deadline, are closed here.
    for (시도& s : 시도들) {
        if (s.fd >= 0) {
            ::close(s.fd);
        }
    }
    return out;
}

// Sums ListenOverflows and ListenDrops; -1 if the file cannot be read or has no values line.
// Column 0 is the "TcpExt:" label, so matching starts at 1.
qint64 듣기넘침읽기() {
    QFile f(QStringLiteral("/proc/net/netstat"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // Two "TcpExt:" lines: the names, then the values.
    QList<QByteArray> names;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("TcpExt:")) {
            continue;
        }
        const QList<QByteArray> w = line.simplified().split(' ');
        if (names.isEmpty()) {
            names = w;
            continue;
        }
        qint64 sum = 0;
        for (qsizetype i = 1; i < std::min(w.size(), names.size()); ++i) {
            if (names[i] == "ListenOverflows" || names[i] == "ListenDrops") {
                sum += w[i].toLongLong();
            }
        }
        return sum;
    }
    return -1;
}

// Fields whose file cannot be opened keep their defaults.
커널메모리 커널메모리읽기() {
    커널메모리 out;
    QFile sockstat(QStringLiteral("/proc/net/sockstat"));
    if (sockstat.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : sockstat.readAll().split('\n')) {
            const QList<QByteArray> w = line.simplified().split(' ');
            for (qsizetype i = 0; i + 1 < w.size(); ++i) {
                if (w[0] == "sockets:" && w[i] == "used") {
                    out.소켓수 = w[i + 1].toLongLong();
                } else if (w[0] == "TCP:" && w[i] == "mem") {
                    // The TCP mem figure is in pages, hence the page-size factor.
                    out.TCP버퍼바이트 = w[i + 1].toLongLong() * sysconf(_SC_PAGESIZE);
                }
            }
        }
    }
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("Slab:")) {
                // Slab is given in kB, hence the factor of 1024.
                out.슬랩바이트 = line.mid(5).trimmed().split(' ').first().toLongLong() * 1024;
            }
        }
    }
    return out;
}

} // namespace 부하
