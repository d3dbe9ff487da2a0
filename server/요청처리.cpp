// The I/O loop's side of a request: what a frame asks for, who answers it, and where the
// answer goes.

#include "platform/error.h"
#include "server/릴리스감시.h"
#include "server/서버로그.h"
#include "server/이벤트루프.h"
#include "server/작업자풀.h"
#include "server/회원규칙.h"
#include "server/회원서버.h"

#include <QDateTime>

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

namespace {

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

// A reply body that needs no store: "결과" alone, or with "블럭=0" for a login.
QString 바로답(const QString& 코드, const QString& 결과) {
    return 코드 == 코드_로그인 ? 로그인결과(false, 결과) : 결과만(결과);
}

} // namespace

QByteArray 이벤트루프::응답만들기(const QString& 코드, const QString& 본문) const {
    if (설정_.실패할응답코드.contains(코드)) {
        throw DorvanError(QStringLiteral("injected failure building a %1 reply").arg(코드));
    }
    return 전송프레임(코드, 본문);
}

QByteArray 이벤트루프::날짜응답얻기() {
    const qint64 sec = QDateTime::currentSecsSinceEpoch();
    if (sec != 날짜초_) {
        날짜응답_ = 응답만들기(코드_서버날짜, 지금ISO());
        날짜초_ = sec;
    }
    return 날짜응답_;
}

// One request frame (code and compressed body). Returns false when the peer was cut off.
bool 이벤트루프::요청처리(연결& c, QByteArray frame) {
    if (!숫자코드(frame)) {
        if (서버로그::쓸까(c.접속주소(), "malformed frame")) {
            서버로그::쓰기(
                QStringLiteral(
                    "malformed frame (%1 bytes, no six-digit code) from %2; not answered")
                    .arg(frame.size())
                    .arg(c.접속주소()));
        }
        지표_.요청(QString(), 서버지표::결과::코드없음);
        return true;
    }
    const QString 코드 = QString::fromLatin1(frame.left(kCodeLength));
    TStringStream s(std::move(frame));
    const 압축풀기결과 풀기 = 스트림압축풀기(s, 설정_.최대본문);
    if (풀기 == 압축풀기결과::너무큼) {
        연결닫기(
            c.id(),
            QStringLiteral("request %1 inflates beyond %2 bytes").arg(코드).arg(설정_.최대본문));
        return false;
    }
    const bool 손상 = 풀기 == 압축풀기결과::손상;
    if (손상) {
        if (서버로그::쓸까(c.접속주소(), "unreadable body")) {
            서버로그::쓰기(QStringLiteral("request %1 from %2: body does not decompress")
                               .arg(코드, c.접속주소()));
        }
    }
    const quint64 순번 = c.칸추가();
    if (코드 == 코드_버젼) {
        c.칸채우기(순번, 릴리스_.버젼응답());
        지표_.요청(코드, 서버지표::결과::성공);
    } else if (코드 == 코드_서버날짜) {
        c.칸채우기(순번, 날짜응답얻기());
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
        일맡기기(c, 코드, 순번, s.bytes(), *본문);
    }
    return true;
}

void 이벤트루프::일맡기기(연결& c, const QString& 코드, quint64 순번, QByteArray 키,
                          const QString& 본문) {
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
    if (코드 == 코드_회원가입 && !가입허용(c.접속주소())) {
        if (서버로그::쓸까(c.접속주소(), "sign-ups limited")) {
            서버로그::쓰기(QStringLiteral("sign-up from %1 refused: %2 a minute from that address")
                               .arg(c.접속주소())
                               .arg(설정_.주소당분당가입));
        }
        c.칸채우기(순번, 응답만들기(코드, 결과만(결과문::가입제한)));
        지표_.요청(코드, 서버지표::결과::제한);
        return;
    }
    작업 job{c.id(), 키, 코드, 본문, c.접속주소(), std::chrono::steady_clock::now()};
    if (!풀_->맡기기(std::move(job))) {
        if (서버로그::쓸까(c.접속주소(), "busy")) {
            서버로그::쓰기(QStringLiteral("request %1 from %2 refused: %3 waiting for a worker")
                               .arg(코드, c.접속주소())
                               .arg(설정_.대기작업최대));
        }
        c.칸채우기(순번, 응답만들기(코드, 바로답(코드, 결과문::혼잡)));
        지표_.요청(코드, 서버지표::결과::혼잡);
        return;
    }
    c.진행중.insert(std::move(키), std::vector<quint64>{순번});
}

void 이벤트루프::완료처리() {
    for (완료& d : 풀_->완료꺼내기()) {
        if (d.코드 == 코드_로그인) {
            지표_.로그인끝(d.종류, std::chrono::steady_clock::now() - d.받은시각);
        } else {
            지표_.가입끝(d.종류);
        }
        auto it = 연결들_.find(d.연결);
        if (it == 연결들_.end()) {
            continue; // the peer left before its answer was ready
        }
        if (d.프레임.isEmpty()) {
            지표_.요청(d.코드, 서버지표::결과::오류);
            연결닫기(d.연결, QStringLiteral("could not answer: %1").arg(d.실패));
            continue;
        }
        연결& c = *it->second;
        연결지키기(d.연결, [&] {
            const std::vector<quint64> seqs = c.진행중.take(d.키);
            for (const quint64 seq : seqs) {
                c.칸채우기(seq, d.프레임);
                지표_.요청(d.코드, 서버지표::결과로(d.종류));
            }
            보내고계속(c);
        });
    }
}

// The peer is gone or has closed its side: its logins and sign-ups that no worker has started
// are dropped (nothing is sent for them); one being hashed finishes as usual.
void 이벤트루프::남은일버리기(연결& c) {
    if (c.진행중.isEmpty()) {
        return;
    }
    const std::vector<QByteArray> keys = 풀_->취소(c.id(), c.접속주소());
    qsizetype dropped = 0;
    for (const QByteArray& key : keys) {
        for (const quint64 seq : c.진행중.take(key)) {
            c.칸채우기(seq, QByteArray());
            ++dropped;
        }
    }
    if (dropped > 0 && 서버로그::쓸까(c.접속주소(), "dropped requests")) {
        서버로그::쓰기(QStringLiteral("%1 left: %2 logins or sign-ups dropped before hashing")
                           .arg(c.접속주소())
                           .arg(dropped));
    }
}
