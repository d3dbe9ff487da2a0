#include "server/작업자풀.h"

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/서버로그.h"
#include "server/스레드보호.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"

#include <QDateTime>
#include <algorithm>

작업자풀::작업자풀(const 서버설정& 설정, QByteArray 가짜해시, 응답함수 응답만들기,
                   std::function<void()> 깨우기)
    : 설정_(설정), 가짜해시_(std::move(가짜해시)), 응답만들기_(std::move(응답만들기)),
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

bool 작업자풀::맡기기(작업 job) {
    const QString 주소 = 제한키(job.접속주소, 설정_.v6접두길이);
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
        q.push_back(std::move(job));
        ++대기수_;
    }
    작업신호_.notify_one();
    return true;
}

작업 작업자풀::다음작업() {
    const QString 주소 = 차례_.front();
    차례_.pop_front();
    std::deque<작업>& q = 주소별_[주소];
    작업 job = std::move(q.front());
    q.pop_front();
    --대기수_;
    if (q.empty()) {
        주소별_.remove(주소);
    } else {
        차례_.push_back(주소);
    }
    return job;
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

void 작업자풀::작업하기(int n) {
    std::unique_ptr<회원저장소> 저장소;
    try {
        저장소 = std::make_unique<회원저장소>(설정_.저장소주소);
    } catch (const std::exception& e) {
        서버로그::쓰기(QStringLiteral("worker %1: %2; will retry").arg(n).arg(errorText(e)));
    }
    for (;;) {
        작업 job;
        {
            std::unique_lock lock(작업잠금_);
            작업신호_.wait(lock, [&] { return 멈춤_ || !차례_.empty(); });
            if (멈춤_) {
                return;
            }
            job = 다음작업();
        }
        완료 done = 처리하기(job, 저장소);
        {
            std::lock_guard lock(완료잠금_);
            완료들_.push_back(std::move(done));
        }
        깨우기_();
    }
}

완료 작업자풀::처리하기(작업& job, std::unique_ptr<회원저장소>& 저장소) {
    const bool login = job.코드 == 코드_로그인;
    처리결과 result;
    try {
        if (!저장소) {
            저장소 = std::make_unique<회원저장소>(설정_.저장소주소);
        }
        NameValueList request;
        request.setText(job.본문);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        result = login ? 로그인처리(*저장소, 설정_.처리, request, job.접속주소, 가짜해시_, now)
                       : 가입처리(*저장소, 설정_.처리, request, job.접속주소, now);
    } catch (const std::exception& e) {
        if (서버로그::쓸까(job.접속주소, "store error")) {
            서버로그::쓰기(QStringLiteral("%1 failed for peer %2: %3")
                               .arg(login ? QStringLiteral("login") : QStringLiteral("sign-up"),
                                    job.접속주소, errorText(e)));
        }
        // Open a fresh connection for the next job: the old one may be broken.
        저장소.reset();
        result = {login ? 로그인결과(false, 결과문::서버오류) : 결과만(결과문::서버오류),
                  처리결과종류::오류};
    }
    완료 done{job.연결, std::move(job.키), job.코드, {}, {}, result.종류, job.받은시각};
    try {
        done.프레임 = 응답만들기_(job.코드, result.본문);
    } catch (const std::exception& e) {
        done.실패 = errorText(e); // the I/O thread closes the connection
    } catch (...) {
        done.실패 = QStringLiteral("the reply could not be built");
    }
    return done;
}
