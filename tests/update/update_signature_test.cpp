// The launcher's check of a downloaded archive: only the publisher's signature for exactly this
// version and file name lets it through.

#include "platform/error.h"
#include "platform/minisign.h"
#include "tests/support/files.h"
#include "update/서명확인.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using namespace minisign;

// Every case starts from these same bytes, so the archive on disk must equal them: the tampered
// case changes index 1000, which lies in the run of 'z', and the legacy case signs exactly these
// bytes.
const QByteArray kContent = QByteArray(200'000, 'z') + "PK end";

// What the update server holds for release 1.1, and what the launcher knows.
struct Download {
    QString archive;
    QString signature;
    QString publicKey;
    // version and fileName must agree with the trusted comment that freshDownload signs,
    // "version=1.1 file=merovan-1.1.zip"; changing one without the other makes the passing case
    // fail.
    QString version = QStringLiteral("1.1");
    QString fileName = QStringLiteral("merovan-1.1.zip");
};

class UpdateSignature : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        freshDownload();
    }
    // A good download: the archive and the publisher's signature for release 1.1.
    void freshDownload() {
        // The archive is named after fileName inside the temporary folder, with its signature
        // beside it under the same name plus ".minisig".
        d_.archive = dir_.filePath(d_.fileName);
        d_.signature = d_.archive + QStringLiteral(".minisig");
        d_.publicKey = QString::fromLatin1(publicKeyLine(key_.publicKey()));
        writeFileBytes(d_.archive, kContent);
        sign("version=1.1 file=merovan-1.1.zip");
    }
    // Overwrites the signature file for the current archive bytes, using the fixture's key when
    // none is given, so cases can re-sign with any trusted comment.
    void sign(const QByteArray& comment, const SecretKey* key = nullptr) {
        writeFileBytes(d_.signature, signatureFile(signFile(key ? *key : key_, d_.archive, comment,
                                                            "signature from a test")));
    }
    // Throws a DorvanError when it refuses and returns normally when it accepts; the refusal loop
    // relies on this.
    void check(const Download& d) {
        업데이트서명확인(d.archive, d.signature, d.publicKey, d.version, d.fileName);
    }

    QTemporaryDir dir_;
    // Each fixture instance generates its own key, so no test depends on a key from another.
    SecretKey key_ = SecretKey::generate();
    Download d_;
};

TEST_F(UpdateSignature, PublishersSignatureForThisReleasePasses) {
    EXPECT_NO_THROW(check(d_));
    // The settings value may carry blanks around the key line.
    Download padded = d_;
    // Two spaces in front and a space and a tab behind the key line.
    padded.publicKey = QStringLiteral("  ") + d_.publicKey + QStringLiteral(" \t");
    EXPECT_NO_THROW(check(padded));
}

TEST_F(UpdateSignature, NonAsciiNamesAreComparedAsUtf8) {
    Download d = d_;
    d.version = QStringLiteral("2.0 베타");
    d.fileName = QStringLiteral("메로반.zip");
    // The comment is signed from the same Hangul strings as the version and file name, so passing
    // shows both sides are turned into identical UTF-8 bytes.
    sign(QStringLiteral("version=2.0 베타 file=메로반.zip").toUtf8());
    EXPECT_NO_THROW(check(d));
}

