#include "server/저장소정리.h"

#include "platform/error.h"
#include "server/서버로그.h"
#include "server/회원저장소.h"

#include <algorithm>

namespace {

constexpr int kMinBatch = 10;
constexpr int kMaxBatch = 5000;
// Small enough for the first batch of a slow table not to hold a request up for long; a fast
// table doubles it batch by batch.
constexpr int kFirstBatch = 50;

double 초(std::chrono::milliseconds ms) {
    return double(ms.count()) / 1000.0;
}

} // namespace

저장소정리::저장소정리(std::chrono::milliseconds 요청기한, std::chrono::milliseconds 한도,
                       쉬기함수 쉬기)
    : 한도_(한도),
      쉬기_(std::move(쉬기)), 실패_{QStringLiteral("expired failed-login counters"), kFirstBatch},
      기록_{QStringLiteral("login records past their keeping"), kFirstBatch} {
    const auto 기준 = 요청기한.count() > 0 ? std::min(요청기한, 한도) : 한도;
    목표_ = std::max<Clock::duration>(기준 / 10, std::chrono::milliseconds(10));
}

void 저장소정리::한바퀴(회원저장소& 저장소, qint64 지금, const 처리설정& 처리) {
    const auto 끝 = Clock::now() + 한도_;
    if (!비우기(
            실패_, [&](int 개수) { return 저장소.오래된실패정리(지금, 처리.잠금, 개수, 한도_); },
            끝)) {
        return;
    }
    if (Clock::now() >= 끝) {
        return; // the round's line has said that its time is up
    }
    비우기(
        기록_, [&](int 개수) { return 저장소.오래된기록정리(지금, 처리.기록보관, 개수, 한도_); },
        끝);
}

bool 저장소정리::비우기(종류& k, const std::function<int(int)>& 한묶음, Clock::time_point 끝) {
    qint64 지움 = 0;
    const auto 멈춤 = [&](const QString& 왜) {
        서버로그::쓰기(QStringLiteral("housekeeping: %1: %2; %3 dropped this round, the rest "
                                      "waits for the next")
                           .arg(k.이름, 왜, QString::number(지움)));
    };
    for (;;) {
        if (Clock::now() >= 끝) {
            멈춤(QStringLiteral("the round's %1 s are up").arg(초(한도_)));
            return true;
        }
        const int 개수 = k.묶음;
        const auto 시작 = Clock::now();
        int n = 0;
        try {
            n = 한묶음(개수);
        } catch (const 저장소끊김& e) {
            if (!e.기한넘음()) {
                throw; // the connection broke: the caller opens it again
            }
            // The next round starts small; the table, or what blocks it, may be as slow then.
            k.묶음 = kMinBatch;
            멈춤(QStringLiteral("a batch of %1 ran past its %2 s limit (%3)")
                     .arg(개수)
                     .arg(초(한도_))
                     .arg(errorText(e)));
            return true;
        } catch (const DorvanError& e) {
            // Refused, or SQLite's write lock not had within the wait: not the store gone.
            멈춤(QStringLiteral("a batch of %1 failed (%2)").arg(개수).arg(errorText(e)));
            return true;
        }
        const auto 걸림 = Clock::now() - 시작;
        지움 += n;
        // The next batch as large as fits the aim by this one's pace, at most twice this one.
        const double 비 =
            double(목표_.count()) / double(std::max<Clock::duration::rep>(걸림.count(), 1));
        if (n == 개수 || 비 < 1.0) {
            k.묶음 = std::clamp(int(double(개수) * std::min(2.0, 비)), kMinBatch, kMaxBatch);
        }
        if (n < 개수) {
            break;
        }
        if (쉬기_(걸림)) {
            return false;
        }
    }
    if (지움 > 0 && &k == &기록_) {
        서버로그::쓰기(
            QStringLiteral("login history: %1 records past their keeping dropped").arg(지움));
    }
    return true;
}
