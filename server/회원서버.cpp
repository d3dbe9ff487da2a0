#include "server/회원서버.h"

#include "platform/error.h"
#include "server/서버로그.h"
#include "server/회원규칙.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint64 kListenTag = 0;
constexpr quint64 kWakeTag = 1;
// A peer that does not read its replies may have this much waiting before we stop reading it.
constexpr qsizetype kMaxPendingOutput = 64 * 1024;
constexpr int kReadChunk = 64 * 1024;
// Reads per readiness event, so one busy peer cannot starve the others.
constexpr int kReadsPerEvent = 4;
constexpr int kAcceptsPerEvent = 256;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

bool 숫자코드(QByteArrayView bytes) {
    if (bytes.size() < kCodeLength) {
        return false;
    }
    for (qsizetype i = 0; i < kCodeLength; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') {
            return false;
        }
    }
    return true;
}

QString 주소텍스트(const sockaddr_storage& ss) {
    char host[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(port);
    }
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(port);
    }
    return QStringLiteral("?");
}

QString 시스템오류(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The server's local time with its UTC offset, which the launcher turns into UTC.
QString 지금ISO() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int absMin = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(absMin / 60, 2, 10, QLatin1Char('0'))
               .arg(absMin % 60, 2, 10, QLatin1Char('0'));
}

QByteArray 버젼프레임(const 릴리스정보& r) {
    NameValueList body;
    body.setValue(QStringLiteral("버젼"), r.버젼);
    body.setValue(QStringLiteral("파일명"), r.파일명);
    return 응답프레임(코드_버젼, body.text());
}

// The last guard of a thread body: whatever escapes it is logged and the body starts again, so
// no failure ends the server. The pause keeps a failure that repeats from spinning.
template <typename F> void 지켜서(const QString& 이름, F&& 몸체) {
    for (;;) {
        try {
            몸체();
            return;
        } catch (const std::exception& e) {
            서버로그::쓰기(QStringLiteral("%1 failed: %2; going on").arg(이름, errorText(e)));
        } catch (...) {
            서버로그::쓰기(QStringLiteral("%1 failed; going on").arg(이름));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

struct 작업 {
    quint64 연결 = 0;
    QByteArray 키; // code and plain body: identical requests share one job
    QString 코드;
    QString 본문;
    QString 접속주소;
};

struct 완료 {
    quint64 연결 = 0;
    QByteArray 키;
    QByteArray 프레임; // empty when it could not be built: 실패 says why
    QString 실패;
};

struct 응답칸 {
    bool 준비 = false;
    QByteArray 바이트;
};

struct 연결 {
    int fd = -1;
    quint64 id = 0;
    QString 접속주소;
    QByteArray 입력;
    qsizetype 검색위치 = 0; // where the search for the terminator goes on
    QByteArray 출력;
    qsizetype 출력위치 = 0;
    // Replies in request order; the front is the oldest request not yet written.
    std::deque<응답칸> 칸들;
    quint64 첫순번 = 0;
    // Requests handed to the workers, by key, with the reply slots waiting for each.
    QHash<QByteArray, std::vector<quint64>> 진행중;
    bool 입력끝 = false;   // the peer closed its side
    bool 읽기중지 = false; // too much waiting; read again when it drains
    uint32_t 등록된이벤트 = 0;

    qsizetype 남은출력() const { return 출력.size() - 출력위치; }
};

} // namespace

QByteArray 응답프레임(const QString& 코드, const QString& 본문) {
    TStringStream s;
    s.writeString(코드);
    s.writeString(본문);
    스트림압축(s);
    QByteArray out = s.takeBytes();
    out.append(kFrameTerminator, kTerminatorLength);
    return out;
}

std::pair<QString, quint16> 듣기주소해석(const QString& 주소) {
    const qsizetype colon = 주소.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        throw DorvanError(QStringLiteral("--listen wants HOST:PORT, got \"%1\"").arg(주소));
    }
    QString host = 주소.left(colon);
    bool ok = false;
    const uint port = 주소.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        throw DorvanError(
            QStringLiteral("--listen: \"%1\" is not a port").arg(주소.mid(colon + 1)));
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty()) {
        host = QStringLiteral("0.0.0.0");
    }
    return {host, quint16(port)};
}

