#pragma once
// The membership server: one I/O thread serves every connection through epoll; logins and
// sign-ups go to a bounded pool of worker threads (each with its own store connection) because
// they hash passwords; version and date replies are built once and answered on the I/O thread.
// See README.md, "Membership server", for the behaviour towards peers.

#include "server/회원처리.h"

#include <QString>
#include <QStringList>
#include <memory>

struct 서버설정 {
    QString 듣기주소 = QStringLiteral("0.0.0.0:31058"); // HOST:PORT, [V6]:PORT; port 0 picks one
    QString 저장소주소;
    int 작업자수 = 0; // 0: one per core
    처리설정 처리;
    // A request frame (code and compressed body) and its plain body may not exceed these.
    qsizetype 최대프레임 = 64 * 1024;
    qsizetype 최대본문 = 64 * 1024;
    // Requests of one connection waiting for their replies before the server stops reading it.
    int 연결당대기최대 = 32;
    // Logins and sign-ups waiting for a worker; beyond it a request is answered "busy" at once.
    int 대기작업최대 = 1000;
    // How long a stop waits for requests in flight.
    int 종료대기ms = 30'000;
    // How often the current release is read again from the store.
    int 릴리스갱신ms = 1000;
    // Test seam: building a reply to a request with one of these codes fails, as it does when
    // compression fails or memory runs out. Empty in service; dorvan-memberd's hidden
    // --fail-replies option sets it.
    QStringList 실패할응답코드;
};

class T회원서버 {
public:
    explicit T회원서버(서버설정 설정);
    // Stops (as 멈춤요청) and waits, if still running.
    ~T회원서버();
    T회원서버(const T회원서버&) = delete;
    T회원서버& operator=(const T회원서버&) = delete;

    // Opens the store (creating or migrating its schema), binds, and starts the threads.
    // Throws DorvanError when any of that fails; nothing is left running then.
    void 시작();
    // The port actually bound (useful with port 0).
    quint16 포트() const;
    // Stop accepting and reading, answer what is in flight, close the store. Returns at once;
    // safe from any thread and from a signal handler.
    void 멈춤요청() noexcept;
    // Blocks until the server has stopped. True when it has (false: 대기ms ran out first);
    // a negative 대기ms waits without limit.
    bool 기다리기(int 대기ms = -1);
    bool 끝남() const;

private:
    struct 내부;
    std::unique_ptr<내부> d;
};

// One reply frame as it goes on the wire: code, compressed body, terminator.
QByteArray 응답프레임(const QString& 코드, const QString& 본문);

// Parses "HOST:PORT", "[V6]:PORT" or ":PORT". Throws DorvanError.
std::pair<QString, quint16> 듣기주소해석(const QString& 주소);
