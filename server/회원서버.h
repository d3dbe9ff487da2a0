#pragma once
// The membership server: one I/O thread serves every connection through epoll (이벤트루프),
// which feeds each request to the dispatch (요청분배); logins and sign-ups go to a bounded pool of
// worker threads, each with its own store connection, because they hash passwords (작업자풀); the
// version reply is kept ready by the release watcher (릴리스감시) and the date reply is built once
// a second on the I/O thread. Optionally, a metrics listener (지표서버) serves counters of all of
// this. See README.md, "Membership server", for the behaviour towards peers.

#include "server/서버설정.h"

#include <QString>
#include <memory>

class 회원서버 {
public:
    explicit 회원서버(서버설정 설정);
    // Stops (as 멈춤요청) and waits, if still running.
    ~회원서버();
    회원서버(const 회원서버&) = delete;
    회원서버& operator=(const 회원서버&) = delete;

    // Opens the store (creating or migrating its schema), binds, and starts the threads.
    // Throws DorvanError when any of that fails; nothing is left running then.
    void 시작();
    // The port actually bound (useful with port 0).
    quint16 포트() const;
    // The metrics listener's port; 0 when metrics are not served.
    quint16 지표포트() const;
    // Stop accepting and reading, answer what is in flight, close the store. Returns at once;
    // safe from any thread and from a signal handler.
    void 멈춤요청() noexcept;
    // Blocks until the server has stopped. True when it has (false: 대기ms ran out first);
    // a negative 대기ms waits without limit.
    bool 기다리기(int 대기ms = -1);
    bool 끝남() const;
    // Reads the TLS certificate and key again for new connections (SIGHUP); open connections
    // keep theirs. Throws DorvanError, keeping the current ones, when the files cannot be used.
    // Nothing to do without TLS.
    void 인증서다시읽기();

private:
    struct 내부;
    std::unique_ptr<내부> d_;
};
