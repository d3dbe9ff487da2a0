// The server link against bare sockets, in the same run, on loopback.
//
// 1. Round trip: 요청보내기 + 응답받기 through the communication thread against a peer that
//    echoes every byte, next to a blocking socket that sends the same frame to the same kind of
//    peer and reads it back. Reports both medians and the difference (goal: at most 1.5 ms).
// 2. Frame read: 프레임읽기 on a stream of 1 MiB frames, next to recv() into a buffer plus a
//    search for the terminator over the same stream. Reports both rates and their ratio.
//
// Usage: bench_link [round trips per side, default 2000] [frames per side, default 200]

#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"
#include "report_row.h"
#include "thread_round_trips.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void setNoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Accepts one connection on 127.0.0.1:0 and serves it on its own thread until closed.
class Peer {
public:
    enum class Mode { Echo, Stream };

    // Stream mode sends `payload` over and over until the reader hangs up.
    Peer(Mode mode, QByteArray payload = {}) : mode_(mode), payload_(std::move(payload)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listenFd_, 1) != 0) {
            throw std::runtime_error("peer: cannot listen");
        }
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        thread_.join();
        ::close(listenFd_);
    }
    quint16 port() const { return port_; }

private:
    void run() {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        setNoDelay(fd);
        if (mode_ == Mode::Echo) {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || ::send(fd, buf, size_t(n), MSG_NOSIGNAL) != n) {
                    break;
                }
            }
        } else {
            while (::send(fd, payload_.constData(), size_t(payload_.size()), MSG_NOSIGNAL) ==
                   payload_.size()) {
            }
        }
        ::close(fd);
    }

    Mode mode_;
    QByteArray payload_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("cannot connect to the peer");
    }
    setNoDelay(fd);
    return fd;
}

// A login request as the launcher sends it.
const QString kCode = QStringLiteral("100001");
QString loginBody() {
    NameValueList body;
    body.setValue(QStringLiteral("아이디"), QStringLiteral("player0123"));
    body.setValue(QStringLiteral("암호"), QStringLiteral("secret-secret"));
    body.setValue(QStringLiteral("아이피"), QStringLiteral("192.168.10.77"));
    body.setValue(QStringLiteral("컴퓨터이름"), QStringLiteral("DESKTOP-7Q2K"));
    body.setValue(QStringLiteral("시리얼"), QStringLiteral("1234ABCD"));
    return body.text();
}

