// The server's side of one connection, socket-free: the peer's bytes arrive in pieces of any
// size, frames are cut and decoded as the I/O loop does it (six-digit code, body inflated under
// a cap), each request gets a slot, the version, date, unknown and unreadable requests are
// answered at once, and logins and sign-ups later and out of order, as the workers finish.
// The socket takes the output in pieces of any size.
//
// Checked: the frames are exactly those the launcher's own rule cuts from the same bytes, and
// what goes out, cut and decompressed as the launcher does, is one reply per request with the
// request's code, in request order.

#include "fuzz/check.h"
#include "fuzz/launcher_frames.h"
#include "link/ServerUtil.h"
#include "server/연결.h"
#include "server/회원규칙.h"
#include "server/회원서버.h"
#include "server/회원처리.h"

#include <QHash>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <vector>

namespace {

// Small limits, so that short inputs reach them.
constexpr qsizetype k최대프레임 = 1024;
constexpr qsizetype k최대본문 = 4096;
constexpr int k연결당대기최대 = 4;

// Reply frames are compressed once per code and body: deflate's set-up would dominate otherwise.
const QByteArray& 응답(const QString& 코드, const QString& 본문) {
    static QHash<QString, QByteArray> 만든것;
    const QString key = 코드 + QLatin1Char('\n') + 본문;
    auto it = 만든것.find(key);
    if (it == 만든것.end()) {
        it = 만든것.insert(key, 전송프레임(코드, 본문));
    }
    return *it;
}

struct 미룬응답 {
    quint64 순번;
    QString 코드;
    QString 본문;
};

class 시험 {
public:
    // Cuts and answers what the limit of waiting requests allows. False once the peer is cut off.
    bool 꺼내기() {
        for (;;) {
            if (int(c.기다리는응답()) >= k연결당대기최대) {
                // Replies ready at once make room again.
                c.준비된응답옮기기();
                if (int(c.기다리는응답()) >= k연결당대기최대) {
                    break;
                }
            }
            QByteArray frame;
            const 연결::꺼냄 got = c.다음프레임(k최대프레임, frame);
            if (got == 연결::꺼냄::너무큼) {
                너무긴프레임 = true;
                return false;
            }
            if (got == 연결::꺼냄::없음) {
                break;
            }
            잘린.push_back(frame);
            if (!요청(std::move(frame))) {
                return false;
            }
        }
        c.입력정리();
        return true;
    }

    // The workers finish, the newest first.
    void 일끝() {
        while (!미룬.empty()) {
            const 미룬응답& d = 미룬.back();
            c.칸채우기(d.순번, 응답(d.코드, d.본문));
            미룬.pop_back();
        }
        c.준비된응답옮기기();
    }

    void 보내기(qsizetype 최대) {
        c.준비된응답옮기기();
        const qsizetype n = std::min(최대, c.남은출력());
        보낸.append(c.보낼바이트().first(n));
        c.보냄(n);
    }

    연결 c{-1, 1, QStringLiteral("127.0.0.1")};
    std::vector<QByteArray> 잘린;
    bool 너무긴프레임 = false;
    std::vector<QString> 기대코드;
    QByteArray 보낸;

private:
    bool 요청(QByteArray frame) {
        if (!숫자코드(frame)) {
            return true; // not answered
        }
        const QString 코드 = QString::fromLatin1(frame.left(kCodeLength));
        TStringStream s(std::move(frame));
        const 압축풀기결과 풀기 = 스트림압축풀기(s, k최대본문);
        if (풀기 == 압축풀기결과::너무큼) {
            return false;
        }
        const quint64 순번 = c.칸추가();
        기대코드.push_back(코드);
        if (코드 == 코드_버젼) {
            c.칸채우기(순번,
                       응답(코드, QStringLiteral("버젼=1.00.00.01\r\n파일명=Merovan.zip\r\n")));
        } else if (코드 == 코드_서버날짜) {
            c.칸채우기(순번, 응답(코드, QStringLiteral("2026-12-13T04:05:06+09:00")));
        } else if (코드 != 코드_로그인 && 코드 != 코드_회원가입) {
            c.칸채우기(순번, 응답(코드, 결과만(결과문::모르는요청)));
        } else if (풀기 == 압축풀기결과::손상) {
            c.칸채우기(순번, 응답(코드, 코드 == 코드_로그인 ? 로그인결과(false, 결과문::읽을수없음)
                                                            : 결과만(결과문::읽을수없음)));
        } else {
            NameValueList 요청;
            요청.setText(본문텍스트(s));
            const QString 본문 =
                코드 == 코드_로그인 ? 로그인결과(false, 결과문::로그인실패) : 결과만(결과문::성공);
            미룬.push_back({순번, 코드, 본문});
        }
        return true;
    }

    std::vector<미룬응답> 미룬;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    시험 t;
    QByteArray 받은;
    bool 끊김 = false;
    while (fdp.remaining_bytes() > 0 && !끊김) {
        const std::string piece = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange(1, 64));
        받은.append(piece.data(), qsizetype(piece.size()));
        t.c.받은바이트(QByteArrayView(piece.data(), qsizetype(piece.size())));
        끊김 = !t.꺼내기();
        if (!끊김 && fdp.ConsumeBool()) {
            t.일끝();
            끊김 = !t.꺼내기();
        }
        t.보내기(fdp.ConsumeIntegralInRange<qsizetype>(0, 512));
    }
    // The peer stops sending and reads everything that is owed.
    while (!끊김) {
        const std::size_t before = t.잘린.size();
        t.일끝();
        끊김 = !t.꺼내기();
        if (t.잘린.size() == before) {
            break;
        }
    }
    t.일끝();
    t.보내기(std::numeric_limits<qsizetype>::max());
    FUZZ_CHECK(t.c.다보냄());

    // The same cut as the launcher's rule.
    std::vector<QByteArray> 모델;
    qsizetype 남은 = 0;
    const bool 온전 = 모델로자르기(받은, k최대프레임, 모델, 남은);
    if (!끊김) {
        FUZZ_CHECK(온전);
        FUZZ_CHECK(t.잘린 == 모델);
        FUZZ_CHECK(t.c.입력끝내기() == 남은);
    } else if (t.너무긴프레임) {
        FUZZ_CHECK(!온전);
        FUZZ_CHECK(t.잘린 == 모델);
    } else {
        // Cut off at a body that inflates too far: the frames up to it are the launcher's.
        FUZZ_CHECK(t.잘린.size() <= 모델.size());
        FUZZ_CHECK(std::equal(t.잘린.begin(), t.잘린.end(), 모델.begin()));
    }

    // One reply per answered request, in order, each readable by the launcher.
    std::vector<QByteArray> 응답들;
    qsizetype 남은응답 = 0;
    FUZZ_CHECK(모델로자르기(t.보낸, std::numeric_limits<qsizetype>::max() / 2, 응답들, 남은응답));
    FUZZ_CHECK(남은응답 == 0);
    FUZZ_CHECK(응답들.size() == t.기대코드.size());
    for (std::size_t i = 0; i < 응답들.size(); ++i) {
        TStringStream reply(응답들[i]);
        FUZZ_CHECK(스트림압축풀기(reply, kMaxPlainBody) == 압축풀기결과::성공);
        FUZZ_CHECK(QString::fromLatin1(reply.bytes().left(kCodeLength)) == t.기대코드[i]);
    }
    return 0;
}
