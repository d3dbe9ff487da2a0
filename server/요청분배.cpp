/*
 * Routes each request frame by its six-digit code. Version and date requests are answered from
 * prepared replies, and unknown codes and unreadable bodies get an immediate reply. Logins and
 * sign-ups become worker jobs, keyed by their decompressed bytes so that an identical request in
 * flight shares one answer. Every frame with a code takes a reply slot before it is routed, which
 * keeps replies in request order. Finished jobs come back through 완료기록 and 완료넣기, and 남은일버리기 clears
 * the slots of jobs withdrawn from the pool.
 */
#include "server/요청분배.h"

#include "platform/error.h"
#include "server/듣기소켓.h"
#include "server/릴리스감시.h"
#include "server/서버로그.h"
#include "server/서버지표.h"
#include "server/연결.h"
#include "server/작업자풀.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"

#include <QDateTime>

bool 숫자코드(QByteArrayView bytes) {
    // Only the first kCodeLength bytes are checked; whatever follows is the body.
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

namespace {

// The server's local time with its UTC offset, which the launcher turns into UTC.
QString 지금ISO() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // offsetFromUtc is in seconds: -19800 gives absMin 330, printed as "-05:30".
    const int absMin = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(absMin / 60, 2, 10, QLatin1Char('0'))
               .arg(absMin % 60, 2, 10, QLatin1Char('0'));
}

// A reply body that needs no store: "결과" alone, or with "블럭=0" for a login.
QString 바로답(const QString& 코드, const QString& 결과) {
    return 코드 == 코드_로그인 ? 로그인결과(false, 결과) : 결과만(결과);
}

} // namespace

요청분배::요청분배(const 서버설정& 설정, 릴리스감시& 릴리스, 서버지표& 지표, 주소별제한& 제한)
    : 설정_(설정), 릴리스_(릴리스), 지표_(지표), 제한_(제한) {}

QByteArray 요청분배::응답만들기(const QString& 코드, const QString& 본문) const {
    // A code listed in the settings' 실패할응답코드 makes building its reply throw DorvanError.
    if (설정_.실패할응답코드.contains(코드)) {
        throw DorvanError(QStringLiteral("injected failure building a %1 reply").arg(코드));
    }
    return 전송프레임(코드, 본문);
}

QByteArray 요청분배::날짜응답() {
    const qint64 sec = QDateTime::currentSecsSinceEpoch();
    // Rebuilt only when the wall-clock second changes, so a burst of date requests within one
    // second shares one frame.
    if (sec != 날짜초_) {
        날짜응답_ = 응답만들기(코드_서버날짜, 지금ISO());
        날짜초_ = sec;
    }
    return 날짜응답_;
}

요청분배::끊을이유 요청분배::요청(연결& c, QByteArray 프레임, 시각 지금) {
    // A frame without a code gets no slot and no reply, and the peer is kept.
    if (!숫자코드(프레임)) {
        if (서버로그::쓸까(c.접속주소(), "malformed frame")) {
            서버로그::쓰기(
                QStringLiteral(
                    "malformed frame (%1 bytes, no six-digit code) from %2; not answered")
                    .arg(프레임.size())
                    .arg(c.접속주소()));
        }
        지표_.요청(QString(), 서버지표::결과::코드없음);
        return std::nullopt;
    }
    const QString 코드 = QString::fromLatin1(프레임.left(kCodeLength));
    TStringStream s(std::move(프레임));
    // The stream owns the frame from here, and decompression stops at 최대본문 bytes.
    const 압축풀기결과 풀기 = 스트림압축풀기(s, 설정_.최대본문);
    if (풀기 == 압축풀기결과::너무큼) {
        // The peer is cut off before any slot is taken for this frame.
        return QStringLiteral("request %1 inflates beyond %2 bytes").arg(코드).arg(설정_.최대본문);
    }
    // A body that does not decompress still gets a slot: version, date and unknown codes are
    // answered regardless, and logins and sign-ups get 읽을수없음.
    const bool 손상 = 풀기 == 압축풀기결과::손상;
    if (손상) {
        if (서버로그::쓸까(c.접속주소(), "unreadable body")) {
            서버로그::쓰기(QStringLiteral("request %1 from %2: body does not decompress")
                               .arg(코드, c.접속주소()));
        }
    }
    // The slot is taken before branching, so its number fixes this reply's place among the peer's
    // replies.
    const quint64 순번 = c.칸추가();
    if (코드 == 코드_버젼) {
        c.칸채우기(순번, 릴리스_.버젼응답());
        지표_.요청(코드, 서버지표::결과::성공);
    } else if (코드 == 코드_서버날짜) {
        c.칸채우기(순번, 날짜응답());
        지표_.요청(코드, 서버지표::결과::성공);
    } else if (코드 != 코드_로그인 && 코드 != 코드_회원가입) {
        if (서버로그::쓸까(c.접속주소(), "unknown code")) {
            서버로그::쓰기(
                QStringLiteral("unknown request code %1 from %2").arg(코드, c.접속주소()));
        }
        c.칸채우기(순번, 응답만들기(코드, 결과만(결과문::모르는요청)));
        지표_.요청(코드, 서버지표::결과::모르는요청);
    } else if (const auto 본문 = 손상 ? std::nullopt : 엄격한본문텍스트(s); !본문) {
        // A body read leniently could name an account the client never sent (a NUL cutting
        // it short, a bad byte read as '?'), so it is not read at all.
        if (!손상 && 서버로그::쓸까(c.접속주소(), "unreadable body")) {
            서버로그::쓰기(QStringLiteral("request %1 from %2: body is not text in the code page")
                               .arg(코드, c.접속주소()));
        }
        c.칸채우기(순번, 응답만들기(코드, 바로답(코드, 결과문::읽을수없음)));
        지표_.요청(코드, 서버지표::결과::읽을수없음);
    } else {
        // The decompressed bytes become the key under which a repeat of this request joins it.
        일맡기기(c, 코드, 순번, s.bytes(), *본문, 지금);
    }
    return std::nullopt;
}

