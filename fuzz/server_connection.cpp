// The server's side of one connection, socket-free: the peer's bytes arrive in pieces of any
// size, frames are cut as the I/O loop does it and fed to the server's own request dispatch
// (six-digit code, body inflated under a cap, the version, date, unknown and unreadable
// requests answered at once), and the logins and sign-ups it hands to the worker pool are
// answered later and out of order, as the workers finish. The socket takes the output in
// pieces of any size.
//
// Checked: the frames are exactly those the launcher's own rule cuts from the same bytes, and
// what goes out, cut and decompressed as the launcher does, is one reply per request with the
// request's code, in request order.

#include "fuzz/check.h"
#include "fuzz/launcher_frames.h"
#include "link/ServerUtil.h"
#include "server/릴리스감시.h"
#include "server/서버지표.h"
#include "server/연결.h"
#include "server/요청분배.h"
#include "server/작업자풀.h"
#include "server/주소별제한.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <vector>

namespace {

// Small limits, so that short inputs reach them.
constexpr qsizetype kMaxFrame = 1024;
constexpr int kMaxWaitingPerConnection = 4;

const 서버설정& 시험설정() {
    static const 서버설정 설정 = [] {
        서버설정 s;
        s.최대본문 = 4096;
        // Every login and sign-up waits for the fuzzer to finish it, never refused as busy.
        s.대기작업최대 = std::numeric_limits<int>::max();
        s.주소당대기최대 = std::numeric_limits<int>::max();
        return s;
    }();
    return 설정;
}

// Made once: taking a release logs it.
릴리스감시& 시험릴리스() {
    static 릴리스감시 릴리스(시험설정());
    static const bool 반영함 = [] {
        릴리스.반영(릴리스정보{QStringLiteral("1.00.00.01"), QStringLiteral("Merovan.zip")});
        return true;
    }();
    static_cast<void>(반영함);
    return 릴리스;
}

class 시험 {
public:
    시험() { 분배.작업자풀연결(풀); }

    // Cuts and answers what the limit of waiting requests allows. False once the peer is cut off.
    bool 꺼내기() {
        for (;;) {
            if (int(c.기다리는응답()) >= kMaxWaitingPerConnection) {
                // Replies ready at once make room again.
                c.준비된응답옮기기();
                if (int(c.기다리는응답()) >= kMaxWaitingPerConnection) {
                    break;
                }
            }
            QByteArray 프레임;
            const 연결::꺼냄 got = c.다음프레임(kMaxFrame, 프레임);
            if (got == 연결::꺼냄::너무큼) {
                너무긴프레임 = true;
                return false;
            }
            if (got == 연결::꺼냄::없음) {
                break;
            }
            잘린.push_back(프레임);
            if (숫자코드(프레임)) {
                기대코드.push_back(QString::fromLatin1(프레임.left(kCodeLength)));
            }
            if (분배.요청(c, std::move(프레임), {})) {
                기대코드.pop_back(); // cut off: that one is not answered
                return false;
            }
        }
        c.입력정리();
        return true;
    }

    // The workers finish, the newest first.
    void 일끝() {
        std::vector<QByteArray> 키들 = 풀.취소(c.id(), c.접속주소());
        std::reverse(키들.begin(), 키들.end());
        for (QByteArray& 키 : 키들) {
            완료 끝난일;
            끝난일.연결 = c.id();
            끝난일.코드 = QString::fromLatin1(키.left(kCodeLength));
            끝난일.프레임 = 분배.응답만들기(끝난일.코드, 끝난일.코드 == 코드_로그인
                                                             ? 로그인결과(false, 결과문::로그인실패)
                                                             : 결과만(결과문::성공));
            끝난일.종류 = 처리결과종류::성공;
            끝난일.키 = std::move(키);
            FUZZ_CHECK(!분배.완료넣기(c, 끝난일));
        }
        FUZZ_CHECK(c.진행중.isEmpty());
        c.준비된응답옮기기();
    }

    void 보내기(qsizetype 최대) {
        c.준비된응답옮기기();
        const qsizetype n = std::min(최대, c.남은출력());
        보낸.append(c.보낼바이트().first(n));
        c.보냄(n);
    }

    const 서버설정& 설정 = 시험설정();
    서버지표 지표;
    릴리스감시& 릴리스 = 시험릴리스();
    주소별제한 제한{주소별제한::설정에서(설정)};
    요청분배 분배{설정, 릴리스, 지표, 제한};
    저장소상태 저장소{std::chrono::milliseconds(0)};
    작업자풀 풀{
        설정, 저장소, QByteArray("unused"),
        [this](const QString& 코드, const QString& 본문) { return 분배.응답만들기(코드, 본문); },
        [] {}};
    연결 c{-1, 1, QStringLiteral("127.0.0.1")};
    std::vector<QByteArray> 잘린;
    bool 너무긴프레임 = false;
    std::vector<QString> 기대코드;
    QByteArray 보낸;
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
    const bool 온전 = 모델로자르기(받은, kMaxFrame, 모델, 남은);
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