struct Stats {
    double median;
    double p90;
};
Stats stats(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

// One blocking socket: send the frame, read until the echoed terminator is back.
std::vector<double> barePingPong(const QByteArray& wire, int rounds) {
    Peer peer(Peer::Mode::Echo);
    const int fd = connectTo(peer.port());
    std::vector<double> us;
    std::vector<char> in(size_t(wire.size()) + 65536);
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        ::send(fd, wire.constData(), size_t(wire.size()), MSG_NOSIGNAL);
        size_t got = 0;
        while (got < 5 || std::memcmp(in.data() + got - 5, "<End>", 5) != 0) {
            const ssize_t n = ::recv(fd, in.data() + got, in.size() - got, 0);
            if (n <= 0) {
                throw std::runtime_error("echo peer hung up");
            }
            got += size_t(n);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    ::close(fd);
    return us;
}

std::vector<double> exchangeRoundTrips(const QString& body, int rounds) {
    Peer peer(Peer::Mode::Echo);
    // The thread closes the connection on its way out, which ends the peer.
    return threadRoundTrips(peer.port(), {}, kCode, body, rounds, true);
}

// Seconds per frame.
double frameReads(const QByteArray& wire, int frames) {
    Peer peer(Peer::Mode::Stream, wire);
    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.connect();
    프레임읽기(client); // warm the buffer up
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        if (프레임읽기(client)->size() != wire.size() - 5) {
            throw std::runtime_error("short frame");
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
    client.disconnect();
    return s;
}

// The least a reader must do: receive the bytes and find the terminator in them.
double bareReads(const QByteArray& wire, int frames) {
    Peer peer(Peer::Mode::Stream, wire);
    const int fd = connectTo(peer.port());
    std::vector<char> buf(size_t(wire.size()) * 2 + 65536);
    size_t have = 0;
    auto readOne = [&] {
        for (;;) {
            const void* hit = have >= 5 ? ::memmem(buf.data(), have, "<End>", 5) : nullptr;
            if (hit != nullptr) {
                const size_t end = size_t(static_cast<const char*>(hit) - buf.data()) + 5;
                std::memmove(buf.data(), buf.data() + end, have - end);
                have -= end;
                return end - 5;
            }
            const ssize_t n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
            if (n <= 0) {
                throw std::runtime_error("stream peer hung up");
            }
            have += size_t(n);
        }
    };
    readOne();
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        if (qsizetype(readOne()) != wire.size() - 5) {
            throw std::runtime_error("short frame");
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
    ::close(fd);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int frames = argc > 2 ? std::max(5, std::atoi(argv[2])) : 200;

    const QString body = loginBody();
    const QByteArray wire = 전송프레임(kCode, body);

    // Alternate the two sides in blocks so that a busy spell on the machine hits both.
    std::vector<double> bare;
    std::vector<double> exchange;
    const int block = std::max(5, rounds / 4);
    for (int done = 0; done < rounds; done += block) {
        const int n = std::min(block, rounds - done);
        const auto b = barePingPong(wire, n);
        const auto e = exchangeRoundTrips(body, n);
        bare.insert(bare.end(), b.begin(), b.end());
        exchange.insert(exchange.end(), e.begin(), e.end());
    }
    const Stats sb = stats(bare);
    const Stats se = stats(exchange);
    std::printf("round trip of a %lld-byte login frame, %d each (microseconds)\n",
                static_cast<long long>(wire.size()), rounds);
    std::printf("  bare blocking socket  median %8.1f   p90 %8.1f\n", sb.median, sb.p90);
    std::printf("  요청보내기/응답받기      median %8.1f   p90 %8.1f\n", se.median, se.p90);
    std::printf("  exchange - bare: median %.3f ms (goal <= 1.5 ms), ratio %.1f\n",
                (se.median - sb.median) / 1000.0, se.median / sb.median);
    // The goal is on the difference (the exchange's own cost above the network's), so the
    // row's ratio is that difference over the 1.5 ms it may take.
    const double roundTripAbove = (se.median - sb.median) / 1000.0;
    reportRow("round trip of a login frame: cost above a bare socket",
              formatted("%.3f ms", roundTripAbove),
              formatted("bound 1.5 ms (bare %.3f ms)", sb.median / 1000.0), roundTripAbove / 1.5,
              "<= 1.00");

    // A 1 MiB frame: code, a body of every byte value as compressed bodies have (so '<' comes
    // up every few hundred bytes), terminator. The stream is fixed; it holds no "<End>" before
    // its end, which the reads check by the frame's size.
    QByteArray big("100001");
    quint32 x = 12345;
    while (big.size() < 6 + (1 << 20)) {
        x = x * 1664525u + 1013904223u;
        big.append(char(x >> 24));
    }
    big += "<End>";
    const double ours = frameReads(big, frames);
    const double least = bareReads(big, frames);
    const double mib = double(big.size()) / (1 << 20);
    std::printf("frame read of a 1 MiB frame, %d frames each\n", frames);
    std::printf("  프레임읽기                %8.1f MiB/s  (%.3f ms per frame)\n", mib / ours,
                ours * 1000);
    std::printf("  recv + memmem             %8.1f MiB/s  (%.3f ms per frame)\n", mib / least,
                least * 1000);
    std::printf("  ratio 프레임읽기/bare time: %.2f\n", ours / least);
    reportRow("frame read of 1 MiB frames", formatted("%.0f MiB/s", mib / ours),
              formatted("recv + memmem %.0f MiB/s", mib / least), ours / least, "<= 2.00");
    return 0;
}
