#include "server/작업자풀.h"

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"

#include <QDateTime>
#include <algorithm>

namespace {

// An idle worker checks its store connection this often, so that the first request after a
// database restart finds a connection that works.
constexpr auto kCheckInterval = std::chrono::seconds(5);

} // namespace

작업자풀::작업자풀(const 서버설정& 설정, 저장소상태& 상태, QByteArray 가짜해시, 응답함수 응답만들기,
                   std::function<void()> 깨우기)
    : 설정_(설정), 상태_(상태), 가짜해시_(std::move(가짜해시)), 응답만들기_(std::move(응답만들기)),
      깨우기_(std::move(깨우기)) {}

작업자풀::~작업자풀() {
    멈추기();
}

void 작업자풀::시작(int 수) {
    for (int i = 0; i < 수; ++i) {
        workers_.emplace_back(
            [this, i] { 지켜서(QStringLiteral("worker %1").arg(i), [this, i] { 작업하기(i); }); });
    }
}

bool 작업자풀::맡기기(작업 일) {
    const QString 주소 = 제한키(일.접속주소, 설정_.v6접두길이);
    {
        std::lock_guard lock(작업잠금_);
        if (대기수_ >= 설정_.대기작업최대) {
            return false;
        }
        std::deque<작업>& q = 주소별_[주소];
        if (int(q.size()) >= 설정_.주소당대기최대) {
            return false;
        }
        if (q.empty()) {
            차례_.push_back(주소);
        }
        q.push_back(std::move(일));
        ++대기수_;
    }
    작업신호_.notify_one();
    return true;
}

작업 작업자풀::다음작업() {
    const QString 주소 = 차례_.front();
    차례_.pop_front();
    std::deque<작업>& q = 주소별_[주소];
    작업 일 = std::move(q.front());
    q.pop_front();
    --대기수_;
    if (q.empty()) {
        주소별_.remove(주소);
    } else {
        차례_.push_back(주소);
    }
    return 일;
}

std::vector<QByteArray> 작업자풀::취소(quint64 연결, const QString& 접속주소) {
    std::vector<QByteArray> keys;
    const QString 주소 = 제한키(접속주소, 설정_.v6접두길이);
    std::lock_guard lock(작업잠금_);
    auto it = 주소별_.find(주소);
    if (it == 주소별_.end()) {
        return keys;
    }
    std::deque<작업>& q = *it;
    for (auto j = q.begin(); j != q.end();) {
        if (j->연결 == 연결) {
            keys.push_back(std::move(j->키));
            j = q.erase(j);
            --대기수_;
        } else {
            ++j;
        }
    }
    if (q.empty()) {
        주소별_.erase(it);
        차례_.erase(std::find(차례_.begin(), 차례_.end(), 주소));
    }
    return keys;
}

std::vector<완료> 작업자풀::완료꺼내기() {
    std::vector<완료> done;
    std::lock_guard lock(완료잠금_);
    done.swap(완료들_);
    return done;
}

int 작업자풀::대기수() const {
    std::lock_guard lock(작업잠금_);
    return 대기수_;
}

void 작업자풀::멈추기() {
    {
        std::lock_guard lock(작업잠금_);
        멈춤_ = true;
    }
    작업신호_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
    workers_.clear();
}

void 작업자풀::작업하기(int 번호) {
    std::unique_ptr<회원저장소> 저장소;
    try {
        저장소 = std::make_unique<회원저장소>(설정_.저장소주소, &상태_);
    } catch (const std::exception& e) {
        서버로그::쓰기(QStringLiteral("worker %1: %2; will retry").arg(번호).arg(errorText(e)));
    }
    for (;;) {
        작업 일;
        {
            std::unique_lock lock(작업잠금_);
            const bool 일있음 =
                작업신호_.wait_for(lock, kCheckInterval, [&] { return 멈춤_ || !차례_.empty(); });
            if (멈춤_) {
                return;
            }
            if (!일있음) {
                lock.unlock();
                연결점검(번호, 저장소);
                continue;
            }
            일 = 다음작업();
        }
        완료 done = 처리하기(일, 저장소);
        {
            std::lock_guard lock(완료잠금_);
            완료들_.push_back(std::move(done));
        }
        깨우기_();
    }
}

