/*
 * Keeps one peer's byte streams apart from the socket. Input is appended, searched for the
 * terminator from a remembered position, and compacted between reads. Replies land in a deque of
 * slots numbered upward from 첫순번_ and reach the output only from the front, once ready.
 */
#include "server/연결.h"

#include "link/ServerUtil.h"
#include "server/전송.h"

#include <algorithm>

namespace {
// Output buffers grown by a burst of replies are given back once written.
constexpr qsizetype kMaxKeptCapacity = 64 * 1024;
} // namespace

연결::연결(int fd, quint64 id, QString 접속주소)
    : fd_(fd), id_(id), 접속주소_(std::move(접속주소)) {}

연결::~연결() = default;

void 연결::받은바이트(QByteArrayView 바이트) {
    입력_.append(바이트);
}

연결::꺼냄 연결::다음프레임(qsizetype 최대프레임, QByteArray& 프레임) {
    // Starting no earlier than 시작_ + 2 keeps a terminator from beginning in a frame's first two
    // bytes, and resuming at 검색위치_ avoids rescanning bytes already checked.
    const qsizetype from = std::max(검색위치_, 시작_ + 2);
    const qsizetype at = 입력_.indexOf(QByteArrayView(kFrameTerminator, kTerminatorLength), from);
    if (at < 0) {
        // Keep the last four bytes in the search: the terminator may straddle reads.
        검색위치_ = std::max(시작_ + 2, 입력_.size() - (kTerminatorLength - 1));
        // With 최대프레임 100 and a five-byte terminator, 104 buffered bytes may still complete a
        // 100-byte frame; 105 cannot.
        return 입력_.size() - 시작_ > 최대프레임 + kTerminatorLength - 1 ? 꺼냄::너무큼
                                                                         : 꺼냄::없음;
    }
    if (at - 시작_ > 최대프레임) {
        return 꺼냄::너무큼;
    }
    프레임 = 입력_.mid(시작_, at - 시작_);
    시작_ = at + kTerminatorLength;
    검색위치_ = 시작_;
    return 꺼냄::프레임;
}

void 연결::입력정리() {
    if (시작_ > 0) {
        입력_.remove(0, 시작_);
        // Dropping the consumed prefix shifts every index, so the search position moves back by
        // the same amount.
        검색위치_ -= 시작_;
        시작_ = 0;
    }
    if (입력_.isEmpty()) {
        // Ten thousand idle launchers should cost next to nothing.
        입력_ = QByteArray();
        검색위치_ = 0;
    }
}

qsizetype 연결::입력끝내기() {
    입력끝 = true;
    const qsizetype left = 남은입력();
    입력_ = QByteArray();
    시작_ = 0;
    검색위치_ = 0;
    return left;
}

quint64 연결::칸추가() {
    칸들_.emplace_back();
    // 첫순번_ counts slots already written, so numbers keep rising for the connection's whole life.
    return 첫순번_ + 칸들_.size() - 1;
}

void 연결::칸채우기(quint64 순번, QByteArray 바이트) {
    // A number below 첫순번_ was already written and one past the deque was never issued; both are
    // ignored.
    if (순번 < 첫순번_ || 순번 - 첫순번_ >= 칸들_.size()) {
        return;
    }
    응답칸& 칸 = 칸들_[std::size_t(순번 - 첫순번_)];
    칸.준비 = true;
    칸.바이트 = std::move(바이트);
}

void 연결::준비된응답옮기기() {
    // Stops at the first slot not yet ready, so a later reply that finished early waits behind it.
    while (!칸들_.empty() && 칸들_.front().준비) {
        출력_ += 칸들_.front().바이트;
        칸들_.pop_front();
        ++첫순번_;
    }
}

QByteArrayView 연결::보낼바이트() const {
    return QByteArrayView(출력_).sliced(출력위치_);
}

void 연결::보냄(qsizetype n) {
    출력위치_ += n;
    if (남은출력() == 0) {
        출력_.clear();
        출력위치_ = 0;
        if (출력_.capacity() > kMaxKeptCapacity) {
            출력_.squeeze();
        }
    }
}

bool 연결::밀렸다(int 연결당대기최대) const {
    return int(칸들_.size()) >= 연결당대기최대 || 남은출력() > kMaxPendingOutput;
}
