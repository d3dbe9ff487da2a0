// dorvan-admin's release signing and publishing, run as the operator runs it. What it writes
// must pass the launcher's own check, so the two ends cannot drift apart.

#include "fresh_store.h"
#include "platform/error.h"
#include "platform/minisign.h"
#include "tests/support/files.h"
#include "tests/support/memberd.h"
#include "tests/support/zip_writer.h"
#include "update/서명확인.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Lists every entry, hidden and system ones included, by name without "." and "..", so an exact
// comparison also catches a stray temporary file left in a folder.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The launcher's verdict on an archive and its signature; empty when it would install it.
QString launcherCheck(const QString& archive, const QByteArray& keyLine, const QString& version,
                      const QString& name) {
    // Only a DorvanError is turned into its message; any other exception still escapes and fails
    // the test. An empty string therefore means the check returned normally.
    try {
        업데이트서명확인(archive, archive + QStringLiteral(".minisig"),
                         QString::fromLatin1(keyLine), version, name);
    } catch (const DorvanError& e) {
        return e.message();
    }
    return {};
}

// A key pair made by dorvan-admin and an archive, in a fresh folder.
class AdminKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        pub_ = dir_.filePath(QStringLiteral("release.pub"));
        sec_ = dir_.filePath(QStringLiteral("release.key"));
        // The file name matters: it is written into the signature's trusted comment, so the
        // launcher checks it.
        archive_ = dir_.filePath(QStringLiteral("merovan-1.0.zip"));
        // publish unpacks what it publishes, as a launcher would: a real ZIP archive.
        writeZip(archive_, {zipFile("Merovan.EXE", QByteArray(300'000, 'z'))});
        // Generates the pair through the same command line an operator uses, not through the
        // library.
        const AdminResult r =
            runAdmin({QStringLiteral("key"), QStringLiteral("generate"), pub_, sec_});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        // The public key line is rebuilt from the written file and must also appear in the
        // command's output, so what the operator copies from the screen matches the file.
        keyLine_ = minisign::publicKeyLine(minisign::readPublicKeyFile(pub_));
        ASSERT_TRUE(r.output.contains(QString::fromLatin1(keyLine_))) << r.output.toStdString();
    }
    AdminResult admin(const QStringList& a) { return runAdmin(a); }

    // Holds every file a test makes; the directory and its contents go when the fixture is
    // destroyed.
    QTemporaryDir dir_;
    QString pub_, sec_, archive_;
    QByteArray keyLine_;
};

TEST_F(AdminKeys, GeneratedPairIsMinisignsAndNeverOverwritten) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sec_).constData(), &st), 0);
    // Only the permission bits are compared: the secret key must be readable and writable by its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const minisign::SecretKey secret = minisign::readSecretKeyFile(sec_);
    EXPECT_EQ(minisign::publicKeyLine(secret.publicKey()), keyLine_);
    // The public key file opens with minisign's untrusted comment line naming this key's ID.
    EXPECT_TRUE(readFileBytes(pub_).startsWith("untrusted comment: minisign public key " +
                                               minisign::keyIdText(secret.keyId()).toLatin1() +
                                               "\n"));

    const QByteArray before = readFileBytes(sec_);
    // Both files already exist: generating again must fail with exit code 1 and leave the secret
    // key byte for byte as it was.
    EXPECT_EQ(admin({QStringLiteral("key"), QStringLiteral("generate"), pub_, sec_}).exitCode, 1);
    EXPECT_EQ(readFileBytes(sec_), before);
    // Only the public file in the way: no lone secret key is left behind either.
    const QString other = dir_.filePath(QStringLiteral("other.key"));
    // Here only the public file is taken. The new secret path must still not be created, so the
    // refusal has to come before either file is written.
    EXPECT_EQ(admin({QStringLiteral("key"), QStringLiteral("generate"), pub_, other}).exitCode, 1);
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(AdminKeys, SignedArchivePassesTheLauncherOnlyForItsRelease) {
    const AdminResult sign = admin({QStringLiteral("key"), QStringLiteral("sign"), sec_, archive_,
                                    QStringLiteral("--version"), QStringLiteral("1.0")});
    ASSERT_EQ(sign.exitCode, 0) << sign.errors.toStdString();
    const QString name = QStringLiteral("merovan-1.0.zip");
    EXPECT_EQ(launcherCheck(archive_, keyLine_, QStringLiteral("1.0"), name), QString());
    // The same signature checked for another version is refused: the version is bound into what
    // was signed.
    EXPECT_TRUE(launcherCheck(archive_, keyLine_, QStringLiteral("1.1"), name)
                    .contains(QStringLiteral("signed for")));

    // A null version leaves out --version, so verify then checks only the signature and its
    // comment.
    const auto verify = [&](const char* version) {
        QStringList a{QStringLiteral("key"), QStringLiteral("verify"), pub_, archive_};
        if (version) {
            a << QStringLiteral("--version") << QString::fromUtf8(version);
        }
        return admin(a);
    };
    const AdminResult good = verify("1.0");
    EXPECT_EQ(good.exitCode, 0) << good.errors.toStdString();
    EXPECT_TRUE(good.output.contains(QStringLiteral("trusted comment: version=1.0 file=") + name));
    // Without --version, any correctly signed release verifies.
    EXPECT_EQ(verify(nullptr).exitCode, 0);
    const AdminResult otherVersion = verify("1.1");
    EXPECT_EQ(otherVersion.exitCode, 1);
    EXPECT_TRUE(otherVersion.errors.contains(QStringLiteral("signed for")))
        << otherVersion.errors.toStdString();

    // Signing again replaces the signature.
    ASSERT_EQ(admin({QStringLiteral("key"), QStringLiteral("sign"), sec_, archive_,
                     QStringLiteral("--version=1.1")})
                  .exitCode,
              0);
    // Passes only because the second sign replaced the 1.0 signature; it also shows the
    // --version=1.1 spelling is accepted.
    EXPECT_EQ(verify("1.1").exitCode, 0);

    // One appended byte changes the archive, and the check fails with "bad signature" even when no
    // version is asked for.
    writeFileBytes(archive_, readFileBytes(archive_) + "x");
    const AdminResult tampered = verify(nullptr);
    EXPECT_EQ(tampered.exitCode, 1);
    EXPECT_TRUE(tampered.errors.contains(QStringLiteral("bad signature")))
        << tampered.errors.toStdString();
}

