#include "server/릴리스감시.h"

#include "platform/error.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"
#include "server/저장소상태.h"
#include "server/회원서버.h"
#include "server/회원저장소.h"

#include <QDateTime>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray 버젼프레임(const 릴리스정보& r) {
    NameValueList body;
    body.setValue(QStringLiteral("버젼"), r.버젼);
    body.setValue(QStringLiteral("파일명"), r.압축파일명);
    return 전송프레임(코드_버젼, body.text());
}

} // namespace

릴리스감시::릴리스감시(const 서버설정& 설정, 저장소상태* 상태)
    : 설정_(설정), 상태_(상태),
      정리_(std::chrono::milliseconds(상태 ? 설정.저장소기한ms : 0),
            std::chrono::milliseconds(설정.정리기한ms),
            [this](저장소정리::Clock::duration 동안) { return 쉬기(동안); }) {}

bool 릴리스감시::쉬기(std::chrono::steady_clock::duration 동안) {
    std::unique_lock lock(멈춤잠금_);
    return 멈춤신호_.wait_for(lock, 동안, [&] { return 멈춤_; });
}

릴리스감시::~릴리스감시() {
    멈추기();
}

void 릴리스감시::반영(const 릴리스정보& r) {
    QByteArray frame = 버젼프레임(r);
    bool changed = false;
    {
        std::lock_guard lock(버젼잠금_);
        changed = !(r == 현재_) || 버젼응답_.isEmpty();
        현재_ = r;
        버젼응답_ = std::move(frame);
    }
    if (changed) {
        서버로그::쓰기(
            r.버젼.isEmpty() && r.압축파일명.isEmpty()
                ? QStringLiteral("release: none set")
                : QStringLiteral("release: version \"%1\" file \"%2\"")
                      .arg(서버로그::안전하게(r.버젼), 서버로그::안전하게(r.압축파일명)));
    }
}

QByteArray 릴리스감시::버젼응답() const {
    // A deep copy: the watcher replaces and frees its frame at will.
    std::lock_guard lock(버젼잠금_);
    return QByteArray(버젼응답_.constData(), 버젼응답_.size());
}

void 릴리스감시::시작() {
    thread_ =
        std::thread([this] { 지켜서(QStringLiteral("housekeeping"), [this] { 감시하기(); }); });
}

void 릴리스감시::멈추기() {
    {
        std::lock_guard lock(멈춤잠금_);
        멈춤_ = true;
    }
    멈춤신호_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void 릴리스감시::감시하기() {
    std::unique_ptr<회원저장소> 저장소;
    auto 다음정리 = Clock::now();
    bool 오류중 = false;
    for (;;) {
        {
            std::unique_lock lock(멈춤잠금_);
            // While the store is down this read is what notices its return, and the workers
            // answer with the server error until then: look more often.
            const bool 끊김 = 상태_ && !상태_->살아있음();
            멈춤신호_.wait_for(lock,
                               std::chrono::milliseconds(끊김 ? std::min(설정_.릴리스갱신ms, 200)
                                                              : 설정_.릴리스갱신ms),
                               [&] { return 멈춤_; });
            if (멈춤_) {
                return;
            }
        }
        try {
            const auto 읽기 = [&] {
                if (!저장소) {
                    저장소 = std::make_unique<회원저장소>(설정_.저장소주소, 상태_);
                }
                return 저장소->릴리스();
            };
            릴리스정보 r;
            try {
                r = 읽기();
            } catch (const 저장소끊김& e) {
                // A connection the database dropped (a restart) is opened again at once; a
                // store that did not answer is tried again in a second.
                if (e.기한넘음()) {
                    throw;
                }
                r = 읽기();
            }
            bool same = false;
            {
                std::lock_guard lock(버젼잠금_);
                same = r == 현재_;
            }
            if (!same) {
                반영(r);
            }
            if (Clock::now() >= 다음정리) {
                // Once a minute whatever the round meets: a round that failed is not retried
                // every second.
                다음정리 = Clock::now() + std::chrono::minutes(1);
                정리_.한바퀴(*저장소, QDateTime::currentMSecsSinceEpoch(), 설정_.처리);
            }
            if (오류중) {
                서버로그::쓰기(QStringLiteral("release read again"));
                오류중 = false;
            }
        } catch (const 저장소끊김&) {
            // The store's state has said it once; the connection is opened again next time.
        } catch (const std::exception& e) {
            if (!오류중) {
                서버로그::쓰기(
                    QStringLiteral("store error while reading the release: %1").arg(errorText(e)));
            }
            오류중 = true;
            저장소.reset();
        }
    }
}
