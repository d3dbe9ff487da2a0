#pragma once
// OpenSSL's functions as the TCP client's TLS and the release delta's file hashes call them, from
// libssl opened on the first TLS connect (see shared_library.h). libssl and libcrypto are the
// largest libraries the launcher would otherwise map and relocate before its first window, and a
// plain link never uses them. Types and constants come from OpenSSL's headers as usual; only the
// calls go through here (OpenSSL's macros included: SSL_CTX_set_mode is SSL_CTX_ctrl, OPENSSL_free
// is CRYPTO_free).

#include "platform/shared_library.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#define DORVAN_OPENSSL_FUNCTIONS(X)                                                                \
    X(BIO_free)                                                                                    \
    X(BIO_new_mem_buf)                                                                             \
    X(CRYPTO_free)                                                                                 \
    X(ERR_clear_error)                                                                             \
    X(ERR_error_string_n)                                                                          \
    X(ERR_get_error)                                                                               \
    X(EVP_Digest)                                                                                  \
    X(EVP_DigestFinal_ex)                                                                          \
    X(EVP_DigestInit_ex)                                                                           \
    X(EVP_DigestUpdate)                                                                            \
    X(EVP_MD_CTX_free)                                                                             \
    X(EVP_MD_CTX_new)                                                                              \
    X(EVP_sha256)                                                                                  \
    X(PEM_read_bio_X509)                                                                           \
    X(SSL_CTX_ctrl)                                                                                \
    X(SSL_CTX_free)                                                                                \
    X(SSL_CTX_get_cert_store)                                                                      \
    X(SSL_CTX_new)                                                                                 \
    X(SSL_CTX_set_default_verify_paths)                                                            \
    X(SSL_CTX_set_options)                                                                         \
    X(SSL_ctrl)                                                                                    \
    X(SSL_do_handshake)                                                                            \
    X(SSL_free)                                                                                    \
    X(SSL_get0_param)                                                                              \
    X(SSL_get1_peer_certificate)                                                                   \
    X(SSL_get_error)                                                                               \
    X(SSL_get_verify_result)                                                                       \
    X(SSL_is_init_finished)                                                                        \
    X(SSL_new)                                                                                     \
    X(SSL_pending)                                                                                 \
    X(SSL_read)                                                                                    \
    X(SSL_set_connect_state)                                                                       \
    X(SSL_set_fd)                                                                                  \
    X(SSL_set_verify)                                                                              \
    X(SSL_shutdown)                                                                                \
    X(SSL_write)                                                                                   \
    X(TLS_client_method)                                                                           \
    X(X509_VERIFY_PARAM_set1_host)                                                                 \
    X(X509_VERIFY_PARAM_set1_ip_asc)                                                               \
    X(X509_cmp_current_time)                                                                       \
    X(X509_free)                                                                                   \
    X(X509_get0_notAfter)                                                                          \
    X(X509_get0_notBefore)                                                                         \
    X(X509_get0_pubkey)                                                                            \
    X(X509_STORE_add_cert)                                                                         \
    X(X509_verify_cert_error_string)                                                               \
    X(d2i_X509)                                                                                    \
    X(i2d_PUBKEY)

// One pointer for each function, typed by OpenSSL's own declaration.
struct OpenSslLibrary {
    DORVAN_FUNCTION_TABLE(DORVAN_OPENSSL_FUNCTIONS)
};

// The functions, loading libssl (and with it libcrypto) on the first call. Throws DorvanError
// when it cannot be loaded; a later call tries again.
const OpenSslLibrary& libssl();