TEST_F(AdminKeys, BadUsageAndUnusableKeysAreRefused) {
    // minisign's password-protected key, which we cannot use as it is.
    QList<QByteArray> lines = readFileBytes(sec_).split('\n');
    // Only the decoded second line changes, and only bytes 2 and 3, so the refusal must come from
    // that marker and not from a damaged file.
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    raw.replace(2, 2, "Sc");
    lines[1] = raw.toBase64();
    const QString encrypted = dir_.filePath(QStringLiteral("encrypted.key"));
    writeFileBytes(encrypted, lines.join('\n'));

    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* expected;
    };
    const QString v = QStringLiteral("--version");
    // Usage mistakes (missing or unknown options, a bad version) exit with 2; unusable or missing
    // files exit with 1.
    const Case cases[] = {
        {"sign without a version",
         {QStringLiteral("key"), QStringLiteral("sign"), sec_, archive_},
         2,
         "--version is required"},
        {"version with a control character",
         {QStringLiteral("key"), QStringLiteral("sign"), sec_, archive_, v, QStringLiteral("1\t0")},
         2,
         "the version must be"},
        {"version with a space, which would let the comment name another file",
         {QStringLiteral("key"), QStringLiteral("sign"), sec_, archive_, v,
          QStringLiteral("2.0 from=1.0")},
         2,
         "the version must be"},
        {"public key as the secret",
         {QStringLiteral("key"), QStringLiteral("sign"), pub_, archive_, v, QStringLiteral("1")},
         1,
         "malformed minisign secret key"},
        {"encrypted secret key",
         {QStringLiteral("key"), QStringLiteral("sign"), encrypted, archive_, v,
          QStringLiteral("1")},
         1,
         "minisign -C -W"},
        {"verify without a signature",
         {QStringLiteral("key"), QStringLiteral("verify"), pub_, archive_},
         1,
         "cannot read"},
        {"old option",
         {QStringLiteral("key"), QStringLiteral("verify"), pub_, archive_,
          QStringLiteral("--signature"), QStringLiteral("x.sig")},
         2,
         "unknown option"},
    };
    for (const Case& c : cases) {
        const AdminResult r = admin(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.expected)))
            << c.name << ": " << r.errors.toStdString();
    }
    // None of the refused runs may leave a signature behind, not even a partial one.
    EXPECT_FALSE(QFile::exists(archive_ + QStringLiteral(".minisig")));
}