void 요청분배::일맡기기(연결& c, const QString& 코드, quint64 순번, QByteArray 키,
                        const QString& 본문, 시각 지금) {
    auto it = c.진행중.find(키);
    if (it != c.진행중.end()) {
        // The launcher resends a login it got no answer to; the one in flight answers both.
        it->push_back(순번);
        if (서버로그::쓸까(c.접속주소(), "repeated request")) {
            서버로그::쓰기(
                QStringLiteral("request %1 from %2 repeats one in flight; answered together")
                    .arg(코드, c.접속주소()));
        }
        return;
    }
    // The limit is checked only for a request not already in flight, so a repeat joins without
    // using up another sign-up.
    if (코드 == 코드_회원가입 && !제한_.가입허용(c.접속주소(), 지금)) {
        if (서버로그::쓸까(c.접속주소(), "sign-ups limited")) {
            서버로그::쓰기(QStringLiteral("sign-up from %1 refused: %2 a minute from that address")
                               .arg(c.접속주소())
                               .arg(설정_.주소당분당가입));
        }
        c.칸채우기(순번, 응답만들기(코드, 결과만(결과문::가입제한)));
        지표_.요청(코드, 서버지표::결과::제한);
        return;
    }
    작업 일{c.id(), 키, 코드, 본문, c.접속주소(), 지금};
    // When the pool refuses the job, the slot is answered at once and nothing is recorded in 진행중.
    if (!풀_->맡기기(std::move(일))) {
        if (서버로그::쓸까(c.접속주소(), "busy")) {
            서버로그::쓰기(QStringLiteral("request %1 from %2 refused: %3 waiting for a worker")
                               .arg(코드, c.접속주소())
                               .arg(설정_.대기작업최대));
        }
        c.칸채우기(순번, 응답만들기(코드, 바로답(코드, 결과문::혼잡)));
        지표_.요청(코드, 서버지표::결과::혼잡);
        return;
    }
    // Recorded only after the pool accepted the job, so a later identical request finds it here
    // only while a job stands behind it.
    c.진행중.insert(std::move(키), std::vector<quint64>{순번});
}

void 요청분배::완료기록(const 완료& 끝난일) {
    // Measured from 받은시각, the 지금 given when the frame was routed.
    const auto 걸린시간 = std::chrono::steady_clock::now() - 끝난일.받은시각;
    if (끝난일.코드 == 코드_로그인) {
        지표_.로그인끝(끝난일.종류, 걸린시간);
        return;
    }
    지표_.가입끝(끝난일.종류, 걸린시간);
    // A sign-up the server failed (its store down) was no attempt of the user's: it does not
    // use up the address's sign-ups of the minute, so the retries after an outage get through.
    if (끝난일.종류 == 처리결과종류::오류) {
        제한_.가입되돌리기(끝난일.접속주소, 끝난일.받은시각);
    }
}

요청분배::끊을이유 요청분배::완료넣기(연결& c, const 완료& 끝난일) {
    // An empty frame means the worker could not build a reply; the returned reason carries the
    // worker's 실패 text.
    if (끝난일.프레임.isEmpty()) {
        지표_.요청(끝난일.코드, 서버지표::결과::오류);
        return QStringLiteral("could not answer: %1").arg(끝난일.실패);
    }
    // take removes the key, so an identical request arriving after this is hashed anew; each
    // waiting slot gets the same frame and is counted separately.
    for (const quint64 순번 : c.진행중.take(끝난일.키)) {
        c.칸채우기(순번, 끝난일.프레임);
        지표_.요청(끝난일.코드, 서버지표::결과로(끝난일.종류));
    }
    return std::nullopt;
}

void 요청분배::남은일버리기(연결& c) {
    if (c.진행중.isEmpty()) {
        return;
    }
    qsizetype 버린수 = 0;
    // Only the keys whose jobs the pool withdrew are dropped; a job already being hashed keeps its
    // entry and is answered later.
    for (const QByteArray& 키 : 풀_->취소(c.id(), c.접속주소())) {
        for (const quint64 순번 : c.진행중.take(키)) {
            // An empty ready slot sends nothing, yet lets the replies queued behind it move out.
            c.칸채우기(순번, QByteArray());
            ++버린수;
        }
    }
    if (버린수 > 0 && 서버로그::쓸까(c.접속주소(), "dropped requests")) {
        서버로그::쓰기(QStringLiteral("%1 left: %2 logins or sign-ups dropped before hashing")
                           .arg(c.접속주소())
                           .arg(버린수));
    }
}
