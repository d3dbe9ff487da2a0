#pragma once
// Certificates made to order for the TLS tests, as PEM files in a temporary folder: a test
// authority of its own, and server certificates it signs or that sign themselves, for any
// names and validity. A test that verifies against the authority points OpenSSL's trust store
// at caPath() (SSL_CERT_FILE).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    struct Terms {
        // DNS names and IP addresses in the subject alternative name.
        QStringList names = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        // Validity, in days from now.
        int notBeforeDays = -1;
        int notAfterDays = 30;
        bool selfSigned = false;
    };
    struct Files {
        QString certificate;
        QString key;
        // The base64 SHA-256 of its public key, as the launcher's TLSPin wants it.
        QByteArray pin;
    };
    // Writes <name>.crt and <name>.key.
    Files make(const QString& name, const Terms& terms);
    Files make(const QString& name) { return make(name, Terms{}); }
    QString caPath() const;

private:
    QTemporaryDir dir_;
    void* caKey_ = nullptr;  // EVP_PKEY
    void* caCert_ = nullptr; // X509
    long serial_ = 1;
};
