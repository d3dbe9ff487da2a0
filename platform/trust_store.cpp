/*
 * Loads OpenSSL's default certificate locations into the context; a return of one means success.
 */
#include "platform/trust_store.h"

#include "platform/openssl_library.h"

bool trustSystemAuthorities(ssl_ctx_st* context) {
    return libssl().SSL_CTX_set_default_verify_paths(context) == 1;
}
