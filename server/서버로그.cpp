#include "server/서버로그.h"

#include "server/듣기소켓.h"
#include "server/스레드보호.h"

#include <QDateTime>
#include <QHash>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace 서버로그 {

namespace {

using Clock = std::chrono::steady_clock;

// What may wait for the writer: enough for any burst a healthy stderr absorbs at once.
constexpr qsizetype kMaxQueuedLines = 20'000;
constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;
// Per peer address and kind: this many lines in each interval, the rest counted.
constexpr int kLinesPerInterval = 5;
constexpr auto kInterval = std::chrono::seconds(10);
// Peers tracked at once; beyond it the rest share one entry, so the table stays small too.
constexpr qsizetype kMaxTrackedPeers = 10'000;

void 모두쓰기(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0) {
            return; // a closed stderr must not stop the server
        }
        p += n;
        left -= n;
    }
}

// Rounds of the writer that are made to fail (a test seam: see 실패주입).
std::atomic<int> g주입할실패{0};

QByteArray 줄만들기(const QString& 내용) {
    // UTC: unambiguous across servers, and no time-zone work on every thread that logs.
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    line += ' ';
    line += 내용.toUtf8();
    line += '\n';
    return line;
}

class 기록기 {
public:
    // The last guard: whatever escapes a round (memory running out while it waits) costs a
    // pause, never the process.
    기록기() : thread_([this] { 지켜서(QStringLiteral("log writer"), [this] { 돌기(); }); }) {}
    ~기록기() {
        {
            std::lock_guard lock(잠금_);
            끝_ = true;
        }
        신호_.notify_all();
        thread_.join();
    }

    void 넣기(QByteArray line) {
        {
            std::lock_guard lock(잠금_);
            if (줄들_.size() >= kMaxQueuedLines || 바이트_ + line.size() > kMaxQueuedBytes) {
                ++버린줄_;
                return;
            }
            바이트_ += line.size();
            줄들_.push_back(std::move(line));
        }
        신호_.notify_one();
    }

    bool 쓸까(const QString& 접속주소, const char* 종류) {
        std::lock_guard lock(제한잠금_);
        QString key = 주소키(접속주소);
        if (!제한_.contains(key) && 제한_.size() >= kMaxTrackedPeers) {
            key = QStringLiteral("(other peers)");
        }
        제한칸& e = 제한_[key + QLatin1Char('\x1f') + QLatin1String(종류)];
        e.주소 = key;
        e.종류 = 종류;
        if (e.쓴줄 < kLinesPerInterval) {
            ++e.쓴줄;
            return true;
        }
        ++e.뺀줄;
        return false;
    }

    void 비우기() {
        std::unique_lock lock(잠금_);
        비우기요청_ = true;
        신호_.notify_all();
        비움신호_.wait(lock, [&] { return !비우기요청_; });
    }

private:
    struct 제한칸 {
        QString 주소;
        const char* 종류 = "";
        int 쓴줄 = 0;
        quint64 뺀줄 = 0;
    };

    // Ends the interval: one line per peer and kind that had lines left out, then a fresh table.
    QByteArray 구간끝내기() {
        QHash<QString, 제한칸> old;
        {
            std::lock_guard lock(제한잠금_);
            old.swap(제한_);
        }
        QByteArray out;
        for (const 제한칸& e : old) {
            if (e.뺀줄 > 0) {
                out +=
                    줄만들기(QStringLiteral("%1: %2 more \"%3\" lines in the last %4 s not written")
                                 .arg(e.주소)
                                 .arg(e.뺀줄)
                                 .arg(QLatin1String(e.종류))
                                 .arg(std::chrono::seconds(kInterval).count()));
            }
        }
        return out;
    }

    void 돌기() {
        auto 구간끝 = Clock::now() + kInterval;
        for (;;) {
            std::deque<QByteArray> batch;
            quint64 dropped = 0;
            bool flush = false;
            bool done = false;
            {
                std::unique_lock lock(잠금_);
                신호_.wait_until(lock, 구간끝, [&] {
                    return 끝_ || 비우기요청_ || !줄들_.empty() || 버린줄_ > 0;
                });
                batch.swap(줄들_);
                바이트_ = 0;
                dropped = std::exchange(버린줄_, 0);
                flush = 비우기요청_;
                done = 끝_;
            }
            // Written without the lock: the server's threads only ever wait for the queue.
            try {
                if (g주입할실패.load() > 0) {
                    g주입할실패.fetch_sub(1);
                    throw std::runtime_error("injected failure");
                }
                QByteArray out;
                for (const QByteArray& line : batch) {
                    out += line;
                }
                if (dropped > 0) {
                    out +=
                        줄만들기(QStringLiteral("log: %1 lines dropped, stderr was not keeping up")
                                     .arg(dropped));
                }
                if (flush || done || Clock::now() >= 구간끝) {
                    out += 구간끝내기();
                    구간끝 = Clock::now() + kInterval;
                }
                모두쓰기(out);
            } catch (const std::exception& e) {
                // Joining the lines failed (memory running out): each goes out as it is.
                for (const QByteArray& line : batch) {
                    모두쓰기(line);
                }
                try {
                    모두쓰기(줄만들기(QStringLiteral("log writer failed (%1); going on")
                                          .arg(QString::fromUtf8(e.what()))));
                } catch (...) {
                    모두쓰기(QByteArrayLiteral("log writer failed; going on\n"));
                }
            }
            if (flush) {
                {
                    std::lock_guard lock(잠금_);
                    비우기요청_ = false;
                }
                비움신호_.notify_all();
            }
            if (done) {
                return;
            }
        }
    }

    std::mutex 잠금_;
    std::condition_variable 신호_;
    std::condition_variable 비움신호_;
    std::deque<QByteArray> 줄들_;
    qsizetype 바이트_ = 0;
    quint64 버린줄_ = 0;
    bool 비우기요청_ = false;
    bool 끝_ = false;

    std::mutex 제한잠금_;
    QHash<QString, 제한칸> 제한_;

    std::thread thread_; // last: it starts once everything above is ready
};

std::atomic<bool> g끝남{false};

// Made on first use and ended when the process exits, after writing what is left. Anything
// logged after that (a static destructor) is written directly.
기록기& 기록기얻기() {
    struct 보관 {
        기록기 w;
        ~보관() { g끝남.store(true); }
    };
    static 보관 g;
    return g.w;
}

} // namespace

void 쓰기(const QString& 내용) {
    try {
        QByteArray line = 줄만들기(내용);
        if (g끝남.load()) {
            모두쓰기(line);
            return;
        }
        기록기얻기().넣기(std::move(line));
    } catch (...) {
    }
}

bool 쓸까(const QString& 접속주소, const char* 종류) {
    try {
        return g끝남.load() || 기록기얻기().쓸까(접속주소, 종류);
    } catch (...) {
        return false;
    }
}

void 실패주입(int 횟수) {
    g주입할실패.store(횟수);
}

void 비우기() {
    if (!g끝남.load()) {
        기록기얻기().비우기();
    }
}

QString 안전하게(const QString& 텍스트) {
    constexpr qsizetype kMax = 64;
    QString out;
    for (qsizetype i = 0; i < 텍스트.size() && i < kMax; ++i) {
        const QChar c = 텍스트[i];
        // The quote would end the field it stands in; the backslash is escaped too, so every
        // backslash in a line starts an escape. Escapes have a fixed length (\xNN below 0x100,
        // \uNNNN above), so "\u202e2e" cannot be read as "\x20" followed by "2e2e".
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format ||
            c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += c.unicode() < 0x100
                       ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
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
