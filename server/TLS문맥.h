#pragma once
// TLS on the membership port, over OpenSSL. The context holds the certificate and key the
// server offers; it is read again on SIGHUP (renewals) and each new connection takes the one
// current at its first byte, while connections already open keep theirs. A session runs on the
// connection's non-blocking socket inside the I/O loop: each call does what the socket allows
// now and says what it waits for.

#include <QString>
#include <memory>
#include <mutex>

struct ssl_st;
struct ssl_ctx_st;

class TLS문맥 {
public:
    // Reads the certificate chain (PEM) and its private key. Throws DorvanError naming the file
    // and OpenSSL's reason when either cannot be used or they do not match.
    TLS문맥(QString 인증서파일, QString 키파일);
    // Reads both files again; on failure the current certificate stays and this throws.
    void 다시읽기();
    // A server session on fd with the current certificate. Throws DorvanError.
    ssl_st* 새세션(int fd) const;
    // When the current certificate expires, Unix seconds (for the operator's alert).
    qint64 만료시각() const;

private:
    QString 인증서파일_;
    QString 키파일_;
    mutable std::mutex 잠금_;
    std::shared_ptr<ssl_ctx_st> ctx_;
    qint64 만료_ = 0;
};

class TLS세션 {
public:
    enum class 결과 { 완료, 읽기대기, 쓰기대기, 닫힘, 오류 };

    explicit TLS세션(ssl_st* ssl);
    ~TLS세션();
    TLS세션(const TLS세션&) = delete;
    TLS세션& operator=(const TLS세션&) = delete;

    결과 악수();
    bool 악수끝() const { return 악수끝_; }
    // Plain bytes in, up to size; n is set on 완료.
    결과 읽기(char* buf, int size, int& n);
    // Plain bytes out; n is set on 완료. A write that had to wait is repeated with the same
    // length, as OpenSSL requires, so `size` may only grow between calls.
    결과 쓰기(const char* buf, int size, int& n);
    // Decrypted bytes OpenSSL holds that the socket no longer shows.
    bool 남은평문() const;
    // What went wrong in the last call that returned 오류.
    const QString& 오류() const { return 오류_; }

private:
    결과 판정(int rc);

    ssl_st* ssl_;
    bool 악수끝_ = false;
    int 보류쓰기_ = 0;
    QString 오류_;
};