TEST_F(UpdateSignature, EverythingElseIsRefusedWithItsReason) {
    const SecretKey other = SecretKey::generate();
    struct Case {
        const char* name;
        std::function<void(UpdateSignature&, Download&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"unsigned", [](auto&, Download& d) { QFile::remove(d.signature); }, "no signature file"},
        {"no public key", [](auto&, Download& d) { d.publicKey.clear(); }, "no public key"},
        {"blank public key", [](auto&, Download& d) { d.publicKey = QStringLiteral(" \n"); },
         "no public key"},
        {"garbage public key",
         [](auto&, Download& d) { d.publicKey = QStringLiteral("RWnot-a-key"); },
         "PublicKey setting"},
        {"wrong key",
         [&](auto&, Download& d) {
             // A well-formed key line, but its key id differs from the one recorded in the
             // signature, so it is refused before any cryptographic check.
             d.publicKey = QString::fromLatin1(publicKeyLine(other.publicKey()));
         },
         "signed with another key"},
        {"signed by another key under the same id",
         [&](auto&, Download& d) {
             PublicKey forged = other.publicKey();
             // Copies the trusted key's id onto the other key's bytes, so the id comparison passes
             // and only the signature check itself can refuse.
             forged.keyId = parsePublicKey(d.publicKey.toLatin1()).keyId;
             d.publicKey = QString::fromLatin1(publicKeyLine(forged));
         },
         "bad signature"},
        {"tampered archive",
         [](auto&, Download& d) {
             QByteArray bytes = kContent;
             bytes[1000] = 'y';
             writeFileBytes(d.archive, bytes);
         },
         "bad signature"},
        {"tampered trusted comment",
         [](auto&, Download& d) {
             QByteArray text = readFileBytes(d.signature);
             // The trusted comment is edited without re-signing; the global signature covers the
             // comment, so it no longer verifies.
             text.replace("version=1.1", "version=1.2");
             writeFileBytes(d.signature, text);
         },
         "on the trusted comment"},
        {"signed for another version",
         [](UpdateSignature& t, Download&) { t.sign("version=1.0 file=merovan-1.1.zip"); },
         "signed for"},
        {"signed for another file name",
         [](UpdateSignature& t, Download&) { t.sign("version=1.1 file=merovan-1.0.zip"); },
         "signed for"},
        {"comment with more in it",
         [](UpdateSignature& t, Download&) { t.sign("version=1.1 file=merovan-1.1.zip "); },
         "signed for"},
        {"no comment", [](UpdateSignature& t, Download&) { t.sign(""); }, "signed for"},
        {"truncated signature file",
         [](auto&, Download& d) {
             // Cutting the last 20 characters leaves a signature file that no longer parses.
             writeFileBytes(d.signature, readFileBytes(d.signature).chopped(20));
         },
         "malformed"},
        {"empty signature file", [](auto&, Download& d) { writeFileBytes(d.signature, ""); },
         "malformed"},
        {"legacy signature",
         [&](UpdateSignature& t, Download& d) {
             Signature s = parseSignature(readFileBytes(d.signature));
             // The signature is rebuilt over the raw content instead of a hash of it, and marked
             // accordingly.
             s.prehashed = false;
             crypto_sign_detached(s.signature.data(), nullptr,
                                  reinterpret_cast<const unsigned char*>(kContent.constData()),
                                  (unsigned long long)kContent.size(), t.key_.bytes().data());
             // The global signature is recomputed over the 64 signature bytes followed by the
             // trusted comment, so the file is valid except that it uses the non-prehashed form.
             const QByteArray global =
                 QByteArray(reinterpret_cast<const char*>(s.signature.data()), 64) +
                 s.trustedComment;
             crypto_sign_detached(s.globalSignature.data(), nullptr,
                                  reinterpret_cast<const unsigned char*>(global.constData()),
                                  (unsigned long long)global.size(), t.key_.bytes().data());
             writeFileBytes(d.signature, signatureFile(s));
         },
         "legacy"},
        {"archive missing", [](auto&, Download& d) { QFile::remove(d.archive); }, "cannot read"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh archive and signature, because earlier cases delete,
        // truncate or re-sign them.
        freshDownload();
        Download d = d_;
        c.change(*this, d);
        // Stays empty when the check accepts, so contains fails and "accepted" is reported;
        // exceptions of other types are not caught and fail the test.
        QString message;
        try {
            check(d);
        } catch (const DorvanError& e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected)))
            << c.name << ": " << (message.isEmpty() ? "accepted" : message.toStdString());
    }
}

} // namespace
