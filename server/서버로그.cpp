#include "server/서버로그.h"

#include <QDateTime>
#include <mutex>
#include <unistd.h>

namespace 서버로그 {

namespace {
std::mutex g잠금;
} // namespace

void 쓰기(const QString& 내용) {
    try {
        // UTC: unambiguous across servers, and no time-zone work on every thread that logs.
        QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        line += ' ';
        line += 내용.toUtf8();
        line += '\n';
        std::lock_guard lock(g잠금);
        const char* p = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
            if (n <= 0) {
                break; // a closed stderr must not stop the server
            }
            p += n;
            left -= n;
        }
    } catch (...) {
    }
}

QString 안전하게(const QString& 텍스트) {
    constexpr qsizetype kMax = 64;
    QString out;
    for (qsizetype i = 0; i < 텍스트.size() && i < kMax; ++i) {
        const QChar c = 텍스트[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format ||
            c == QLatin1Char('\\')) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (텍스트.size() > kMax) {
        out += QStringLiteral("…");
    }
    return out;
}

} // namespace 서버로그
