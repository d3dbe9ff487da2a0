// The launcher's frame reader (프레임읽기) on any byte stream, through its real TCP client: a
// loopback peer sends the input and closes, and the reader takes frames until the close ends
// it. The frames must be exactly those the framing rule cuts from the input.

#include "fuzz/check.h"
#include "fuzz/launcher_frames.h"
#include "link/통신관련_쓰레드.h"
#include "platform/error.h"
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        FUZZ_CHECK(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                   ::listen(fd, 4) == 0 &&
                   ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
        port = ntohs(addr.sin_port);
    }
    int fd = -1;
    quint16 port = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Listener listener;
    // Written before anything reads it: the input has to fit into the sockets' buffers.
    if (size > 64 * 1024) {
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(listener.port);
    client.setReadTimeout(-1);
    client.connect();
    const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    FUZZ_CHECK(peer >= 0);
    for (qsizetype sent = 0; sent < input.size();) {
        const ssize_t n =
            ::send(peer, input.constData() + sent, size_t(input.size() - sent), MSG_NOSIGNAL);
        FUZZ_CHECK(n > 0);
        sent += n;
    }
    ::close(peer);

    std::vector<QByteArray> frames;
    for (;;) {
        try {
            frames.push_back(프레임읽기(client)->bytes());
        } catch (const DorvanError&) {
            break; // the peer has closed
        }
    }
    std::vector<QByteArray> expected;
    qsizetype unfinished = 0;
    FUZZ_CHECK(모델로자르기(input, kMaxFrameLength, expected, unfinished));
    FUZZ_CHECK(frames == expected);
    return 0;
}
