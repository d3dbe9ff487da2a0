// TcpClient's TLS: the handshake at connect, the server's check, and reads through OpenSSL.

#include "platform/error.h"
#include "platform/openssl_library.h"
#include "platform/tcp_client.h"
#include "platform/tcp_socket.h"
#include "platform/trust_store.h"

#include <QStringList>

namespace {

using Clock = std::chrono::steady_clock;

// Drains OpenSSL's error queue for this thread, oldest entry first, and joins each entry's text
// with "; ". An empty result means the queue was already empty, which callers use to choose a
// fallback reason; draining also leaves the queue clear for the next call.
QString queuedErrors() {
    QStringList parts;
    while (const unsigned long e = libssl().ERR_get_error()) {
        char buf[256];
        libssl().ERR_error_string_n(e, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.join(QStringLiteral("; "));
}

// Gives the base64 of the SHA-256 digest of the certificate's DER-encoded public key, the form
// compared with the TlsPin option in checkServer; an empty array means encoding or hashing failed.
QByteArray spkiPin(X509* cert) {
    unsigned char* der = nullptr;
    // Given a null pointer to fill, i2d_PUBKEY allocates der itself, which is why CRYPTO_free
    // follows whether or not hashing succeeds.
    const int len = libssl().i2d_PUBKEY(libssl().X509_get0_pubkey(cert), &der);
    if (len <= 0) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    const bool ok = libssl().EVP_Digest(der, std::size_t(len), digest, &digestLen,
                                        libssl().EVP_sha256(), nullptr) == 1;
    libssl().CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    if (!ok) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(digestLen)).toBase64();
}

} // namespace

// Tries PEM first and falls back to DER, so either file form yields the same pin; it returns empty
// when neither parses.
QByteArray TcpClient::publicKeyPin(const QByteArray& certificate) {
    BIO* bio = libssl().BIO_new_mem_buf(certificate.constData(), int(certificate.size()));
    if (bio == nullptr) {
        return {};
    }
    X509* cert = libssl().PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(certificate.constData());
        cert = libssl().d2i_X509(nullptr, &p, long(certificate.size()));
    }
    libssl().BIO_free(bio);
    // A failed PEM read leaves entries on the error queue even when the DER read then succeeds;
    // clearing them here keeps them out of later error messages.
    libssl().ERR_clear_error();
    if (cert == nullptr) {
        return {};
    }
    QByteArray pin = spkiPin(cert);
    libssl().X509_free(cert);
    return pin;
}

// A refused certificate comes first, since the verify result names the cause better than the
// queue. Otherwise the reason is the queued errors; if there are none, SSL_ERROR_SYSCALL uses the
// socket error (or a close by the server when errno is 0), and any other code is shown as a
// number.
QString TcpClient::tlsFailure(const QString& what, int sslError) const {
    if (ssl_ != nullptr) {
        const long verify = libssl().SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            libssl().ERR_clear_error();
            return QStringLiteral("%1: the server's certificate was refused: %2")
                .arg(what, QString::fromLatin1(libssl().X509_verify_cert_error_string(verify)));
        }
    }
    QString reason = queuedErrors();
    if (reason.isEmpty()) {
        reason = sslError == SSL_ERROR_SYSCALL
                     ? (lastSocketError() != 0 ? socketErrorText(lastSocketError())
                                               : QStringLiteral("the server closed the connection"))
                     : QStringLiteral("error %1").arg(sslError);
    }
    return QStringLiteral("%1: %2").arg(what, reason);
}

