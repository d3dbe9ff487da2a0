#pragma once
// The worker pool: logins and sign-ups hash passwords and touch the store, so they run here,
// each worker with its own store connection, off the I/O thread. Jobs wait in a queue per peer
// address, and the workers take from those queues in turn, so a peer that sends a flood waits
// behind its own jobs, not others behind it. Finished jobs are handed back to the I/O thread,
// which is woken for them. While the store is down (저장소상태) a job is answered with the
// server error at once, so the queue drains instead of waiting on a store that does not answer;
// a connection that broke is opened again and the job run once more when that is safe, and an
// idle worker checks its connection now and then, so a database restart costs no user a
// failed request once the database is back.

#include "server/서버설정.h"
#include "server/저장소상태.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct 작업 {
    quint64 연결 = 0;
    QByteArray 키; // code and plain body: identical requests share one job
    QString 코드;
    QString 본문;
    QString 접속주소;
    std::chrono::steady_clock::time_point 받은시각;
};

struct 완료 {
    quint64 연결 = 0;
    QByteArray 키;
    QString 코드;
    QString 접속주소;
    QByteArray 프레임; // empty when it could not be built: 실패 says why
    QString 실패;
    처리결과종류 종류 = 처리결과종류::오류;
    std::chrono::steady_clock::time_point 받은시각;
};

class 작업자풀 {
public:
    // 응답만들기 builds a reply frame (and may throw); 깨우기 wakes the I/O thread when a job
    // is done. Both are called on the workers.
    using 응답함수 = std::function<QByteArray(const QString& 코드, const QString& 본문)>;
    작업자풀(const 서버설정& 설정, 저장소상태& 상태, QByteArray 가짜해시, 응답함수 응답만들기,
             std::function<void()> 깨우기);
    // Stops and joins the workers, if running.
    ~작업자풀();
    작업자풀(const 작업자풀&) = delete;
    작업자풀& operator=(const 작업자풀&) = delete;

    void 시작(int 수);
    // False when 대기작업최대 jobs are already waiting, or 주소당대기최대 of the job's peer
    // address: the caller answers "busy".
    bool 맡기기(작업 일);
    // Takes back the jobs of a connection that no worker has started; returns their keys.
    std::vector<QByteArray> 취소(quint64 연결, const QString& 접속주소);
    // The jobs finished since the last call.
    std::vector<완료> 완료꺼내기();
    // Jobs waiting for a worker.
    int 대기수() const;
    // Jobs still waiting are dropped; the running ones finish first.
    void 멈추기();

private:
    void 작업하기(int 번호);
    // Under 작업잠금_: the next job, the next peer's turn.
    작업 다음작업();
    완료 처리하기(작업& 일, std::unique_ptr<회원저장소>& 저장소);
    처리결과 저장소로(const 작업& 일, const NameValueList& 요청,
                      std::unique_ptr<회원저장소>& 저장소);
    void 연결점검(int 번호, std::unique_ptr<회원저장소>& 저장소);

    const 서버설정& 설정_;
    저장소상태& 상태_;
    const QByteArray 가짜해시_;
    응답함수 응답만들기_;
    std::function<void()> 깨우기_;
    std::vector<std::thread> workers_;

    mutable std::mutex 작업잠금_;
    std::condition_variable 작업신호_;
    QHash<QString, std::deque<작업>> 주소별_; // by peer address, only addresses with jobs
    std::deque<QString> 차례_;                // those addresses, in the order they are served
    int 대기수_ = 0;
    bool 멈춤_ = false;

    std::mutex 완료잠금_;
    std::vector<완료> 완료들_;
};
