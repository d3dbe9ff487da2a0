/*
 * Creates a P-256 test certificate authority on construction and issues server certificates signed
 * by it or by themselves, writing each as PEM files in a temporary folder and returning a public
 * key pin. The authority's key and certificate are held as opaque pointers for the object's life
 * so make can sign with them, and are freed in the destructor. Serial numbers come from one
 * counter, so each certificate this object makes gets its own. Failures to make a key, build an
 * extension or write a file throw std::runtime_error.
 */
#include "tests/support/test_certificates.h"

#include "platform/tcp_client.h"

#include <QFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

EVP_PKEY* newKey() {
    // The returned key is owned by the caller and freed with EVP_PKEY_free.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("cannot make a test key");
    }
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX ctx;
    // No configuration database is used, so each value must be complete inline; issuer and subject
    // are set so extension values may refer to either.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (ext == nullptr) {
        throw std::runtime_error("bad test certificate extension: " + value.toStdString());
    }
    // X509_add_ext stores its own copy, so the local extension is freed right after; -1 appends it
    // last.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const QString& commonName, long serial, int fromDays,
                     int toDays) {
    X509* cert = X509_new();
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets are seconds from now: fromDays -1 sets notBefore 86400 s back, toDays 30 sets
    // notAfter 2592000 s ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), long(toDays) * 86400);
    X509_set_pubkey(cert, key);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    return cert;
}

void writePem(const QString& path, X509* cert, EVP_PKEY* key) {
    BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    if (bio == nullptr) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    const int ok = cert != nullptr
                       ? PEM_write_bio_X509(bio, cert)
                       : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    if (ok != 1) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

} // namespace

TestCertificates::TestCertificates() {
    EVP_PKEY* key = newKey();
    X509* cert = newCertificate(key, QStringLiteral("Dorvan test authority"), serial_++, -1, 365);
    // Issuer equals subject, so the authority signs itself; its extensions mark it as a CA limited
    // to signing certificates and revocation lists.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(cert, key, EVP_sha256());
    // Only the certificate goes to disk; the authority key stays in memory.
    writePem(caPath(), cert, nullptr);
    caKey_ = key;
    caCert_ = cert;
}

TestCertificates::~TestCertificates() {
    X509_free(static_cast<X509*>(caCert_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
}

QString TestCertificates::caPath() const {
    return dir_.filePath(QStringLiteral("ca.crt"));
}

TestCertificates::Files TestCertificates::make(const QString& name, const Terms& terms) {
    EVP_PKEY* key = newKey();
    // The common name is the first of terms.names, or name when the list is empty; the default
    // terms give localhost.
    const QString cn = terms.names.value(0, name);
    X509* cert = newCertificate(key, cn, serial_++, terms.notBeforeDays, terms.notAfterDays);
    // A self-signed certificate is its own issuer and is signed with its own key below; otherwise
    // the authority's name and key are used.
    X509* issuer = terms.selfSigned ? cert : static_cast<X509*>(caCert_);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    QStringList alt;
    for (const QString& n : terms.names) {
        const bool ip = !n.isEmpty() && (n.front().isDigit() || n.contains(QLatin1Char(':')));
        alt << (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    }
    // Empty names add no alternative name extension.
    if (!alt.isEmpty()) {
        addExtension(cert, issuer, NID_subject_alt_name, alt.join(QLatin1Char(',')).toUtf8());
    }
    addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, terms.selfSigned ? key : static_cast<EVP_PKEY*>(caKey_), EVP_sha256());
    // The files are named from name, not the common name, so a second make with the same name
    // replaces the first pair.
    Files files{dir_.filePath(name + QStringLiteral(".crt")),
                dir_.filePath(name + QStringLiteral(".key")),
                {}};
    writePem(files.certificate, cert, nullptr);
    writePem(files.key, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    QFile f(files.certificate);
    f.open(QIODevice::ReadOnly);
    // The pin is computed from the certificate file just written.
    files.pin = TcpClient::publicKeyPin(f.readAll());
    return files;
}