class Publish : public AdminKeys {
protected:
    void SetUp() override {
        AdminKeys::SetUp();
        // Each test gets its own store, so "release show" starts with no release set.
        db_ = freshStore();
        ftp_ = dir_.filePath(QStringLiteral("ftp"));
        ASSERT_TRUE(QDir().mkpath(ftp_));
    }
    // An empty folder argument means the fixture's FTP folder; only the missing-folder case passes
    // another.
    AdminResult publish(const QString& archive, const QString& version,
                        const QString& ftp = QString()) {
        return runAdmin({QStringLiteral("--db"), db_, QStringLiteral("release"),
                         QStringLiteral("publish"), archive, QStringLiteral("--version"), version,
                         QStringLiteral("--key"), sec_, QStringLiteral("--ftp-dir"),
                         ftp.isEmpty() ? ftp_ : ftp});
    }
    QString release() {
        return runAdmin(
                   {QStringLiteral("--db"), db_, QStringLiteral("release"), QStringLiteral("show")})
            .output;
    }

    QString db_, ftp_;
};

TEST_F(Publish, PutsBothFilesInPlaceThenSetsTheRelease) {
    const AdminResult r = publish(archive_, QStringLiteral("1.0"));
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QString name = QStringLiteral("merovan-1.0.zip");
    // Exactly the archive and its signature: no temporary or partial files remain.
    EXPECT_EQ(entries(ftp_), (QStringList{name, name + QStringLiteral(".minisig")}));
    const QString published = QDir(ftp_).filePath(name);
    EXPECT_EQ(readFileBytes(published), readFileBytes(archive_));
    // Others must be able to read the published copy, whatever the source file's mode was.
    EXPECT_EQ(QFileInfo(published).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    EXPECT_EQ(launcherCheck(published, keyLine_, QStringLiteral("1.0"), name), QString());
    EXPECT_EQ(release(), QStringLiteral("version: 1.0\nfile: %1\n").arg(name));

    // The next release goes beside it and becomes the current one.
    const QString next = dir_.filePath(QStringLiteral("merovan-1.1.zip"));
    writeZip(next, {zipFile("Merovan.EXE", "another archive")});
    ASSERT_EQ(publish(next, QStringLiteral("1.1")).exitCode, 0);
    // Four entries: the 1.0 pair stays beside the 1.1 pair, and only the current release moves.
    EXPECT_EQ(entries(ftp_).size(), 4);
    EXPECT_EQ(launcherCheck(QDir(ftp_).filePath(QStringLiteral("merovan-1.1.zip")), keyLine_,
                            QStringLiteral("1.1"), QStringLiteral("merovan-1.1.zip")),
              QString());
    EXPECT_EQ(release(), QStringLiteral("version: 1.1\nfile: merovan-1.1.zip\n"));
}

TEST_F(Publish, FailuresLeaveTheFolderAndTheReleaseAlone) {
    const QString badName = dir_.filePath(QStringLiteral("merovan-\U0001F600.zip"));
    writeFileBytes(badName, "x");
    const QString blocked = QDir(ftp_).filePath(QStringLiteral("merovan-1.0.zip.minisig"));

    struct Case {
        const char* name;
        std::function<AdminResult()> run;
        int exitCode;
        QStringList left; // what the FTP folder holds afterwards
    };
    // The cases share one FTP folder and run in order. The folder-blocking case comes last, so
    // every earlier case starts from an empty folder.
    const Case cases[] = {
        {"name code page 949 cannot carry",
         [&] { return publish(badName, QStringLiteral("1")); },
         2,
         {}},
        {"version with a line break",
         [&] { return publish(archive_, QStringLiteral("1.0\n")); },
         2,
         {}},
        // Every launcher would fail at its unpack.
        {"not a ZIP archive",
         [&] {
             const QString notZip = dir_.filePath(QStringLiteral("merovan-0.9.zip"));
             // Content that is not a ZIP archive under a .zip name, so only reading it as an
             // archive can refuse it.
             writeFileBytes(notZip, QByteArray(1000, 'z') + "PK end");
             return publish(notZip, QStringLiteral("0.9"));
         },
         2,
         {}},
        {"missing archive",
         [&] { return publish(dir_.filePath(QStringLiteral("absent.zip")), QStringLiteral("1")); },
         1,
         {}},
        {"missing folder",
         [&] {
             // A folder that does not exist is a failure (1), not a usage error (2).
             return publish(archive_, QStringLiteral("1.0"), dir_.filePath(QStringLiteral("no")));
         },
         1,
         {}},
        // The signature cannot go in: the archive, already copied, must not appear either.
        {"signature name taken by a folder",
         [&] {
             // Once the signature cannot be written, the archive copy must be removed again. Only
             // the blocking folder is left.
             QDir().mkpath(blocked + QStringLiteral("/inside"));
             return publish(archive_, QStringLiteral("1.0"));
         },
         1,
         {QStringLiteral("merovan-1.0.zip.minisig")}},
    };
    for (const Case& c : cases) {
        const AdminResult r = c.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.errors.toStdString();
        EXPECT_EQ(entries(ftp_), c.left) << c.name;
        // No failure may set the release, even after files were copied.
        EXPECT_EQ(release(), QStringLiteral("no release set\n")) << c.name;
    }
}

// Launchers take a release only when it comes after theirs as text (the update rule) and by its
// dotted numbers (the rollback refusal): publish refuses anything else, before it copies a byte.
TEST_F(Publish, AVersionThatDoesNotComeAfterTheCurrentByBothOrdersIsRefused) {
    ASSERT_EQ(publish(archive_, QStringLiteral("1.0.9")).exitCode, 0);
    const QStringList published = entries(ftp_);
    struct Case {
        const char* version;
        const char* why;
    };
    // Compared with 1.0.9: "1.0.10" is larger by numbers (10 > 9) but smaller as text ('1' < '9');
    // "1.00.8" is larger as text ('0' > '.') but smaller by numbers (0.8 < 0.9).
    const Case cases[] = {
        {"1.0.10", "after by its numbers, before as text"},
        {"1.00.8", "after as text, before by its numbers"},
        {"1.0.8", "before by both"},
    };
    for (const Case& c : cases) {
        const QString version = QString::fromLatin1(c.version);
        const AdminResult r = publish(archive_, version);
        EXPECT_EQ(r.exitCode, 2) << c.why;
        EXPECT_TRUE(r.errors.contains(QStringLiteral("does not come after the current release")))
            << c.why << ": " << r.errors.toStdString();
        // Refused before copying: the folder is unchanged.
        EXPECT_EQ(entries(ftp_), published) << c.why;
        EXPECT_EQ(release(), QStringLiteral("version: 1.0.9\nfile: merovan-1.0.zip\n")) << c.why;
    }
    // The current version once more: an archive uploaded anew.
    EXPECT_EQ(publish(archive_, QStringLiteral("1.0.9")).exitCode, 0) << "the same release";
    // "1.1" beats "1.0.9" both ways: as text '1' > '0' at the third character, and by numbers 1 >
    // 0.
    EXPECT_EQ(publish(archive_, QStringLiteral("1.1")).exitCode, 0) << "after by both orders";
    // The file name comes from the archive's own name, not from the version, so it stays
    // merovan-1.0.zip.
    EXPECT_EQ(release(), QStringLiteral("version: 1.1\nfile: merovan-1.0.zip\n"));
}

} // namespace
