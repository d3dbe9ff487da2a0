// minisign's files: round trips, refusals, robustness against damaged files, and both
// directions of interoperability with the minisign tool itself.

#include "platform/error.h"
#include "platform/minisign.h"
#include "tests/support/child_process.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using namespace minisign;

// Content that spans several of the hash's read pieces and ends off their boundary.
QByteArray archiveBytes() {
    // Decimal numbers with spaces, built past 700,001 bytes and cut to exactly that length, so
    // every call yields the same content.
    QByteArray data;
    for (int i = 0; data.size() < 700'001; ++i) {
        data += QByteArray::number(i) + ' ';
    }
    return data.left(700'001);
}

// Runs expr inside errorOf and checks that the message contains text. do/while(0) makes the macro
// a single statement, and the void cast lets expr be a call with or without a result.
#define EXPECT_FAILS_WITH(expr, text)                                                              \
    do {                                                                                           \
        const QString message_ = errorOf([&] { (void)(expr); });                                   \
        EXPECT_TRUE(message_.contains(QStringLiteral(text))) << "got: " << message_.toStdString(); \
    } while (0)

// code stays -1 when the tool is missing or does not finish, so any check against 0 fails.
struct Tool {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Finds minisign on the search path, runs it with args, and waits up to 60 seconds. It returns the
// exit code with stdout and stderr read back from files. A missing tool or a timeout is recorded
// as a test failure and returns the -1 default.
Tool minisignTool(const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    Tool r;
    if (program.isEmpty()) {
        ADD_FAILURE() << "the minisign tool is not installed (scripts/setup installs it)";
        return r;
    }
    // The output files live only in this folder, which is removed when the function returns, after
    // they have been read.
    QTemporaryDir dir;
    ChildProcess::Options options;
    options.stdoutPath = dir.filePath(QStringLiteral("out"));
    options.stderrPath = dir.filePath(QStringLiteral("err"));
    ChildProcess p(program, args, options);
    if (!p.waitForFinished(60'000)) {
        ADD_FAILURE() << "minisign did not finish";
        return r;
    }
    r.code = p.exitCode();
    r.out = readFileBytes(options.stdoutPath);
    r.err = readFileBytes(options.stderrPath);
    return r;
}

// A signing pair, an archive and its signature in a fresh folder.
class Signed : public ::testing::Test {
protected:
    // Each test gets a fresh key, the archive bytes, and a signature with a trusted comment and an
    // untrusted one.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        archive_ = dir_.filePath(QStringLiteral("merovan-1.1.zip"));
        writeFileBytes(archive_, archiveBytes());
        signature_ = signFile(key_, archive_, "version=1.1 file=merovan-1.1.zip", "from a test");
    }
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    SecretKey key_ = SecretKey::generate();
    QString archive_;
    Signature signature_;
};

TEST_F(Signed, FilesRoundTripAndTheSignatureVerifies) {
    // Both key files read back to the same id and key bytes they were written from.
    const SecretKey secret = parseSecretKeyFile(secretKeyFile(key_));
    EXPECT_EQ(secret.keyId(), key_.keyId());
    EXPECT_EQ(secret.bytes(), key_.bytes());

    const PublicKey pub = parsePublicKeyFile(publicKeyFile(key_.publicKey()));
    EXPECT_EQ(pub.keyId, key_.keyId());
    EXPECT_EQ(pub.key, key_.publicKey().key);
    const QByteArray line = publicKeyLine(pub);
    EXPECT_TRUE(line.startsWith("RW"));
    // parsePublicKey takes a line with surrounding blanks and line ends, and a bare key line is
    // also accepted as a whole public key file.
    EXPECT_EQ(parsePublicKey(" \t" + line + "\r\n").key, pub.key);
    EXPECT_EQ(parsePublicKeyFile(line + '\n').key, pub.key);

    const QByteArray text = signatureFile(signature_);
    // The first line carries the untrusted comment given to signFile, and the signature line after
    // it starts with RU.
    EXPECT_TRUE(text.startsWith("untrusted comment: from a test\nRU")) << text.toStdString();
    const Signature parsed = parseSignature(text);
    EXPECT_EQ(parsed.untrustedComment, "from a test");
    // On success verifyFile returns the trusted comment.
    EXPECT_EQ(verifyFile(pub, archive_, parsed), "version=1.1 file=merovan-1.1.zip");

    // Files that went through a Windows editor or picked up blank lines still read.
    QByteArray crlf = text;
    // Every line feed becomes CR LF, and extra blank lines are appended after the last one.
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(verifyFile(pub, archive_, parseSignature(crlf + "\r\n\n")),
              "version=1.1 file=merovan-1.1.zip");
}

TEST_F(Signed, VerificationNamesWhatIsWrong) {
    const PublicKey good = key_.publicKey();
    // other is a different key; forgedId is that key carrying the good key's id, so only the
    // signature check itself can reject it.
    PublicKey other = SecretKey::generate().publicKey();
    PublicKey forgedId = other;
    forgedId.keyId = good.keyId;

    // A legacy signature, properly made over the whole file.
    Signature legacy = signature_;
    // The file is signed directly rather than prehashed, and the global signature covers the 64
    // signature bytes followed by the trusted comment. The signature is valid in its own form, so
    // the refusal rests on the form alone.
    legacy.prehashed = false;
    const QByteArray content = archiveBytes();
    crypto_sign_detached(legacy.signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(content.constData()),
                         (unsigned long long)content.size(), key_.bytes().data());
    const QByteArray global =
        QByteArray(reinterpret_cast<const char*>(legacy.signature.data()), 64) +
        legacy.trustedComment;
    crypto_sign_detached(legacy.globalSignature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.constData()),
                         (unsigned long long)global.size(), key_.bytes().data());

    Signature comment = signature_;
    comment.trustedComment = "version=9.9 file=merovan-1.1.zip";
    Signature globalFlipped = signature_;
    // A single flipped bit in the global signature here, and in the file signature below.
    globalFlipped.globalSignature[10] ^= 1;
    Signature fileSigFlipped = signature_;
    fileSigFlipped.signature[3] ^= 1;

    const QString tampered = path("tampered.zip");
    QByteArray changed = content;
    // Flips one bit (0x20) in the middle of the content rather than at its end.
    changed[350'000] = char(changed[350'000] ^ 0x20);
    writeFileBytes(tampered, changed);
    const QString longer = path("longer.zip");
    writeFileBytes(longer, content + "x");

    struct Case {
        const char* name;
        PublicKey key;
        QString file;
        Signature sig;
        const char* expected;
    };
    // Only a differing key id is reported as another key; with the id forged, the mismatch becomes
    // a bad signature. Changes to the trusted comment or to its signature are reported against the
    // comment, not the file.
    const Case cases[] = {
        {"another key", other, archive_, signature_, "signed with another key"},
        {"another key under the same id", forgedId, archive_, signature_, "bad signature: "},
        {"one byte changed", good, tampered, signature_, "bad signature: "},
        {"one byte appended", good, longer, signature_, "bad signature: "},
        {"file signature changed", good, archive_, fileSigFlipped, "bad signature: "},
        {"trusted comment changed", good, archive_, comment, "on the trusted comment"},
        {"comment signature changed", good, archive_, globalFlipped, "on the trusted comment"},
        {"legacy form", good, archive_, legacy, "legacy"},
        {"missing file", good, path("absent.zip"), signature_, "cannot read"},
    };
    for (const Case& c : cases) {
        const QString message = errorOf([&] { verifyFile(c.key, c.file, c.sig); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected)))
            << c.name << ": " << message.toStdString();
    }
}