void 작업자풀::연결점검(int 번호, std::unique_ptr<회원저장소>& 저장소) {
    // While the store is down the housekeeping thread watches for its return; a worker
    // trying too would only wait out the same deadline.
    if (!상태_.살아있음()) {
        return;
    }
    try {
        if (!저장소) {
            저장소 = std::make_unique<회원저장소>(설정_.저장소주소, &상태_);
        }
        저장소->점검();
    } catch (const 저장소끊김&) {
        // Opened again by the next call; the store's state said what happened.
    } catch (const std::exception& e) {
        서버로그::쓰기(
            QStringLiteral("worker %1: store check failed: %2").arg(번호).arg(errorText(e)));
    }
}

처리결과 작업자풀::저장소로(const 작업& 일, const NameValueList& 요청,
                            std::unique_ptr<회원저장소>& 저장소) {
    const auto 한번 = [&] {
        if (!저장소) {
            저장소 = std::make_unique<회원저장소>(설정_.저장소주소, &상태_);
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return 일.코드 == 코드_로그인
                   ? 로그인처리(*저장소, 설정_.처리, 요청, 일.접속주소, 가짜해시_, now)
                   : 가입처리(*저장소, 설정_.처리, 요청, 일.접속주소, now);
    };
    const quint64 쓰기전 = 저장소 ? 저장소->쓰기수() : 0;
    try {
        return 한번();
    } catch (const 저장소끊김& e) {
        // A connection that died under us (the database restarted) is opened again by the
        // next call. The job runs once more only when nothing it sent could have changed the
        // store; a hung store is not asked twice.
        if (e.기한넘음() || (저장소 && 저장소->쓰기수() != 쓰기전)) {
            throw;
        }
        return 한번();
    }
}

완료 작업자풀::처리하기(작업& 일, std::unique_ptr<회원저장소>& 저장소) {
    const bool login = 일.코드 == 코드_로그인;
    const 처리결과 서버오류{login ? 로그인결과(false, 결과문::서버오류) : 결과만(결과문::서버오류),
                            처리결과종류::오류};
    NameValueList request;
    request.setText(일.본문);
    처리결과 result = 서버오류;
    const auto 실패기록 = [&](const QString& 이유) {
        if (서버로그::쓸까(일.접속주소, "store error")) {
            서버로그::쓰기(QStringLiteral("%1 failed id=\"%2\" peer=%3: %4")
                               .arg(login ? QStringLiteral("login") : QStringLiteral("sign-up"),
                                    서버로그::안전하게(request.value(QStringLiteral("아이디"))),
                                    일.접속주소, 이유));
        }
    };
    if (!상태_.살아있음()) {
        // Answered at once. The store's state logged the outage once; a sign-up is named all
        // the same, so the operator knows whose account was not made.
        if (!login) {
            실패기록(QStringLiteral("the store is down"));
        }
    } else {
        try {
            result = 저장소로(일, request, 저장소);
        } catch (const std::exception& e) {
            if (!dynamic_cast<const 저장소끊김*>(&e)) {
                저장소.reset(); // a fresh connection for the next job: this one may be odd
            }
            실패기록(errorText(e));
        }
    }
    완료 done{일.연결, std::move(일.키), 일.코드, 일.접속주소, {}, {}, result.종류, 일.받은시각};
    try {
        done.프레임 = 응답만들기_(일.코드, result.본문);
    } catch (const std::exception& e) {
        done.실패 = errorText(e); // the I/O thread closes the connection
    } catch (...) {
        done.실패 = QStringLiteral("the reply could not be built");
    }
    return done;
}
