#include "link/프레임조립기.h"

#include "link/ServerUtil.h"
#include "platform/error.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A terminator counts only when it ends at the 7th byte or later, that is when it begins at
// this offset or later: the first bytes of a frame are its code, whatever they look like.
constexpr qsizetype kFirstTerminatorOffset = 7 - kTerminatorLength;

bool 종료문자열(const char* 위치) {
    return std::memcmp(위치, kFrameTerminator, kTerminatorLength) == 0;
}

// Offset of the first whole terminator in 바이트 that begins at 시작 or later, or -1. The scan
// jumps from '<' to '<', which the C library does many bytes at a time.
qsizetype 종료찾기(QByteArrayView 바이트, qsizetype 시작) {
    const qsizetype 마지막 = 바이트.size() - kTerminatorLength; // the last place one can begin
    while (시작 <= 마지막) {
        const void* 찾음 =
            std::memchr(바이트.data() + 시작, kFrameTerminator[0], size_t(마지막 - 시작 + 1));
        if (찾음 == nullptr) {
            return -1;
        }
        const qsizetype 위치 = static_cast<const char*>(찾음) - 바이트.data();
        if (종료문자열(바이트.data() + 위치)) {
            return 위치;
        }
        시작 = 위치 + 1;
    }
    return -1;
}

} // namespace

qsizetype 프레임조립기::담기(QByteArrayView 조각) {
    if (완성_) {
        return 0;
    }
    const qsizetype 보유 = 바이트_.size();
    // Never past the cap: what lies beyond it is not looked at.
    조각 = 조각.first(std::min(조각.size(), 최대길이_ + kTerminatorLength - 보유));

    // The bytes of 조각 up to and including the terminator, once one is found.
    qsizetype 끝 = -1;
    // A terminator that began in the bytes held already and ends in this piece.
    for (qsizetype 시작 = std::max(kFirstTerminatorOffset, 보유 - (kTerminatorLength - 1));
         시작 < 보유; ++시작) {
        const qsizetype 앞 = 보유 - 시작;
        const qsizetype 뒤 = kTerminatorLength - 앞;
        if (조각.size() >= 뒤 &&
            std::memcmp(바이트_.constData() + 시작, kFrameTerminator, size_t(앞)) == 0 &&
            std::memcmp(조각.data(), kFrameTerminator + 앞, size_t(뒤)) == 0) {
            끝 = 뒤;
            break;
        }
    }
    if (끝 < 0) {
        const qsizetype 위치 =
            종료찾기(조각, std::max<qsizetype>(0, kFirstTerminatorOffset - 보유));
        if (위치 >= 0) {
            끝 = 위치 + kTerminatorLength;
        }
    }

    if (끝 >= 0) {
        바이트_.append(조각.first(끝));
        바이트_.chop(kTerminatorLength);
        완성_ = true;
        return 끝;
    }
    바이트_.append(조각);
    if (바이트_.size() >= 최대길이_ + kTerminatorLength) {
        throw DorvanError(
            QStringLiteral("Frame longer than %1 bytes without its terminator.").arg(최대길이_));
    }
    return 조각.size();
}

QByteArray 프레임조립기::꺼내기() {
    완성_ = false;
    return std::exchange(바이트_, QByteArray());
}
