/*
 * Small HTTP client helpers for the server's metrics listener: one blocking loopback exchange per
 * request, read until the peer closes, plus parsers for a sample value, a status code and the
 * listener's port taken from the server log.
 */
#include "tests/support/metrics_client.h"

#include "tests/support/memberd.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray httpExchange(quint16 port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each recv waits at most 10 s, so a silent peer ends the loop with the bytes already
    // received.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, n);
        }
    }
    ::close(fd);
    return reply;
}

QByteArray scrapeMetrics(quint16 port) {
    return httpExchange(port, "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

double metricSample(const QByteArray& text, const QString& name) {
    // Escaping makes labels with braces and quotes match literally, and MultilineOption anchors ^
    // and $ at each line: for the line up{job="x"} 1 and that name, the result is 1.
    const QRegularExpression line(
        QStringLiteral("^%1 (\\S+)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

int healthStatus(quint16 port) {
    const QByteArray reply = httpExchange(port, "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // "HTTP/1.1 200 OK"
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

quint16 metricsPort(const MemberdProcess& server) {
    static const QRegularExpression re(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/"));
    // The wait's result is ignored; a line still absent afterwards makes the match fail, giving 0.
    server.waitForLog(QStringLiteral("metrics at http://"));
    const auto m = re.match(server.logText());
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}