struct T회원서버::내부 {
    서버설정 설정;
    int epfd = -1;
    int listenFd = -1;
    int wakeFd = -1;
    quint16 port = 0;
    QByteArray 가짜해시;

    std::atomic<bool> 멈춤{false};
    std::atomic<bool> 다끝남{false};
    std::mutex 끝잠금;
    std::condition_variable 끝신호;

    std::thread io;
    std::vector<std::thread> workers;
    std::thread 관리;

    // Worker queue.
    std::mutex 작업잠금;
    std::condition_variable 작업신호;
    std::deque<작업> 작업들;
    bool 작업자멈춤 = false;

    // Completed jobs, handed back to the I/O thread.
    std::mutex 완료잠금;
    std::vector<완료> 완료들;

    // Housekeeping thread.
    std::mutex 관리잠금;
    std::condition_variable 관리신호;
    bool 관리멈춤 = false;

    // Current version reply, rebuilt by the housekeeping thread when the release changes.
    std::mutex 버젼잠금;
    QByteArray 버젼응답;
    릴리스정보 현재릴리스;

    // I/O thread only.
    std::unordered_map<quint64, std::unique_ptr<연결>> 연결들;
    quint64 다음연결 = 2;
    bool 받기멈춤 = false;
    Clock::time_point 받기재개;
    bool 정리중 = false;
    Clock::time_point 정리기한;
    qint64 날짜초 = -1;
    QByteArray 날짜응답;

    explicit 내부(서버설정 s) : 설정(std::move(s)) {}

    // Every reply to a request is built here.
    QByteArray 응답만들기(const QString& 코드, const QString& 본문) const {
        if (설정.실패할응답코드.contains(코드)) {
            throw DorvanError(QStringLiteral("injected failure building a %1 reply").arg(코드));
        }
        return 응답프레임(코드, 본문);
    }

