#include "server/TLS문맥.h"

#include "platform/error.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// OpenSSL's queued reasons, newest last, as one line; the queue is emptied.
QString 오류줄() {
    QStringList parts;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.isEmpty() ? QStringLiteral("unknown TLS error") : parts.join(QStringLiteral("; "));
}

std::shared_ptr<ssl_ctx_st> 문맥만들기(const QString& 인증서, const QString& 키) {
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx) {
        throw DorvanError(QStringLiteral("TLS: %1").arg(오류줄()));
    }
    SSL_CTX* c = ctx.get();
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    // No renegotiation (a client could make the server redo handshakes at will), no session
    // tickets or cache: launchers hold one long connection, and every resumable session is
    // memory kept for nobody. Idle connections give their record buffers back.
    SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET |
                               SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_num_tickets(c, 0);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(c, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                            SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray certPath = QFile::encodeName(인증서);
    const QByteArray keyPath = QFile::encodeName(키);
    if (SSL_CTX_use_certificate_chain_file(c, certPath.constData()) != 1) {
        throw DorvanError(QStringLiteral("TLS certificate %1: %2").arg(인증서, 오류줄()));
    }
    if (SSL_CTX_use_PrivateKey_file(c, keyPath.constData(), SSL_FILETYPE_PEM) != 1) {
        throw DorvanError(QStringLiteral("TLS key %1: %2").arg(키, 오류줄()));
    }
    if (SSL_CTX_check_private_key(c) != 1) {
        throw DorvanError(
            QStringLiteral("TLS key %1 does not belong to certificate %2").arg(키, 인증서));
    }
    return ctx;
}

// The notAfter time of the context's own certificate, Unix seconds; 0 when it cannot be read.
qint64 만료시각읽기(SSL_CTX* c) {
    const X509* cert = SSL_CTX_get0_certificate(c);
    const ASN1_TIME* notAfter = cert ? X509_get0_notAfter(cert) : nullptr;
    tm t{};
    if (notAfter == nullptr || ASN1_TIME_to_tm(notAfter, &t) != 1) {
        return 0;
    }
    return qint64(timegm(&t));
}

} // namespace

TLS문맥::TLS문맥(QString 인증서파일, QString 키파일)
    : 인증서파일_(std::move(인증서파일)), 키파일_(std::move(키파일)),
      ctx_(문맥만들기(인증서파일_, 키파일_)), 만료_(만료시각읽기(ctx_.get())) {}

void TLS문맥::다시읽기() {
    auto fresh = 문맥만들기(인증서파일_, 키파일_);
    const qint64 만료 = 만료시각읽기(fresh.get());
    std::lock_guard lock(잠금_);
    ctx_ = std::move(fresh);
    만료_ = 만료;
}

qint64 TLS문맥::만료시각() const {
    std::lock_guard lock(잠금_);
    return 만료_;
}

ssl_st* TLS문맥::새세션(int fd) const {
    std::shared_ptr<ssl_ctx_st> ctx;
    {
        std::lock_guard lock(잠금_);
        ctx = ctx_;
    }
    ERR_clear_error();
    // The session holds its own reference to the context, so a reload frees nothing in use.
    SSL* ssl = SSL_new(ctx.get());
    if (ssl == nullptr) {
        throw DorvanError(QStringLiteral("TLS: %1").arg(오류줄()));
    }
    if (SSL_set_fd(ssl, fd) != 1) {
        SSL_free(ssl);
        throw DorvanError(QStringLiteral("TLS: %1").arg(오류줄()));
    }
    SSL_set_accept_state(ssl);
    return ssl;
}

TLS세션::TLS세션(ssl_st* ssl) : ssl_(ssl) {}

TLS세션::~TLS세션() {
    if (악수끝_) {
        // One close_notify, without waiting for the peer's: the socket closes right after.
        SSL_set_quiet_shutdown(ssl_, 0);
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    SSL_free(ssl_);
}

TLS세션::결과 TLS세션::판정(int rc) {
    const int err = SSL_get_error(ssl_, rc);
    switch (err) {
    case SSL_ERROR_WANT_READ:
        return 결과::읽기대기;
    case SSL_ERROR_WANT_WRITE:
        return 결과::쓰기대기;
    case SSL_ERROR_ZERO_RETURN:
        return 결과::닫힘;
    case SSL_ERROR_SYSCALL:
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 결과::읽기대기;
        }
        if (ERR_peek_error() == 0 && errno == 0) {
            return 결과::닫힘;
        }
        오류_ = ERR_peek_error() != 0 ? 오류줄() : systemError(errno);
        return 결과::오류;
    default:
        오류_ = 오류줄();
        return 결과::오류;
    }
}

TLS세션::결과 TLS세션::악수() {
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) {
        악수끝_ = true;
        return 결과::완료;
    }
    const 결과 r = 판정(rc);
    // The peer leaving in the middle of a handshake is a failed handshake, not a close.
    if (r == 결과::닫힘) {
        오류_ = QStringLiteral("peer closed during the handshake");
        return 결과::오류;
    }
    return r;
}

TLS세션::결과 TLS세션::읽기(char* buf, int size, int& n) {
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_read(ssl_, buf, size);
    if (rc > 0) {
        n = rc;
        return 결과::완료;
    }
    return 판정(rc);
}

TLS세션::결과 TLS세션::쓰기(const char* buf, int size, int& n) {
    ERR_clear_error();
    errno = 0;
    const int len = 보류쓰기_ > 0 ? std::min(보류쓰기_, size) : size;
    const int rc = SSL_write(ssl_, buf, len);
    if (rc > 0) {
        보류쓰기_ = 0;
        n = rc;
        return 결과::완료;
    }
    const 결과 r = 판정(rc);
    if (r == 결과::읽기대기 || r == 결과::쓰기대기) {
        보류쓰기_ = len;
    }
    return r;
}

bool TLS세션::남은평문() const {
    return SSL_pending(ssl_) > 0;
}
