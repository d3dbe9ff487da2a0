#include "server/회원처리.h"

#include "server/서버로그.h"
#include "server/회원규칙.h"

#include <sodium.h>

namespace {

const QString k아이디 = QStringLiteral("아이디");
const QString k암호 = QStringLiteral("암호");

QString 잘라서(const QString& 값) {
    return 값.left(회원규칙::kMaxRecordedLength);
}

QString 잠김문(qint64 끝, qint64 지금) {
    const qint64 분 = std::max<qint64>(1, (끝 - 지금 + 59'999) / 60'000);
    return 결과문::잠김.arg(분);
}

} // namespace

QString 결과만(const QString& 결과) {
    NameValueList reply;
    reply.setValue(QStringLiteral("결과"), 결과);
    return reply.text();
}

QString 로그인결과(bool 블럭, const QString& 결과) {
    NameValueList reply;
    reply.setValue(QStringLiteral("블럭"), 블럭 ? QStringLiteral("1") : QStringLiteral("0"));
    reply.setValue(QStringLiteral("결과"), 결과);
    return reply.text();
}

QByteArray 가짜해시만들기(const 해시비용& 비용) {
    암호해시::준비();
    unsigned char random[24];
    randombytes_buf(random, sizeof random);
    const QString pw = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(random), sizeof random).toBase64());
    return 암호해시::만들기(pw, 비용);
}

처리결과 로그인처리(회원저장소& 저장소, const 처리설정& 설정, const NameValueList& 요청,
                    const QString& 접속주소, const QByteArray& 가짜해시, qint64 지금) {
    const QString 아이디 = 요청.value(k아이디);
    const QString 암호 = 요청.value(k암호);
    const QString 로그아이디 = 서버로그::안전하게(아이디);

    // No account can have such an ID or password: refuse without touching the store, so odd
    // IDs leave no rows behind.
    if (!회원규칙::아이디가능(아이디) || 암호.isEmpty() ||
        암호.size() > 회원규칙::kMaxPasswordLength) {
        if (서버로그::쓸까(접속주소, "login refused")) {
            서버로그::쓰기(QStringLiteral("login refused (malformed) id=\"%1\" peer=%2")
                               .arg(로그아이디, 접속주소));
        }
        return {로그인결과(false, 결과문::로그인실패), 처리결과종류::거절};
    }

    const std::optional<회원정보> 회원 = 저장소.회원찾기(아이디);
    const auto 기록 = [&](const QString& 결과, qint64 잠금끝 = 0) {
        if (!회원) {
            return;
        }
        로그인기록 r;
        r.아이디 = 아이디;
        r.시각 = 지금;
        r.결과 = 결과;
        r.잠금끝 = 잠금끝;
        r.내부아이피 = 잘라서(요청.value(QStringLiteral("내부아이피")));
        r.컴퓨터이름 = 잘라서(요청.value(QStringLiteral("컴퓨터이름")));
        r.컴퓨터시리얼 = 잘라서(요청.value(QStringLiteral("컴퓨터시리얼")));
        r.접속주소 = 접속주소;
        저장소.로그인기록추가(r, 설정.기록보관);
    };

    // A locked ID is refused before any hashing: the lock is also what keeps a guesser from
    // burning the workers' time. Its refusals come as fast as a client can send them, so
    // they are counted in one record per lock rather than stored one by one.
    bool 실패있음 = false;
    if (const qint64 끝 = 저장소.잠금끝(아이디, 지금, &실패있음); 끝 > 0) {
        기록(QStringLiteral("잠김"), 끝);
        if (서버로그::쓸까(접속주소, "login refused")) {
            서버로그::쓰기(QStringLiteral("login refused (locked) id=\"%1\" peer=%2")
                               .arg(로그아이디, 접속주소));
        }
        return {로그인결과(false, 잠김문(끝, 지금)), 처리결과종류::잠김};
    }

    const bool 맞음 = 암호해시::확인(회원 ? 회원->암호해시 : 가짜해시, 암호) && 회원;
    if (!맞음) {
        const qint64 끝 = 저장소.실패기록(아이디, 지금, 설정.잠금);
        기록(QStringLiteral("암호틀림"));
        서버로그::쓰기(
            QStringLiteral("login refused (%1) id=\"%2\" peer=%3%4")
                .arg(회원 ? QStringLiteral("wrong password") : QStringLiteral("unknown id"),
                     로그아이디, 접속주소, 끝 > 0 ? QStringLiteral(", id locked") : QString()));
        if (끝 > 0) {
            return {로그인결과(false, 잠김문(끝, 지금)), 처리결과종류::잠김};
        }
        return {로그인결과(false, 결과문::로그인실패), 처리결과종류::거절};
    }

    // Most logins follow no failure: they leave the counters alone instead of taking the
    // store's write lock (one more round trip on PostgreSQL) to delete nothing.
    if (실패있음) {
        저장소.실패지우기(아이디);
    }
    if (회원->블럭) {
        기록(QStringLiteral("블럭"));
        서버로그::쓰기(
            QStringLiteral("login refused (blocked) id=\"%1\" peer=%2").arg(로그아이디, 접속주소));
        return {로그인결과(true, 결과문::블럭됨), 처리결과종류::블럭};
    }
    if (암호해시::다시만들어야(회원->암호해시, 설정.비용)) {
        저장소.암호해시변경(아이디, 암호해시::만들기(암호, 설정.비용));
        서버로그::쓰기(QStringLiteral("password rehashed id=\"%1\"").arg(로그아이디));
    }
    기록(QStringLiteral("성공"));
    서버로그::쓰기(QStringLiteral("login ok id=\"%1\" peer=%2 ip=\"%3\" name=\"%4\" serial=\"%5\"")
                       .arg(로그아이디, 접속주소,
                            서버로그::안전하게(요청.value(QStringLiteral("내부아이피"))),
                            서버로그::안전하게(요청.value(QStringLiteral("컴퓨터이름"))),
                            서버로그::안전하게(요청.value(QStringLiteral("컴퓨터시리얼")))));
    return {로그인결과(false, 결과문::성공), 처리결과종류::성공};
}