    void 닫기() {
        for (int* fd : {&listenFd, &wakeFd, &epfd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    void 깨우기() noexcept {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void 듣기시작() {
        const auto [host, port] = 듣기주소해석(설정.듣기주소);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* res = nullptr;
        const QByteArray hostBytes = host.toUtf8();
        const QByteArray portBytes = QByteArray::number(port);
        const int rc = getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &res);
        if (rc != 0) {
            throw DorvanError(QStringLiteral("cannot resolve %1: %2")
                                  .arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
        }
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(res, &freeaddrinfo);
        int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw DorvanError(QStringLiteral("socket: %1").arg(시스템오류(errno)));
        }
        listenFd = fd;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
            throw DorvanError(
                QStringLiteral("cannot listen on %1: %2").arg(설정.듣기주소, 시스템오류(errno)));
        }
        if (::listen(fd, 4096) != 0) {
            throw DorvanError(QStringLiteral("listen: %1").arg(시스템오류(errno)));
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        this->port = bound.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenTag;
        ::epoll_ctl(epfd, EPOLL_CTL_ADD, listenFd, &ev);
    }

    // ---- housekeeping: current release, old failure counters ----

    void 릴리스반영(const 릴리스정보& r) {
        QByteArray frame = 버젼프레임(r);
        bool changed = false;
        {
            std::lock_guard lock(버젼잠금);
            changed = !(r == 현재릴리스) || 버젼응답.isEmpty();
            현재릴리스 = r;
            버젼응답 = std::move(frame);
        }
        if (changed) {
            서버로그::쓰기(
                r.버젼.isEmpty() && r.파일명.isEmpty()
                    ? QStringLiteral("release: none set")
                    : QStringLiteral("release: version \"%1\" file \"%2\"")
                          .arg(서버로그::안전하게(r.버젼), 서버로그::안전하게(r.파일명)));
        }
    }

    void 관리루프() {
        지켜서(QStringLiteral("housekeeping"), [this] { 관리하기(); });
    }

    void 관리하기() {
        std::unique_ptr<T회원저장소> store;
        auto 다음정리 = Clock::now();
        bool 오류중 = false;
        for (;;) {
            {
                std::unique_lock lock(관리잠금);
                관리신호.wait_for(lock, std::chrono::milliseconds(설정.릴리스갱신ms),
                                  [&] { return 관리멈춤; });
                if (관리멈춤) {
                    return;
                }
            }
            try {
                if (!store) {
                    store = std::make_unique<T회원저장소>(설정.저장소주소);
                }
                릴리스정보 r = store->릴리스();
                bool same = false;
                {
                    std::lock_guard lock(버젼잠금);
                    same = r == 현재릴리스;
                }
                if (!same) {
                    릴리스반영(r);
                }
                if (Clock::now() >= 다음정리) {
                    store->오래된실패정리(QDateTime::currentMSecsSinceEpoch(), 설정.처리.잠금);
                    다음정리 = Clock::now() + std::chrono::minutes(1);
                }
                if (오류중) {
                    서버로그::쓰기(QStringLiteral("store reachable again"));
                    오류중 = false;
                }
            } catch (const std::exception& e) {
                if (!오류중) {
                    서버로그::쓰기(QStringLiteral("store error while reading the release: %1")
                                       .arg(errorText(e)));
                }
                오류중 = true;
                store.reset();
            }
        }
    }

    // ---- workers ----

    void 작업자루프(int n) {
        지켜서(QStringLiteral("worker %1").arg(n), [this, n] { 작업하기(n); });
    }

    void 작업하기(int n) {
        std::unique_ptr<T회원저장소> store;
        try {
            store = std::make_unique<T회원저장소>(설정.저장소주소);
        } catch (const std::exception& e) {
            서버로그::쓰기(QStringLiteral("worker %1: %2; will retry").arg(n).arg(errorText(e)));
        }
        for (;;) {
            작업 job;
            {
                std::unique_lock lock(작업잠금);
                작업신호.wait(lock, [&] { return 작업자멈춤 || !작업들.empty(); });
                if (작업자멈춤) {
                    return;
                }
                job = std::move(작업들.front());
                작업들.pop_front();
            }
            const bool login = job.코드 == 코드_로그인;
            QString body;
            try {
                if (!store) {
                    store = std::make_unique<T회원저장소>(설정.저장소주소);
                }
                NameValueList request;
                request.setText(job.본문);
                body = login ? 로그인처리(*store, 설정.처리, request, job.접속주소, 가짜해시)
                             : 가입처리(*store, 설정.처리, request, job.접속주소);
            } catch (const std::exception& e) {
                서버로그::쓰기(QStringLiteral("%1 failed for peer %2: %3")
                                   .arg(login ? QStringLiteral("login") : QStringLiteral("sign-up"),
                                        job.접속주소, errorText(e)));
                // Open a fresh connection for the next job: the old one may be broken.
                store.reset();
                body = login ? 로그인결과(false, 결과문::서버오류) : 결과만(결과문::서버오류);
            }
            완료 done{job.연결, std::move(job.키), {}, {}};
            try {
                done.프레임 = 응답만들기(job.코드, body);
            } catch (const std::exception& e) {
                done.실패 = errorText(e); // the I/O thread closes the connection
            } catch (...) {
                done.실패 = QStringLiteral("the reply could not be built");
            }
            {
                std::lock_guard lock(완료잠금);
                완료들.push_back(std::move(done));
            }
            깨우기();
        }
    }

    // ---- I/O thread ----

    void 이벤트맞추기(연결& c) {
        // Level-triggered: a peer's close would be reported again and again while we are not
        // reading, so the close is watched only while reading.
        uint32_t want = 0;
        if (!c.읽기중지 && !c.입력끝 && !정리중) {
            want |= EPOLLIN | EPOLLRDHUP;
        }
        if (c.남은출력() > 0) {
            want |= EPOLLOUT;
        }
        if (want != c.등록된이벤트) {
            epoll_event ev{};
            ev.events = want;
            ev.data.u64 = c.id;
            ::epoll_ctl(epfd, EPOLL_CTL_MOD, c.fd, &ev);
            c.등록된이벤트 = want;
        }
    }

    void 연결닫기(quint64 id, const QString& 이유) {
        auto it = 연결들.find(id);
        if (it == 연결들.end()) {
            return;
        }
        ::close(it->second->fd);
        서버로그::쓰기(QStringLiteral("disconnected %1 (%2); %3 open")
                           .arg(it->second->접속주소, 이유)
                           .arg(연결들.size() - 1));
        연결들.erase(it);
        if (받기멈춤 && !정리중) {
            받기다시();
        }
    }

    void 받기다시() {
        받기멈춤 = false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenTag;
        ::epoll_ctl(epfd, EPOLL_CTL_MOD, listenFd, &ev);
    }

    void 받기() {
        for (int i = 0; i < kAcceptsPerEvent; ++i) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                const int err = errno;
                if (err == EAGAIN || err == EWOULDBLOCK) {
                    return;
                }
                if (err == EINTR || err == ECONNABORTED || err == EPROTO) {
                    continue;
                }
                if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                    // Out of descriptors or memory: stop taking connections for a moment
                    // instead of spinning on the pending one; a close resumes at once.
                    서버로그::쓰기(QStringLiteral("accept paused: %1; %2 open")
                                       .arg(시스템오류(err))
                                       .arg(연결들.size()));
                    받기멈춤 = true;
                    받기재개 = Clock::now() + kAcceptPause;
                    epoll_event ev{};
                    ev.events = 0;
                    ev.data.u64 = kListenTag;
                    ::epoll_ctl(epfd, EPOLL_CTL_MOD, listenFd, &ev);
                    return;
                }
                서버로그::쓰기(QStringLiteral("accept failed: %1").arg(시스템오류(err)));
                return;
            }
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<연결>();
            c->fd = fd;
            c->id = 다음연결++;
            c->접속주소 = 주소텍스트(peer);
            c->등록된이벤트 = EPOLLIN | EPOLLRDHUP;
            epoll_event ev{};
            ev.events = c->등록된이벤트;
            ev.data.u64 = c->id;
            if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
                서버로그::쓰기(
                    QStringLiteral("cannot watch %1: %2").arg(c->접속주소, 시스템오류(errno)));
                ::close(fd);
                continue;
            }
            서버로그::쓰기(
                QStringLiteral("connected %1; %2 open").arg(c->접속주소).arg(연결들.size() + 1));
            연결들.emplace(c->id, std::move(c));
        }
    }

    // Writes what the slots at the front have ready, then whatever the socket takes.
    // Returns false when the connection was closed.
    bool 내보내기(연결& c) {
        while (!c.칸들.empty() && c.칸들.front().준비) {
            c.출력 += c.칸들.front().바이트;
            c.칸들.pop_front();
            ++c.첫순번;
        }
        while (c.남은출력() > 0) {
            const ssize_t n =
                ::send(c.fd, c.출력.constData() + c.출력위치, size_t(c.남은출력()), MSG_NOSIGNAL);
            if (n > 0) {
                c.출력위치 += n;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            연결닫기(c.id, QStringLiteral("write failed: %1").arg(시스템오류(errno)));
            return false;
        }
        if (c.남은출력() == 0) {
            c.출력.clear();
            c.출력위치 = 0;
            if (c.출력.capacity() > kReadChunk) {
                c.출력.squeeze();
            }
        }
        if ((c.입력끝 || 정리중) && c.칸들.empty() && c.남은출력() == 0) {
            연결닫기(c.id, c.입력끝 ? QStringLiteral("closed by peer")
                                    : QStringLiteral("server stopping"));
            return false;
        }
        // Reading waits while the peer has too much unanswered or unread.
        c.읽기중지 = int(c.칸들.size()) >= 설정.연결당대기최대 || c.남은출력() > kMaxPendingOutput;
        이벤트맞추기(c);
        return true;
    }

    // Writes what is ready and, when that made room, goes on with frames already received.
    bool 보내고계속(연결& c) {
        if (!내보내기(c)) {
            return false;
        }
        if (!c.읽기중지 && !정리중 && !c.입력.isEmpty()) {
            return 프레임처리(c);
        }
        return true;
    }

    quint64 칸추가(연결& c) {
        c.칸들.emplace_back();
        return c.첫순번 + c.칸들.size() - 1;
    }

    void 칸채우기(연결& c, quint64 순번, QByteArray 바이트) {
        if (순번 < c.첫순번 || 순번 - c.첫순번 >= c.칸들.size()) {
            return;
        }
        응답칸& slot = c.칸들[size_t(순번 - c.첫순번)];
        slot.준비 = true;
        slot.바이트 = std::move(바이트);
    }

    QByteArray 날짜응답얻기() {
        const qint64 sec = QDateTime::currentSecsSinceEpoch();
        if (sec != 날짜초) {
            날짜응답 = 응답만들기(코드_서버날짜, 지금ISO());
            날짜초 = sec;
        }
        return 날짜응답;
    }

    // One request frame (code and compressed body). Returns false when the peer was cut off.
    bool 요청처리(연결& c, QByteArray frame) {
        if (!숫자코드(frame)) {
            서버로그::쓰기(
                QStringLiteral(
                    "malformed frame (%1 bytes, no six-digit code) from %2; not answered")
                    .arg(frame.size())
                    .arg(c.접속주소));
            return true;
        }
        const QString 코드 = QString::fromLatin1(frame.left(kCodeLength));
        TStringStream s(std::move(frame));
        const 압축풀기결과 풀기 = 스트림압축풀기(s, 설정.최대본문);
        if (풀기 == 압축풀기결과::너무큼) {
            연결닫기(
                c.id,
                QStringLiteral("request %1 inflates beyond %2 bytes").arg(코드).arg(설정.최대본문));
            return false;
        }
        const bool 손상 = 풀기 == 압축풀기결과::손상;
        if (손상) {
            서버로그::쓰기(QStringLiteral("request %1 from %2: body does not decompress")
                               .arg(코드, c.접속주소));
        }
        const quint64 순번 = 칸추가(c);
        if (코드 == 코드_버젼) {
            // A copy of our own: the housekeeping thread replaces and frees its frame at will.
            QByteArray frame;
            {
                std::lock_guard lock(버젼잠금);
                frame = QByteArray(버젼응답.constData(), 버젼응답.size());
            }
            칸채우기(c, 순번, std::move(frame));
        } else if (코드 == 코드_서버날짜) {
            칸채우기(c, 순번, 날짜응답얻기());
        } else if (코드 == 코드_로그인 || 코드 == 코드_회원가입) {
            const bool login = 코드 == 코드_로그인;
            if (손상) {
                칸채우기(c, 순번,
                         응답만들기(코드, login ? 로그인결과(false, 결과문::읽을수없음)
                                                : 결과만(결과문::읽을수없음)));
            } else {
                QByteArray key = s.bytes();
                auto it = c.진행중.find(key);
                if (it != c.진행중.end()) {
                    // The launcher resends a login it got no answer to; the one in flight
                    // answers both.
                    it->push_back(순번);
                    서버로그::쓰기(
                        QStringLiteral(
                            "request %1 from %2 repeats one in flight; answered together")
                            .arg(코드, c.접속주소));
                } else if (!일맡기기(c, 코드, key, s)) {
                    서버로그::쓰기(
                        QStringLiteral("request %1 from %2 refused: %3 waiting for a worker")
                            .arg(코드, c.접속주소)
                            .arg(설정.대기작업최대));
                    칸채우기(c, 순번,
                             응답만들기(코드, login ? 로그인결과(false, 결과문::혼잡)
                                                    : 결과만(결과문::혼잡)));
                } else {
                    c.진행중.insert(std::move(key), std::vector<quint64>{순번});
                }
            }
        } else {
            서버로그::쓰기(QStringLiteral("unknown request code %1 from %2").arg(코드, c.접속주소));
            칸채우기(c, 순번, 응답만들기(코드, 결과만(결과문::모르는요청)));
        }
        return true;
    }

    bool 일맡기기(연결& c, const QString& 코드, const QByteArray& key, const TStringStream& s) {
        작업 job;
        job.연결 = c.id;
        job.키 = key;
        job.코드 = 코드;
        job.본문 = 본문텍스트(s);
        job.접속주소 = c.접속주소;
        {
            std::lock_guard lock(작업잠금);
            if (int(작업들.size()) >= 설정.대기작업최대) {
                return false;
            }
            작업들.push_back(std::move(job));
        }
        작업신호.notify_one();
        return true;
    }

    // Takes every complete frame out of the input, as the launcher reads them: a frame ends
    // where the bytes since its start, at least 7 of them, end with "<End>".
    // Returns false when the connection was closed.
    bool 프레임처리(연결& c) {
        for (;;) {
            bool 한도 = false;
            if (!프레임꺼내기(c, 한도) || !내보내기(c)) {
                return false;
            }
            // Stopped at the limit of waiting requests: when the replies were ready at once
            // (version, date) there is room again, so go on; otherwise wait for the workers.
            if (!한도 || c.읽기중지 || 정리중) {
                return true;
            }
        }
    }

    bool 프레임꺼내기(연결& c, bool& 한도) {
        qsizetype start = 0;
        for (;;) {
            if (int(c.칸들.size()) >= 설정.연결당대기최대) {
                한도 = true;
                break;
            }
            if (정리중) {
                break;
            }
            const qsizetype from = std::max(c.검색위치, start + 2);
            const qsizetype at =
                c.입력.indexOf(QByteArrayView(kFrameTerminator, kTerminatorLength), from);
            if (at < 0) {
                // Keep the last four bytes in the search: the terminator may straddle reads.
                c.검색위치 = std::max(start + 2, c.입력.size() - (kTerminatorLength - 1));
                if (c.입력.size() - start > 설정.최대프레임 + kTerminatorLength - 1) {
                    연결닫기(c.id,
                             QStringLiteral("request frame beyond %1 bytes").arg(설정.최대프레임));
                    return false;
                }
                break;
            }
            if (at - start > 설정.최대프레임) {
                연결닫기(c.id,
                         QStringLiteral("request frame beyond %1 bytes").arg(설정.최대프레임));
                return false;
            }
            QByteArray frame = c.입력.mid(start, at - start);
            start = at + kTerminatorLength;
            c.검색위치 = start;
            if (!요청처리(c, std::move(frame))) {
                return false; // c is gone
            }
        }
        if (start > 0) {
            c.입력.remove(0, start);
            c.검색위치 -= start;
        }
        if (c.입력.isEmpty()) {
            // Ten thousand idle launchers should cost next to nothing.
            c.입력 = QByteArray();
            c.검색위치 = 0;
        }
        return true;
    }

    void 읽기(연결& c) {
        char buf[kReadChunk];
        for (int i = 0; i < kReadsPerEvent && !c.읽기중지 && !c.입력끝; ++i) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.입력.append(buf, n);
                if (!프레임처리(c)) {
                    return;
                }
                if (n < ssize_t(sizeof buf)) {
                    return;
                }
                continue;
            }
            if (n == 0) {
                c.입력끝 = true;
                if (!c.입력.isEmpty()) {
                    서버로그::쓰기(QStringLiteral("%1 closed with %2 bytes of an unfinished frame")
                                       .arg(c.접속주소)
                                       .arg(c.입력.size()));
                    c.입력 = QByteArray();
                }
                // Replies still owed are written first, in case the peer only half-closed.
                내보내기(c);
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                연결닫기(c.id, QStringLiteral("read failed: %1").arg(시스템오류(errno)));
            }
            return;
        }
    }

    void 완료처리() {
        std::vector<완료> done;
        {
            std::lock_guard lock(완료잠금);
            done.swap(완료들);
        }
        for (완료& d : done) {
            auto it = 연결들.find(d.연결);
            if (it == 연결들.end()) {
                continue; // the peer left before its answer was ready
            }
            if (d.프레임.isEmpty()) {
                연결닫기(d.연결, QStringLiteral("could not answer: %1").arg(d.실패));
                continue;
            }
            연결& c = *it->second;
            연결지키기(d.연결, [&] {
                const std::vector<quint64> seqs = c.진행중.take(d.키);
                for (const quint64 seq : seqs) {
                    칸채우기(c, seq, d.프레임);
                }
                보내고계속(c);
            });
        }
    }

    void 정리시작() {
        정리중 = true;
        정리기한 = Clock::now() + std::chrono::milliseconds(설정.종료대기ms);
        ::epoll_ctl(epfd, EPOLL_CTL_DEL, listenFd, nullptr);
        ::close(listenFd);
        listenFd = -1;
        qsizetype inFlight = 0;
        for (const auto& [id, c] : 연결들) {
            inFlight += qsizetype(c->칸들.size());
        }
        서버로그::쓰기(
            QStringLiteral("stopping: no longer accepting; %1 connections, %2 requests in flight")
                .arg(연결들.size())
                .arg(inFlight));
        std::vector<quint64> ids;
        for (const auto& [id, c] : 연결들) {
            ids.push_back(id);
        }
        for (const quint64 id : ids) {
            auto it = 연결들.find(id);
            if (it != 연결들.end()) {
                연결& c = *it->second;
                연결지키기(id, [&] { 내보내기(c); });
            }
        }
    }

    void 연결이벤트(연결& c, uint32_t ev) {
        if (ev & (EPOLLERR | EPOLLHUP)) {
            // HUP: both directions are gone, so nothing owed can be delivered.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            연결닫기(c.id, err != 0 ? QStringLiteral("socket error: %1").arg(시스템오류(err))
                                    : QStringLiteral("hung up"));
            return;
        }
        if ((ev & EPOLLOUT) && !보내고계속(c)) {
            return;
        }
        if ((ev & (EPOLLIN | EPOLLRDHUP)) && !정리중 && !c.입력끝 && !c.읽기중지) {
            읽기(c);
        }
    }

    // A failure while serving one peer (a reply that cannot be built, memory running out) costs
    // that peer its connection: its replies go out in request order, and one of them is lost.
    template <typename F> void 연결지키기(quint64 id, F&& 일) {
        try {
            일();
        } catch (const std::exception& e) {
            연결닫기(id, QStringLiteral("could not answer: %1").arg(errorText(e)));
        } catch (...) {
            연결닫기(id, QStringLiteral("could not answer"));
        }
    }

    void 루프() {
        epoll_event events[256];
        for (;;) {
            int timeout = -1;
            const auto now = Clock::now();
            if (받기멈춤 && !정리중) {
                timeout = int(std::max<qint64>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(받기재개 - now).count()));
            }
            if (정리중) {
                timeout = int(std::max<qint64>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(정리기한 - now).count()));
            }
            const int n = ::epoll_wait(epfd, events, 256, timeout);
            if (n < 0 && errno != EINTR) {
                서버로그::쓰기(QStringLiteral("epoll_wait failed: %1").arg(시스템오류(errno)));
                return;
            }
            for (int i = 0; i < n; ++i) {
                const quint64 tag = events[i].data.u64;
                if (tag == kListenTag) {
                    if (!정리중) {
                        try {
                            받기();
                        } catch (const std::exception& e) {
                            서버로그::쓰기(QStringLiteral("accept failed: %1").arg(errorText(e)));
                        }
                    }
                    continue;
                }
                if (tag == kWakeTag) {
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                    완료처리();
                    continue;
                }
                auto it = 연결들.find(tag);
                if (it == 연결들.end()) {
                    continue;
                }
                연결& c = *it->second;
                const uint32_t ev = events[i].events;
                연결지키기(tag, [&] { 연결이벤트(c, ev); });
            }
            if (멈춤.load() && !정리중) {
                정리시작();
            }
            if (정리중) {
                if (연결들.empty()) {
                    break;
                }
                if (Clock::now() >= 정리기한) {
                    서버로그::쓰기(
                        QStringLiteral(
                            "stopping: %1 connections still owed replies after %2 ms; closing them")
                            .arg(연결들.size())
                            .arg(설정.종료대기ms));
                    break;
                }
            }
            if (받기멈춤 && !정리중 && Clock::now() >= 받기재개) {
                받기다시();
            }
        }
    }

    void io실행() {
        지켜서(QStringLiteral("I/O loop"), [this] { 루프(); });
        std::vector<quint64> ids;
        for (const auto& [id, c] : 연결들) {
            ids.push_back(id);
        }
        for (const quint64 id : ids) {
            연결닫기(id, QStringLiteral("server stopping"));
        }
        {
            std::lock_guard lock(작업잠금);
            작업자멈춤 = true;
        }
        작업신호.notify_all();
        for (std::thread& t : workers) {
            t.join();
        }
        {
            std::lock_guard lock(관리잠금);
            관리멈춤 = true;
        }
        관리신호.notify_all();
        관리.join();
        서버로그::쓰기(QStringLiteral("stopped; store closed"));
        {
            std::lock_guard lock(끝잠금);
            다끝남 = true;
        }
        끝신호.notify_all();
    }
};

