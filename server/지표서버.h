#pragma once
// The metrics listener: plain HTTP on a separate address, one scrape at a time, answering
// GET /metrics with the server's counters. Off unless an address is given.

#include <QString>
#include <functional>
#include <thread>

class 지표서버 {
public:
    using 본문함수 = std::function<QByteArray()>;
    explicit 지표서버(본문함수 본문);
    // Stops and joins, if running.
    ~지표서버();
    지표서버(const 지표서버&) = delete;
    지표서버& operator=(const 지표서버&) = delete;

    // Binds 주소 ("HOST:PORT", port 0 picks one) and starts serving. Throws DorvanError.
    void 시작(const QString& 주소);
    quint16 포트() const { return 포트_; }
    void 멈추기() noexcept;

private:
    void 듣기();
    void 응답하기(int fd);

    본문함수 본문_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    quint16 포트_ = 0;
    std::thread thread_;
};