처리결과 가입처리(회원저장소& 저장소, const 처리설정& 설정, const NameValueList& 요청,
                  const QString& 접속주소, qint64 지금) {
    const QString 아이디 = 요청.value(k아이디);
    const QString 암호 = 요청.value(k암호);
    const QString 전화번호 = 요청.value(QStringLiteral("전화번호"));
    const QString 추천인 = 요청.value(QStringLiteral("추천인"));
    const QString 로그아이디 = 서버로그::안전하게(아이디);
    const auto 거절 = [&](const QString& 이유, const QString& 결과) {
        서버로그::쓰기(QStringLiteral("sign-up refused (%1) id=\"%2\" peer=%3")
                           .arg(이유, 로그아이디, 접속주소));
        return 처리결과{결과만(결과), 처리결과종류::거절};
    };

    if (!회원규칙::아이디가능(아이디)) {
        return 거절(QStringLiteral("invalid id"), 결과문::아이디형식);
    }
    if (!회원규칙::암호가능(암호)) {
        return 거절(QStringLiteral("invalid password"), 결과문::암호형식);
    }
    if (!회원규칙::전화번호가능(전화번호)) {
        return 거절(QStringLiteral("invalid telephone number"), 결과문::전화번호형식);
    }
    if (추천인.isEmpty()) {
        return 거절(QStringLiteral("no recommender"), 결과문::추천인없음);
    }
    if (추천인.size() > 회원규칙::kMaxRecordedLength || !저장소.추천인인정(추천인)) {
        return 거절(QStringLiteral("unknown recommender \"%1\"").arg(서버로그::안전하게(추천인)),
                    결과문::추천인모름);
    }
    // A taken ID costs the hash a free one does, so the time of the answer does not tell which
    // IDs exist; the insert below decides all the same.
    const QByteArray 해시 = 암호해시::만들기(암호, 설정.비용);
    if (저장소.회원찾기(아이디)) {
        return 거절(QStringLiteral("id taken"), 결과문::아이디중복);
    }
    회원정보 회원;
    회원.아이디 = 아이디;
    회원.암호해시 = 해시;
    회원.전화번호 = 전화번호;
    회원.추천인 = 추천인;
    회원.가입시각 = 지금;
    bool 추가됨 = false;
    try {
        추가됨 = 저장소.회원추가(회원, true);
    } catch (const 저장소끊김& e) {
        // The connection broke around the commit, which may or may not have reached the
        // database. The row tells: its hash has a salt of its own, so a row with ours is this
        // very sign-up, and no row means it may be inserted (once) again. Past the deadline
        // the store is hung: asking again would keep the user waiting twice, so the user
        // gets the server error (and, trying again, either "성공" or the ID taken by the
        // account this attempt made, whose password is theirs).
        if (e.기한넘음()) {
            throw;
        }
        const std::optional<회원정보> 있던 = 저장소.회원찾기(아이디);
        추가됨 = 있던 ? 있던->암호해시 == 해시 : 저장소.회원추가(회원, true);
    }
    if (!추가됨) {
        return 거절(QStringLiteral("id taken"), 결과문::아이디중복);
    }
    서버로그::쓰기(QStringLiteral("sign-up ok id=\"%1\" recommender=\"%2\" peer=%3")
                       .arg(로그아이디, 서버로그::안전하게(추천인), 접속주소));
    return {결과만(결과문::성공), 처리결과종류::성공};
}