T회원서버::T회원서버(서버설정 설정) : d(std::make_unique<내부>(std::move(설정))) {}

T회원서버::~T회원서버() {
    if (d->io.joinable()) {
        멈춤요청();
        d->io.join();
    }
    d->닫기();
}

void T회원서버::시작() {
    서버설정& s = d->설정;
    if (s.작업자수 <= 0) {
        s.작업자수 = int(std::max(1u, std::thread::hardware_concurrency()));
    }
    if (s.처리.비용.메모리 < std::size_t(19) * 1024 * 1024 || s.처리.비용.반복 < 2) {
        throw DorvanError(QStringLiteral("password hashing below 19 MiB and 2 passes is refused"));
    }
    암호해시::준비();
    {
        T회원저장소 store(s.저장소주소);
        store.스키마준비();
        d->릴리스반영(store.릴리스());
    }
    d->가짜해시 = 가짜해시만들기(s.처리.비용);

    d->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->epfd < 0 || d->wakeFd < 0) {
        const int err = errno;
        d->닫기();
        throw DorvanError(QStringLiteral("epoll/eventfd: %1").arg(시스템오류(err)));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    ::epoll_ctl(d->epfd, EPOLL_CTL_ADD, d->wakeFd, &ev);
    try {
        d->듣기시작();
    } catch (...) {
        d->닫기();
        throw;
    }
    서버로그::쓰기(QStringLiteral("listening on %1 (port %2); store %3; %4 workers")
                       .arg(s.듣기주소)
                       .arg(d->port)
                       .arg(T회원저장소::로그용주소(s.저장소주소))
                       .arg(s.작업자수));
    for (int i = 0; i < s.작업자수; ++i) {
        d->workers.emplace_back([this, i] { d->작업자루프(i); });
    }
    d->관리 = std::thread([this] { d->관리루프(); });
    d->io = std::thread([this] { d->io실행(); });
}

quint16 T회원서버::포트() const {
    return d->port;
}

void T회원서버::멈춤요청() noexcept {
    d->멈춤.store(true);
    if (d->wakeFd >= 0) {
        d->깨우기();
    }
}

bool T회원서버::기다리기(int 대기ms) {
    std::unique_lock lock(d->끝잠금);
    if (대기ms < 0) {
        d->끝신호.wait(lock, [&] { return d->다끝남.load(); });
        return true;
    }
    return d->끝신호.wait_for(lock, std::chrono::milliseconds(대기ms),
                              [&] { return d->다끝남.load(); });
}

bool T회원서버::끝남() const {
    return d->다끝남.load();
}