// Builds the context and the connection on the already connected fd_, then drives the handshake to
// its end, waiting on the socket between steps. With limited set each wait shrinks toward
// deadline; otherwise it waits until ready or woken. Any failure throws, and connect() releases
// the half-built state through disconnect().
void TcpClient::handshake(bool limited, Clock::time_point deadline) {
    const TlsOptions options = tls();
    libssl().ERR_clear_error();
    sslContext_ = libssl().SSL_CTX_new(libssl().TLS_client_method());
    if (sslContext_ == nullptr) {
        throw DorvanError(QStringLiteral("TLS: %1").arg(queuedErrors()));
    }
    libssl().SSL_CTX_ctrl(sslContext_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    libssl().SSL_CTX_set_options(sslContext_,
                                 SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write report progress record by record, and the moving-buffer mode
    // allows a retry to pass bytes.constData() + sent, as write() does.
    libssl().SSL_CTX_ctrl(sslContext_, SSL_CTRL_MODE,
                          SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
                          nullptr);
    // With a pin, trust rests only on the key match in checkServer, so the system store is not
    // loaded and peer verification is switched off.
    const bool pinned = !options.pin.isEmpty();
    if (!pinned && !trustSystemAuthorities(sslContext_)) {
        throw DorvanError(
            QStringLiteral("TLS: the system's trust store cannot be read: %1").arg(queuedErrors()));
    }
    ssl_ = libssl().SSL_new(sslContext_);
    if (ssl_ == nullptr || libssl().SSL_set_fd(ssl_, fd_) != 1) {
        throw DorvanError(QStringLiteral("TLS: %1").arg(queuedErrors()));
    }
    const QByteArray name = (options.serverName.isEmpty() ? host() : options.serverName).toUtf8();
    const bool ip = isIpAddress(name);
    // SNI carries only host names, since TLS does not allow an address in it; the name check below
    // matches an address as an IP instead.
    if (!ip) {
        libssl().SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                          const_cast<char*>(name.constData()));
    }
    if (!pinned) {
        // The chain and the name are checked inside the handshake, which fails on a mismatch.
        X509_VERIFY_PARAM* param = libssl().SSL_get0_param(ssl_);
        const int named = ip ? libssl().X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                             : libssl().X509_VERIFY_PARAM_set1_host(param, name.constData(), 0);
        if (named != 1) {
            throw DorvanError(
                QStringLiteral("TLS: cannot check the name %1").arg(QString::fromUtf8(name)));
        }
        libssl().SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
    } else {
        libssl().SSL_set_verify(ssl_, SSL_VERIFY_NONE, nullptr);
    }
    libssl().SSL_set_connect_state(ssl_);
    for (;;) {
        libssl().ERR_clear_error();
        clearSocketError();
        int rc = 0;
        {
            const NoSigpipe quiet;
            rc = libssl().SSL_do_handshake(ssl_);
        }
        if (rc == 1) {
            break;
        }
        const int err = libssl().SSL_get_error(ssl_, rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            throw DorvanError(tlsFailure(QStringLiteral("TLS handshake failed"), err));
        }
        // Example: a deadline 800 ms away gives a wait of 800 ms; a deadline already passed gives
        // 0, so the next wait reports a timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const Wait w = waitForTls(err, limited ? int(std::max<long long>(0, left.count())) : -1);
        if (w == Wait::TimedOut) {
            throw DorvanError(QStringLiteral(
                "TLS handshake timed out: the server did not answer as a TLS server."));
        }
        if (w == Wait::Woken) {
            if (interrupted()) {
                throwInterrupted();
            }
            drainWake(); // a frame queued meanwhile goes out once connected
        }
    }
    // With a pin the handshake succeeds for any certificate, so the key and dates must still be
    // checked before the connection is used.
    checkServer();
}

void TcpClient::checkServer() {
    const TlsOptions options = tls();
    if (options.pin.isEmpty()) {
        return; // verified inside the handshake
    }
    X509* cert = libssl().SSL_get1_peer_certificate(ssl_);
    if (cert == nullptr) {
        throw DorvanError(QStringLiteral("TLS: the server sent no certificate."));
    }
    // The pin and dates are read before the certificate is freed, so none of the throws below
    // leaks it.
    const QByteArray pin = spkiPin(cert);
    // X509_cmp_current_time is negative when the time lies before now and positive when it lies
    // after, so a past notAfter means expired and a future notBefore means not yet valid.
    const bool expired = libssl().X509_cmp_current_time(libssl().X509_get0_notAfter(cert)) < 0;
    const bool early = libssl().X509_cmp_current_time(libssl().X509_get0_notBefore(cert)) > 0;
    libssl().X509_free(cert);
    // The key is checked before the dates, and the message shows the server's own pin so it can be
    // compared with the configured one.
    if (pin != options.pin) {
        throw DorvanError(
            QStringLiteral(
                "TLS: the server's public key does not match TLSPin (the server's is %1).")
                .arg(QString::fromLatin1(pin)));
    }
    if (expired || early) {
        throw DorvanError(expired
                              ? QStringLiteral("TLS: the server's certificate has expired.")
                              : QStringLiteral("TLS: the server's certificate is not yet valid."));
    }
}

TcpClient::Wait TcpClient::waitForTls(int sslError, int timeoutMs) {
    return waitFor(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeoutMs);
}

// Reads once into buffer_ after tail_, into room fill() has already made. It returns true while
// the link is up, whether or not bytes arrived, and false after the peer's close_notify.
bool TcpClient::fillTls() {
    for (;;) {
        libssl().ERR_clear_error();
        clearSocketError();
        // Capped at 1 << 30 so the length fits the int that SSL_read takes.
        const int room = int(std::min<std::size_t>(buffer_.size() - tail_, 1 << 30));
        int rc = 0;
        {
            const NoSigpipe quiet; // a key update is answered from inside the read
            rc = libssl().SSL_read(ssl_, buffer_.data() + tail_, room);
        }
        if (rc > 0) {
            tail_ += std::size_t(rc);
            return true;
        }
        const int err = libssl().SSL_get_error(ssl_, rc);
        switch (err) {
        case SSL_ERROR_WANT_READ:
            return true; // a record not complete yet, or one that carried no data
        case SSL_ERROR_WANT_WRITE:
            waitToWrite(POLLOUT); // a key update's answer first
            continue;
        case SSL_ERROR_ZERO_RETURN:
            peerClosed_ = true;
            return false;
        case SSL_ERROR_SYSCALL:
            // An interrupted call is retried at once; would-block under SSL_ERROR_SYSCALL is
            // treated as no data yet.
            if (isInterruptedCall(lastSocketError())) {
                continue;
            }
            if (isWouldBlock(lastSocketError())) {
                return true;
            }
            [[fallthrough]];
        default:
            throw DorvanError(tlsFailure(QStringLiteral("TLS read failed"), err));
        }
    }
}

void TcpClient::closeTls() noexcept {
    // A plain link has nothing of OpenSSL's to free, and must not load the library to say so.
    // Otherwise the library is loaded already (it made what is freed here), so libssl() cannot
    // throw.
    if (ssl_ == nullptr && sslContext_ == nullptr) {
        return;
    }
    if (ssl_ != nullptr) {
        if (libssl().SSL_is_init_finished(ssl_) && !peerClosed_) {
            const NoSigpipe quiet;
            libssl().SSL_shutdown(ssl_); // one close_notify; the socket closes right after
        }
        libssl().SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (sslContext_ != nullptr) {
        libssl().SSL_CTX_free(sslContext_);
        sslContext_ = nullptr;
    }
    // Clears anything teardown queued, so that it cannot show up in the next connection's error
    // messages.
    libssl().ERR_clear_error();
}

// Returns SSL_write's raw result for the caller to pass to SSL_get_error; the queue and errno are
// cleared first so that call judges only this write.
int TcpClient::writeTls(const char* bytes, int size) {
    libssl().ERR_clear_error();
    clearSocketError();
    const NoSigpipe quiet;
    return libssl().SSL_write(ssl_, bytes, size);
}
