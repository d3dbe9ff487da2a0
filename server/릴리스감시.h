#pragma once
// The release watcher: a thread of its own reads the current release from the store every
// 릴리스갱신ms and keeps the version reply ready, so the I/O thread answers a version request
// without touching the store. Once a minute it also runs the store's housekeeping round
// (저장소정리). Its read each second is also what finds a store gone, or back, when no user
// asks anything (저장소상태).

#include "server/서버설정.h"
#include "server/저장소정리.h"

class 저장소상태;

#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>

class 릴리스감시 {
public:
    // 상태: the server's store state, which this thread's calls report to (none in tests).
    explicit 릴리스감시(const 서버설정& 설정, 저장소상태* 상태 = nullptr);
    // Stops and joins the thread, if running.
    ~릴리스감시();
    릴리스감시(const 릴리스감시&) = delete;
    릴리스감시& operator=(const 릴리스감시&) = delete;

    // Takes a release read by the caller (the one the server starts with) and logs a change.
    void 반영(const 릴리스정보& 릴리스);
    void 시작();
    void 멈추기();
    // A copy of the current version reply frame, owned by the caller.
    QByteArray 버젼응답() const;

private:
    void 감시하기();
    // Waits that long between housekeeping batches; true when stopped meanwhile.
    bool 쉬기(std::chrono::steady_clock::duration 동안);

    const 서버설정& 설정_;
    저장소상태* 상태_;
    std::thread thread_;
    std::mutex 멈춤잠금_;
    std::condition_variable 멈춤신호_;
    bool 멈춤_ = false;
    저장소정리 정리_;

    mutable std::mutex 버젼잠금_;
    QByteArray 버젼응답_;
    릴리스정보 현재_;
};
