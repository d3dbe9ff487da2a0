#pragma once
// Round trips of one request through a communication thread of its own, as the launcher makes
// them: 요청보내기, then 응답받기 waiting for the reply.

#include "link/ServerUtil.h"
#include "link/통신관련_쓰레드.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

// Each round trip in microseconds. Throws when a reply is lost, or, with echoed, when the reply's
// body is not the request's (an echoing peer). The thread closes its connection at the end.
inline std::vector<double> threadRoundTrips(quint16 port, const TcpClient::TlsOptions& tls,
                                            const QString& code, const QString& body, int rounds,
                                            bool echoed) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> us;
    T통신쓰레드 thread;
    thread.TCPClient()->setHost(QStringLiteral("127.0.0.1"));
    thread.TCPClient()->setPort(port);
    thread.TCPClient()->setTls(tls);
    thread.TCPClient()->connect();
    thread.Resume();
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        요청보내기(code, body, &thread);
        const std::unique_ptr<TStringStream> reply = 응답받기(code, &thread, true);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!reply || (echoed && 본문텍스트(*reply) != body)) {
            throw std::runtime_error("a round trip lost its reply");
        }
    }
    return us;
}
