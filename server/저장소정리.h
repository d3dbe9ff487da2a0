#pragma once
// The store's housekeeping round, once a minute on the release watcher's connection: drops
// the failed-login counters that have run out and the login records past their keeping.
// It works in batches sized by how long the last one took, so that no batch holds rows (or
// SQLite's write lock) that a request waits for longer than a tenth of the request deadline,
// and it pauses after each batch as long as the batch took, so that requests have the store
// at least half the time. The round has a time limit of its own: each of its statements is
// cut off past it, and the round stops there between batches; what is left waits for the
// next round. Neither counts the store as down: only a connection that breaks, or cannot be
// opened again, does.

#include "server/서버설정.h"

#include <QString>
#include <chrono>
#include <functional>

class 회원저장소;

class 저장소정리 {
public:
    using Clock = std::chrono::steady_clock;
    // 쉬기: waits that long; true when the server stops meanwhile.
    using 쉬기함수 = std::function<bool(Clock::duration)>;
    // 요청기한: what a request's store call may take (0: no limit); 한도: the round's limit.
    저장소정리(std::chrono::milliseconds 요청기한, std::chrono::milliseconds 한도, 쉬기함수 쉬기);

    // One round against 저장소 at wall-clock time 지금 (ms since the epoch). A timeout or a
    // refusal of a statement ends its part of the round with one log line; a connection that
    // broke is thrown (저장소끊김) for the caller to open again.
    void 한바퀴(회원저장소& 저장소, qint64 지금, const 처리설정& 처리);

private:
    struct 종류 {
        QString 이름; // what is cleared, for the log
        int 묶음;     // rows per batch, as the last batches found it
    };
    // Clears one kind until nothing is left, the round's time is up or the server stops;
    // false when it stops. 한묶음(개수) runs one batch and returns how many rows went.
    bool 비우기(종류& k, const std::function<int(int)>& 한묶음, Clock::time_point 끝);

    std::chrono::milliseconds 한도_;
    Clock::duration 목표_; // what one batch should take
    쉬기함수 쉬기_;
    종류 실패_;
    종류 기록_;
};
