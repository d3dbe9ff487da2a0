#include "platform/openssl_library.h"
#include "platform/trust_store.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

bool trustSystemAuthorities(ssl_ctx_st* context) {
    // The current user's view of the root authorities: the machine's, and any the user added,
    // as every other program of the system trusts them.
    const HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr) {
        return false;
    }
    X509_STORE* store = libssl().SSL_CTX_get_cert_store(context);
    int added = 0;
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = ::CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* x509 = libssl().d2i_X509(nullptr, &der, long(certificate->cbCertEncoded));
        if (x509 == nullptr) {
            continue; // one OpenSSL cannot read is one it cannot check against either
        }
        // A certificate there already (the same root in two stores) is not an error to stop at.
        if (libssl().X509_STORE_add_cert(store, x509) == 1) {
            ++added;
        }
        libssl().X509_free(x509);
    }
    ::CertCloseStore(roots, 0);
    libssl().ERR_clear_error();
    return added > 0;
}
