#pragma once
// The metrics listener: plain HTTP on a separate address, several scrapes at once, answering
// GET /metrics with the server's counters, and GET /health with 200 while the server can serve
// (its store answers) and 503 while not, for a balancer's health check. Off unless an address
// is given.

#include <QString>
#include <functional>
#include <thread>

class 지표서버 {
public:
    using 본문함수 = std::function<QByteArray()>;
    // 건강: whether /health says 200; none: always.
    explicit 지표서버(본문함수 본문, std::function<bool()> 건강 = {});
    // Stops and joins, if running.
    ~지표서버();
    지표서버(const 지표서버&) = delete;
    지표서버& operator=(const 지표서버&) = delete;

    // Binds 주소 ("HOST:PORT", port 0 picks one) and starts serving. Throws DorvanError.
    void 시작(const QString& 주소);
    quint16 포트() const { return 포트_; }
    void 멈추기() noexcept;

private:
    struct 요청;
    void 듣기();
    // Reads what has arrived of the request, or sends what the socket takes of the answer.
    void 진행하기(요청& r);
    QByteArray 답하기(const QByteArray& request) const;

    본문함수 본문_;
    std::function<bool()> 건강_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    quint16 포트_ = 0;
    std::thread thread_;
};