TEST_F(Signed, MalformedSignatureFilesAreRefused) {
    const QByteArray good = signatureFile(signature_);
    // The written file ends with a line feed, so splitting gives the four lines (untrusted
    // comment, signature, trusted comment, global signature) and an empty fifth element.
    const QList<QByteArray> lines = good.split('\n');
    const auto withLine = [&](int i, const QByteArray& line) {
        QList<QByteArray> l = lines;
        l[i] = line;
        return l.join('\n');
    };
    // The signature line with another algorithm tag, validly encoded.
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // Re-encoding after the change keeps the line valid Base64 of the same length, so only the
    // decoded content is wrong.
    raw[1] = 'X';
    QByteArray nonCanonical = lines[3];
    nonCanonical[86] = nonCanonical[86] == 'A' ? 'B' : 'A'; // bits past the 64 bytes

    struct Case {
        const char* name;
        QByteArray text;
    };
    // Every case, whether the structure, the encoding or the size is wrong, must fail with the
    // same "malformed minisign signature" prefix.
    const Case cases[] = {
        {"empty", ""},
        {"comment lines swapped", withLine(0, lines[2])},
        {"no untrusted comment prefix", withLine(0, "comment: x")},
        {"no trusted comment prefix", withLine(2, "trusted: version=1.1")},
        {"signature line one character short", withLine(1, lines[1].chopped(1))},
        {"signature line with a blank", withLine(1, lines[1] + ' ')},
        {"signature line not Base64", withLine(1, QByteArray(100, '*'))},
        {"unknown algorithm", withLine(1, raw.toBase64())},
        {"comment signature of another length", withLine(3, lines[3] + "AAAA")},
        {"comment signature not canonical", withLine(3, nonCanonical)},
        {"a fifth line", good + "extra\n"},
        {"three lines", lines.mid(0, 3).join('\n')},
        {"huge", good + QByteArray(20'000, '\n')},
        {"binary noise", QByteArray(300, '\xff')},
    };
    for (const Case& c : cases) {
        const QString message = errorOf([&] { parseSignature(c.text); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("malformed minisign signature")))
            << c.name << ": " << message.toStdString();
    }
}

// Any cut of a signature file, as an interrupted download leaves it, is refused; only the file
// without its final line feed still parses. Under AddressSanitizer this also shows the parser
// never reads past what it was given.
TEST_F(Signed, EveryTruncationOfASignatureFileIsRefused) {
    const QByteArray good = signatureFile(signature_);
    // Tries every prefix from empty up to two bytes short. The prefix one byte short, which is the
    // file without its final line feed, is checked separately below and must parse.
    for (qsizetype n = 0; n < good.size() - 1; ++n) {
        const QByteArray cut = good.left(n);
        // The view hands the parser exactly n bytes of the prefix.
        const QString message = errorOf([&] { parseSignature(QByteArrayView(cut)); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("malformed"))) << n;
    }
    EXPECT_EQ(parseSignature(good.chopped(1)).trustedComment, signature_.trustedComment);
}

TEST_F(Signed, SignatureFileIsReadBoundedAndNamedInErrors) {
    const QString big = path("big.minisig");
    // A valid signature followed by a million line feeds must be refused with "not a minisign
    // file" rather than parsed.
    writeFileBytes(big, signatureFile(signature_) + QByteArray(1'000'000, '\n'));
    EXPECT_FAILS_WITH(readSignatureFile(big), "not a minisign file");
    const QString bad = path("bad.minisig");
    writeFileBytes(bad, "untrusted comment: x\n");
    const QString message = errorOf([&] { readSignatureFile(bad); });
    // Parse errors from a file carry its path in front of the message.
    EXPECT_TRUE(message.startsWith(bad + QStringLiteral(": malformed"))) << message.toStdString();
    EXPECT_FAILS_WITH(readSignatureFile(path("absent.minisig")), "cannot read");
}

TEST_F(Signed, CommentsMustBeOneLine) {
    // signFile rejects a line break in either comment, CR included, and signatureFile rejects one
    // in a Signature built by hand.
    EXPECT_FAILS_WITH(signFile(key_, archive_, "version=1\nfile=x", "u"), "one line");
    EXPECT_FAILS_WITH(signFile(key_, archive_, "t", "a\rb"), "one line");
    Signature s = signature_;
    s.trustedComment = "two\nlines";
    EXPECT_FAILS_WITH(signatureFile(s), "one line");
}

// Rewrites the key line of a secret key file through f.
QByteArray patchedSecret(const QByteArray& file, const std::function<void(QByteArray&)>& f) {
    QList<QByteArray> lines = file.split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    f(raw);
    lines[1] = raw.toBase64();
    return lines.join('\n');
}

TEST(MinisignKeys, DamagedOrForeignKeysAreRefused) {
    const SecretKey key = SecretKey::generate();
    const QByteArray secret = secretKeyFile(key);
    const QByteArray line = publicKeyLine(key.publicKey());
    QByteArray otherAlg = QByteArray::fromBase64(line);
    // The decoded key line with byte 1 replaced, encoded again below so it is still valid Base64.
    otherAlg[1] = 'x';

    struct PublicCase {
        const char* name;
        QByteArray text;
    };
    // All of these, including a secret key file and two key lines, must fail with the same
    // "malformed minisign public key" prefix.
    const PublicCase publicCases[] = {
        {"empty", ""},
        {"garbage", "not a key"},
        {"one character short", line.chopped(1)},
        {"a secret key", secret},
        {"another algorithm", otherAlg.toBase64()},
        {"two key lines", line + '\n' + line},
        {"comment without prefix", "minisign public key\n" + line},
    };
    for (const PublicCase& c : publicCases) {
        const QString message = errorOf([&] { parsePublicKeyFile(c.text); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("malformed minisign public key")))
            << c.name << ": " << message.toStdString();
    }

    struct SecretCase {
        const char* name;
        QByteArray text;
        const char* expected;
    };
    // Each secret-key case expects its own text. The edits at bytes 2 and 3, at byte 2 and at byte
    // 1 give distinct messages, and damage at byte 140 or byte 70 is caught by the checksum.
    const SecretCase secretCases[] = {
        {"encrypted", patchedSecret(secret, [](QByteArray& r) { r.replace(2, 2, "Sc"); }),
         "minisign -C -W"},
        {"unknown derivation", patchedSecret(secret, [](QByteArray& r) { r[2] = 'Q'; }),
         "unknown key derivation"},
        {"another algorithm", patchedSecret(secret, [](QByteArray& r) { r[1] = 'x'; }),
         "not an Ed25519 key"},
        {"checksum damaged", patchedSecret(secret, [](QByteArray& r) { r[140] = char(~r[140]); }),
         "checksum mismatch"},
        {"key damaged", patchedSecret(secret, [](QByteArray& r) { r[70] = char(~r[70]); }),
         "checksum mismatch"},
        {"key damaged, no checksum",
         patchedSecret(secret,
                       [](QByteArray& r) {
                           r[70] = char(~r[70]);
                           // With the checksum zeroed, the damaged key cannot fail a checksum and
                           // must be caught as parts that do not belong together.
                           r.replace(126, 32, QByteArray(32, '\0'));
                       }),
         "do not belong together"},
        {"key line only", secret.split('\n')[1], "expected a comment line"},
        {"public key file", publicKeyFile(key.publicKey()), "212 characters"},
    };
    for (const SecretCase& c : secretCases) {
        const QString message = errorOf([&] { parseSecretKeyFile(c.text); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected)))
            << c.name << ": " << message.toStdString();
    }
    // No checksum at all is what minisign 0.11 writes for an unencrypted key.
    const QByteArray noChecksum =
        patchedSecret(secret, [](QByteArray& r) { r.replace(126, 32, QByteArray(32, '\0')); });
    // The zeroed-checksum form is accepted and gives back the original key bytes.
    EXPECT_EQ(parseSecretKeyFile(noChecksum).bytes(), key.bytes());
}

// As minisign prints it: the little-endian number in upper-case hex, no leading zeros.
TEST(MinisignKeys, IdsAreNamedAsMinisignNamesThem) {
    // The bytes 5f 15 87 b6 45 07 63 30, read little-endian, give 0x30630745B687155F. With the top
    // byte 00, the leading zeros are dropped, leaving 6A0745B687155F.
    const struct {
        KeyId id;
        const char* text;
    } cases[] = {
        {{0x5f, 0x15, 0x87, 0xb6, 0x45, 0x07, 0x63, 0x30}, "30630745B687155F"},
        {{0x5f, 0x15, 0x87, 0xb6, 0x45, 0x07, 0x6a, 0x00}, "6A0745B687155F"},
        {{0x0a, 0, 0, 0, 0, 0, 0, 0}, "A"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyIdText(c.id), QLatin1String(c.text));
    }
}

// The tool generates a pair without a password (-W); both files read here, and the public key and
// id agree with the secret key.
TEST(MinisignTool, ItsKeysAndSignaturesWorkHere) {
    QTemporaryDir dir;
    const QString pub = dir.filePath(QStringLiteral("tool.pub"));
    const QString sec = dir.filePath(QStringLiteral("tool.key"));
    const QString archive = dir.filePath(QStringLiteral("merovan-2.0.zip"));
    writeFileBytes(archive, archiveBytes());
    ASSERT_EQ(minisignTool({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub,
                            QStringLiteral("-s"), sec})
                  .code,
              0);
    const PublicKey key = readPublicKeyFile(pub);
    const SecretKey secret = readSecretKeyFile(sec);
    EXPECT_EQ(secret.publicKey().key, key.key);
    EXPECT_EQ(secret.keyId(), key.keyId);
    // The id we print is the one minisign names in its comment.
    EXPECT_TRUE(readFileBytes(pub).startsWith("untrusted comment: minisign public key " +
                                              keyIdText(key.keyId).toLatin1() + '\n'));

    // The tool's default signature is prehashed and verifies here, returning the -t text as the
    // trusted comment.
    ASSERT_EQ(minisignTool({QStringLiteral("-S"), QStringLiteral("-s"), sec, QStringLiteral("-m"),
                            archive, QStringLiteral("-t"),
                            QStringLiteral("version=2.0 file=merovan-2.0.zip")})
                  .code,
              0);
    const Signature sig = readSignatureFile(archive + QStringLiteral(".minisig"));
    EXPECT_TRUE(sig.prehashed);
    EXPECT_EQ(verifyFile(key, archive, sig), "version=2.0 file=merovan-2.0.zip");

    // Its legacy form is recognised and refused by name.
    const QString legacy = dir.filePath(QStringLiteral("legacy.minisig"));
    // This run writes the legacy form (-l) to legacy.minisig, which verifyFile must refuse by
    // name.
    ASSERT_EQ(minisignTool({QStringLiteral("-S"), QStringLiteral("-l"), QStringLiteral("-s"), sec,
                            QStringLiteral("-m"), archive, QStringLiteral("-x"), legacy})
                  .code,
              0);
    EXPECT_FAILS_WITH(verifyFile(key, archive, readSignatureFile(legacy)), "legacy");
}

TEST(MinisignTool, OurKeysAndSignaturesWorkThere) {
    QTemporaryDir dir;
    const QString pub = dir.filePath(QStringLiteral("ours.pub"));
    const QString sec = dir.filePath(QStringLiteral("ours.key"));
    const QString archive = dir.filePath(QStringLiteral("merovan-3.0.zip"));
    writeFileBytes(archive, archiveBytes());
    const SecretKey key = SecretKey::generate();
    writeFileBytes(pub, publicKeyFile(key.publicKey()));
    writeFileBytes(sec, secretKeyFile(key));
    writeFileBytes(
        archive + QStringLiteral(".minisig"),
        signatureFile(signFile(key, archive, "version=3.0 file=merovan-3.0.zip", "ours")));

    // minisign -V checks our public key file against our .minisig beside the archive and prints
    // our trusted comment.
    const Tool byFile = minisignTool(
        {QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"), archive});
    EXPECT_EQ(byFile.code, 0) << byFile.err.toStdString();
    EXPECT_TRUE(byFile.out.contains("Trusted comment: version=3.0 file=merovan-3.0.zip"));
    // -P takes the bare key line from publicKeyLine instead of a file.
    const Tool byLine = minisignTool({QStringLiteral("-V"), QStringLiteral("-P"),
                                      QString::fromLatin1(publicKeyLine(key.publicKey())),
                                      QStringLiteral("-m"), archive});
    EXPECT_EQ(byLine.code, 0) << byLine.err.toStdString();

    // The tool signs with our secret key file, and both sides accept the result.
    const QString theirs = dir.filePath(QStringLiteral("theirs.minisig"));
    // -x names a separate output, so the .minisig written above is left in place.
    const Tool sign = minisignTool({QStringLiteral("-S"), QStringLiteral("-s"), sec,
                                    QStringLiteral("-m"), archive, QStringLiteral("-x"), theirs,
                                    QStringLiteral("-t"), QStringLiteral("by the tool")});
    ASSERT_EQ(sign.code, 0) << sign.err.toStdString();
    EXPECT_EQ(verifyFile(key.publicKey(), archive, readSignatureFile(theirs)), "by the tool");

    // And it rejects what does not match, so the passes above mean something.
    writeFileBytes(archive, archiveBytes() + "x");
    EXPECT_NE(minisignTool(
                  {QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"), archive})
                  .code,
              0);
}

// The hash a download takes on the side must be the file's, however the download cuts it.
TEST(MinisignBackgroundHash, EqualsTheHashOfTheWholeHoweverItIsFed) {
    constexpr qsizetype kBlock = BackgroundPrehasher::kBlockBytes;
    // More than all blocks hold at once, so the feeder also waits for the hash to free one.
    QByteArray data(kBlock * (BackgroundPrehasher::kBlocks + 2) + 12'345, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Deterministic, non-constant bytes; the i / 4093 term shifts the pattern along the
        // buffer.
        data[i] = char(i * 7 + i / 4093);
    }
    // The reference is libsodium's crypto_generichash over the whole buffer in one call, at
    // FileHash's size and with no key.
    const auto wholeHash = [](QByteArrayView bytes) {
        FileHash h{};
        crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                           (unsigned long long)bytes.size(), nullptr, 0);
        return h;
    };
    const FileHash expected = wholeHash(data);

    // Pieces of 7 bytes, 16,387 bytes, one below, at and one above the block size, and the whole
    // buffer, so piece edges fall both on and off block boundaries.
    for (const qsizetype piece :
         {qsizetype(7), qsizetype(16'387), kBlock - 1, kBlock, kBlock + 1, data.size()}) {
        SCOPED_TRACE(piece);
        BackgroundPrehasher hash;
        for (qsizetype at = 0; at < data.size(); at += piece) {
            hash.update(QByteArrayView(data).sliced(at, std::min(piece, data.size() - at)));
        }
        EXPECT_EQ(hash.result(), expected);
    }

    // A single empty update must give the hash of empty input.
    BackgroundPrehasher nothing;
    nothing.update(QByteArrayView());
    EXPECT_EQ(nothing.result(), wholeHash(QByteArrayView()));
}

TEST(MinisignBackgroundHash, IsTakenOnceAndCanBeAbandonedHalfFed) {
    {
        // A download that breaks off: the hash is dropped with blocks still queued.
        BackgroundPrehasher broken;
        // Three full blocks and 5 bytes are queued, and the hasher is then destroyed without
        // result(); this must neither hang nor crash.
        broken.update(QByteArray(BackgroundPrehasher::kBlockBytes * 3 + 5, 'x'));
    }
    BackgroundPrehasher hash;
    hash.update("abc");
    // result() can be taken once; after it, both update and a second result throw DorvanError.
    hash.result();
    EXPECT_THROW(hash.update("d"), DorvanError);
    EXPECT_THROW(hash.result(), DorvanError);
}

} // namespace
