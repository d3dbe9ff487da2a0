#include "server/전송.h"

#include "platform/error.h"
#include "server/TLS문맥.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace {

class 평문 final : public 전송 {
public:
    explicit 평문(int fd) : fd_(fd) {}

    결과 악수() override { return 결과::완료; }

    결과 읽기(char* buf, int size, int& n) override {
        for (;;) {
            const ssize_t got = ::recv(fd_, buf, std::size_t(size), 0);
            if (got > 0) {
                n = int(got);
                return 결과::완료;
            }
            if (got == 0) {
                return 결과::닫힘;
            }
            if (errno != EINTR) {
                return 실패또는대기(errno);
            }
        }
    }

    결과 쓰기(QByteArrayView bytes, int& n) override {
        const auto size = std::size_t(std::min<qsizetype>(bytes.size(), 1 << 30));
        for (;;) {
            const ssize_t sent = ::send(fd_, bytes.data(), size, MSG_NOSIGNAL);
            if (sent >= 0) {
                n = int(sent);
                return 결과::완료;
            }
            if (errno != EINTR) {
                return 실패또는대기(errno);
            }
        }
    }

    bool 쓰기를기다림() const override { return false; }
    bool 남은입력() const override { return false; }
    const char* 이름() const override { return "TCP"; }
    QString 오류() const override { return systemError(오류_); }

private:
    결과 실패또는대기(int err) {
        if (err == EAGAIN || err == EWOULDBLOCK) {
            return 결과::대기;
        }
        오류_ = err;
        return 결과::실패;
    }

    int fd_;
    int 오류_ = 0;
};

class 암호 final : public 전송 {
public:
    explicit 암호(std::unique_ptr<TLS세션> 세션) : 세션_(std::move(세션)) {}

    결과 악수() override {
        if (세션_->악수끝()) {
            return 결과::완료;
        }
        // The peer leaving in the middle of a handshake is a failed handshake (TLS세션 says
        // so), never a close.
        return 옮기기(세션_->악수());
    }

    결과 읽기(char* buf, int size, int& n) override { return 옮기기(세션_->읽기(buf, size, n)); }

    결과 쓰기(QByteArrayView bytes, int& n) override {
        const int size = int(std::min<qsizetype>(bytes.size(), 1 << 30));
        // A write that waits (for room, or for the peer's bytes) is tried again while output
        // is pending; it leaves alone what a waiting read or handshake needs.
        return 바꾸기(세션_->쓰기(bytes.data(), size, n));
    }

    bool 쓰기를기다림() const override { return 쓰기대기_; }
    bool 남은입력() const override { return 세션_->남은평문(); }
    const char* 이름() const override { return "TLS"; }
    QString 오류() const override { return 세션_->오류(); }

private:
    // For a handshake or a read: whether it waits for room remembers itself until the next.
    결과 옮기기(TLS세션::결과 r) {
        쓰기대기_ = r == TLS세션::결과::쓰기대기;
        return 바꾸기(r);
    }

    static 결과 바꾸기(TLS세션::결과 r) {
        switch (r) {
        case TLS세션::결과::완료:
            return 결과::완료;
        case TLS세션::결과::읽기대기:
        case TLS세션::결과::쓰기대기:
            return 결과::대기;
        case TLS세션::결과::닫힘:
            return 결과::닫힘;
        case TLS세션::결과::오류:
            break;
        }
        return 결과::실패;
    }

    std::unique_ptr<TLS세션> 세션_;
    bool 쓰기대기_ = false;
};

} // namespace

std::unique_ptr<전송> 평문전송(int fd) {
    return std::make_unique<평문>(fd);
}

std::unique_ptr<전송> 암호전송(std::unique_ptr<TLS세션> 세션) {
    return std::make_unique<암호>(std::move(세션));
}
