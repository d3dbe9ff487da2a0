#pragma once
// Helpers for the server tests: a launcher-shaped client that speaks frames over a real socket,
// the real dorvan-memberd and dorvan-admin as child processes, and waiting for a condition.

#include "link/ServerUtil.h"
#include "tests/support/child_process.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// Polls cond every 10 ms until it holds or timeoutMs pass.
bool 될때까지(const std::function<bool()>& cond, int timeoutMs = 10'000);

// Where the built programs are.
QString 프로그램경로(const QString& name);

struct 응답 {
    QString 코드;
    QString 본문;
    QString 값(const QString& name) const;
};

// A request frame exactly as the launcher puts it on the wire.
QByteArray 요청프레임(const QString& 코드, const QString& 본문);
QString 본문(std::initializer_list<std::pair<QString, QString>> lines);

class FrameClient {
public:
    // from: the local address to connect from (any of 127.0.0.0/8 stands for another host).
    explicit FrameClient(quint16 port, const char* address = "127.0.0.1",
                         const char* from = nullptr);
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    void 보내기(const QString& 코드, const QString& 본문 = {});
    void 날것보내기(const QByteArray& bytes);
    // The next reply frame, read by the launcher's rule; nothing on close or time-out.
    std::optional<응답> 받기(int timeoutMs = 10'000);
    // True when the server closed the connection within timeoutMs (pending bytes are dropped).
    bool 닫힘기다리기(int timeoutMs = 10'000);
    void 닫기();

private:
    int fd_ = -1;
    QByteArray buf_;
};

// The real dorvan-memberd on 127.0.0.1 with a port of its choosing; its stderr goes to a file.
class MemberdProcess {
public:
    // fdLimit > 0 caps the child's descriptors (soft and hard) before it starts.
    MemberdProcess(const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   int fdLimit = 0);
    ~MemberdProcess();
    quint16 포트() const { return port_; }
    QString 로그() const;
    bool 로그기다리기(const QString& needle, int timeoutMs = 10'000) const;
    // SIGTERM and wait; the exit code, or -1 when it crashed or did not stop in 30 s.
    int 멈추기();
    qint64 pid() const { return proc_ ? proc_->pid() : -1; }

private:
    QTemporaryDir dir_;
    QString logPath_;
    std::unique_ptr<ChildProcess> proc_;
    quint16 port_ = 0;
};

struct 관리결과 {
    int 종료코드 = -1;
    QString 출력;
    QString 오류;
};
관리결과 관리실행(const QStringList& args, const QByteArray& 입력 = {});
