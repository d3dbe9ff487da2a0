// The release delta's manifest and names, as both dorvan-admin and the launcher read them.

#include "platform/error.h"
#include "update/델타목록.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

// Three distinct hashes of the shape a manifest requires, 64 lowercase hex characters each.
const QByteArray kSha1(64, 'a');
const QByteArray kSha2 = QByteArray(63, '0') + '9';
const QByteArray kSha3(64, 'f');

// One entry per source kind (unchanged, whole, patch), with sizes 0, 12 and 2^53, three modes, a
// path with a space and Hangul, and one deleted entry.
델타목록 sample() {
    델타목록 목록;
    목록.버젼 = QStringLiteral("1.00.08");
    목록.옛버젼 = QStringLiteral("1.00.07");
    목록.압축파일명 = QStringLiteral("뷰어 1.00.08.zip");
    목록.파일들 = {
        {kSha1, 12, 0755, 델타파일::같음, {}, QStringLiteral("Viewer")},
        {kSha2, 0, 0644, 델타파일::통째, {}, QStringLiteral("data/빈 파일.txt")},
        {kSha3, 1LL << 53, 0600, 델타파일::패치, kSha1, QStringLiteral("lib/libbig.so")},
    };
    목록.지운것들 = {{kSha2, QStringLiteral("old/readme.txt")}};
    return 목록;
}

TEST(DeltaManifest, RoundTripKeepsEveryField) {
    const QByteArray text = 델타목록쓰기(sample());
    EXPECT_TRUE(text.startsWith("dorvan-delta\t1\nversion\t1.00.08\nfrom\t1.00.07\narchive\t"));
    // The size is written in decimal (1<<53 is 9007199254740992), the mode in octal without its
    // leading zero (0600 becomes 600), and a patch names its old hash after "patch:".
    EXPECT_TRUE(text.contains("\nfile\t" + kSha3 + "\t9007199254740992\t600\tpatch:" + kSha1 +
                              "\tlib/libbig.so\n"));
    // Deleted entries are written after every file row, so the text ends with the gone row.
    EXPECT_TRUE(text.endsWith("gone\t" + kSha2 + "\told/readme.txt\n"));
    const 델타목록 back = 델타목록읽기(text);
    const 델타목록 want = sample();
    EXPECT_EQ(back.버젼, want.버젼);
    EXPECT_EQ(back.옛버젼, want.옛버젼);
    EXPECT_EQ(back.압축파일명, want.압축파일명);
    ASSERT_EQ(back.파일들.size(), want.파일들.size());
    for (size_t i = 0; i < want.파일들.size(); ++i) {
        const 델타파일& a = back.파일들[i];
        const 델타파일& b = want.파일들[i];
        EXPECT_EQ(a.sha256, b.sha256);
        EXPECT_EQ(a.크기, b.크기);
        EXPECT_EQ(a.모드, b.모드);
        EXPECT_EQ(a.출처, b.출처);
        EXPECT_EQ(a.옛sha256, b.옛sha256);
        EXPECT_EQ(a.경로, b.경로);
    }
    ASSERT_EQ(back.지운것들.size(), 1u);
    EXPECT_EQ(back.지운것들[0].옛sha256, kSha2);
    EXPECT_EQ(back.지운것들[0].경로, QStringLiteral("old/readme.txt"));
    // An unchanged file carries no data in the delta; a whole file is stored as data/ and its
    // hash, a patch as data/, its hash and ".zst".
    EXPECT_EQ(델타자료이름(back.파일들[0]), QString());
    EXPECT_EQ(델타자료이름(back.파일들[1]), QStringLiteral("data/") + kSha2);
    EXPECT_EQ(델타자료이름(back.파일들[2]), QStringLiteral("data/") + kSha3 + ".zst");
}

TEST(DeltaManifest, RefusesEveryWrongManifest) {
    // A valid head; each case below breaks one thing after or within it.
    const QByteArray head = "dorvan-delta\t1\nversion\t2\nfrom\t1\narchive\tv.zip\n";
    // A file row complete up to its path, so cases append a path, or more, or nothing.
    const QByteArray row = "file\t" + kSha1 + "\t5\t644\twhole\t";
    const struct {
        const char* name;
        QByteArray text;
        // The reading is refused with a DorvanError whose message must contain this word.
        const char* why; // a word of the reason
    } cases[] = {
        {"empty", "", "line end"},
        {"no final line end", head + row + "a", "line end"},
        {"other format", "dorvan-delta\t2\n" + head.mid(15), "format 1"},
        {"head out of order", "dorvan-delta\t1\nfrom\t1\nversion\t2\narchive\tv.zip\n", "version"},
        {"head cut short", "dorvan-delta\t1\nversion\t2\n", "cut short"},
        {"empty version", "dorvan-delta\t1\nversion\t\nfrom\t1\narchive\tv.zip\n", "empty"},
        {"not UTF-8", head + row + "\xff\xfe\n", "UTF-8"},
        {"unknown row", head + "link\tx\ty\n", "unknown"},
        {"empty row", head + "\n", "unknown"},
        {"missing field", head + "file\t" + kSha1 + "\t5\t644\ta\n", "fields"},
        {"extra field", head + row + "a\tb\n", "fields"},
        {"upper-case hash", head + "file\t" + kSha1.toUpper() + "\t5\t644\twhole\ta\n", "SHA-256"},
        {"short hash", head + "file\t" + kSha1.chopped(1) + "\t5\t644\twhole\ta\n", "SHA-256"},
        {"negative size", head + "file\t" + kSha1 + "\t-5\t644\twhole\ta\n", "size"},
        {"size past 2^53", head + "file\t" + kSha1 + "\t9007199254740993\t644\twhole\ta\n", "size"},
        {"size with a space", head + "file\t" + kSha1 + "\t 5\t644\twhole\ta\n", "size"},
        {"mode not octal", head + "file\t" + kSha1 + "\t5\t648\twhole\ta\n", "mode"},
        {"setuid mode", head + "file\t" + kSha1 + "\t5\t4755\twhole\ta\n", "mode"},
        {"unknown source", head + "file\t" + kSha1 + "\t5\t644\tcopy\ta\n", "source"},
        {"patch without hash", head + "file\t" + kSha1 + "\t5\t644\tpatch:\ta\n", "source"},
        {"gone with a bad hash", head + "gone\txyz\ta\n", "SHA-256"},
        {"path twice", head + row + "a\n" + row + "a\n", "twice"},
        {"file and gone alike", head + row + "a\ngone\t" + kSha1 + "\ta\n", "twice"},
        {"file is a folder too", head + row + "a\n" + row + "a/b\n", "folder"},
        {"bad gone path", head + "gone\t" + kSha1 + "\t../x\n", "component"},
    };
    // Every case must throw; reading one to the end is a failure of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            델타목록읽기(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DorvanError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.what();
        }
    }
    // What is refused is refused when written too: a publisher never writes it.
    델타목록 bad = sample();
    // The writer checks the paths too, so a manifest the reader would refuse cannot be written.
    bad.파일들[0].경로 = QStringLiteral("../Viewer");
    EXPECT_THROW(델타목록쓰기(bad), DorvanError);
}

TEST(DeltaManifest, RefusesEveryUnsafePath) {
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {QString(), "empty path"},
        {QStringLiteral("/etc/passwd"), "absolute"},
        {QStringLiteral("C:/x"), "drive"},
        {QStringLiteral("c:x"), "drive"},
        {QStringLiteral("a//b"), "component"},
        {QStringLiteral("a/"), "component"},
        {QStringLiteral("./a"), "component"},
        {QStringLiteral("a/../../b"), "component"},
        {QStringLiteral(".."), "component"},
        {QStringLiteral("a\\b"), "backslash"},
        {QStringLiteral("a\tb"), "control"},
        {QStringLiteral("a\nb"), "control"},
        {QStringLiteral("a\x7f"), "control"},
        {QString(QChar(0x85)), "control"},
        {QString(QChar(0xd800)), "no valid text"},
        {QString(4097, u'x'), "longer"},
        {QString(1366, QChar(0xac00)), "longer"}, // 4098 bytes in UTF-8
        // What Windows would read as another file or a device.
        {QStringLiteral("1:x"), "colon"},
        {QStringLiteral("fonts/dorvan.exe:s"), "colon"},
        {QStringLiteral("DORVAN~1.EXE"), "short name"},
        {QStringLiteral("ZUL_Dorvan.ini."), "dot or a space"},
        {QStringLiteral("fonts /a"), "dot or a space"},
        {QStringLiteral("a/NUL.txt"), "device"},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters go into the trace, as some paths are thousands long.
        SCOPED_TRACE(c.path.left(20).toStdString());
        // An empty result means the path is accepted; any other text is the reason for refusing
        // it.
        EXPECT_TRUE(델타경로거절(c.path).contains(QLatin1String(c.why)))
            << 델타경로거절(c.path).toStdString();
    }
    // Components that merely start or end with dots, Hangul and spaces inside names, a tilde not
    // in short-name form, and exactly 4096 bytes are all allowed.
    for (const QString& fine : {QStringLiteral("a"), QStringLiteral(".hidden/..x/a..b"),
                                QStringLiteral("한글 폴더/파일 이름.txt"), QString(4096, u'x'),
                                QStringLiteral("a~b/c.d")}) {
        EXPECT_EQ(델타경로거절(fine), QString()) << fine.toStdString();
    }
}

TEST(DeltaManifest, HoldsItsLimits) {
    const QByteArray head = "dorvan-delta\t1\nversion\t2\nfrom\t1\narchive\tv.zip\n";
    // One row past the row limit, each row short enough that they stay within the bytes.
    QByteArray rows = head;
    // The loop runs from 0 through the limit inclusive, giving one row more than allowed; base-36
    // names keep every path distinct so no row is refused as a duplicate.
    for (qint64 i = 0; i <= kMaxDeltaManifestRows; ++i) {
        rows += "gone\t" + kSha1 + "\t_" + QByteArray::number(i, 36) + '\n';
    }
    // Staying under the byte limit makes sure "rows" is the reason, not "bytes".
    ASSERT_LT(rows.size(), kMaxDeltaManifestBytes);
    const struct {
        const char* name;
        QByteArray text;
        const char* why;
    } cases[] = {
        {"past the bytes",
         head + "gone\t" + kSha1 + '\t' + QByteArray(kMaxDeltaManifestBytes, 'x') + '\n', "bytes"},
        {"past the rows", rows, "rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            델타목록읽기(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DorvanError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.what();
        }
    }
}

// A manifest at the limits, of the shapes that once cost the most (its time is bench_update's
// to measure), is read or refused whole, and the caller's check (the window's cancel) is asked
// all along.
TEST(DeltaManifest, TheLargestManifestsAreReadAndTheCheckIsAskedOnTheWay) {
    const QByteArray head = "dorvan-delta\t1\nversion\t2\nfrom\t1\narchive\tv.zip\n";
    // Many short rows, up to the row limit.
    QByteArray rows = head;
    // Rows are added until 100 bytes short of the byte limit or 5 short of the row limit,
    // whichever comes first, so this text must be accepted.
    for (qint64 i = 0; rows.size() < kMaxDeltaManifestBytes - 100 && i < kMaxDeltaManifestRows - 5;
         ++i) {
        rows += "gone\t" + kSha1 + "\t_" + QByteArray::number(i, 36) + '\n';
    }
    // Paths of the greatest depth: every one a folder of many components.
    QByteArray deep = head;
    QByteArray folders;
    // "x/" is repeated until the folders come within 20 bytes of the path limit, so each path
    // stays just under it.
    while (folders.size() < kMaxDeltaPathBytes - 20) {
        folders += "x/";
    }
    // The leading number makes every path distinct, so none repeats and no file's path is a folder
    // of another's.
    for (qint64 i = 0; deep.size() < kMaxDeltaManifestBytes - kMaxDeltaPathBytes - 200; ++i) {
        deep +=
            "file\t" + kSha1 + "\t0\t644\twhole\t" + QByteArray::number(i) + '/' + folders + "f\n";
    }
    // Past the byte limit: refused before any row is looked at.
    QByteArray huge = head + "gone\t" + kSha1 + '\t' + QByteArray(64 * 1024 * 1024, 'x') + '\n';
    const struct {
        const char* name;
        // A reference keeps the 64 MiB text from being copied into the table.
        const QByteArray& text;
        bool refused;
    } cases[] = {
        {"the most rows", rows, false},
        {"the deepest paths", deep, false},
        {"64 MiB", huge, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 checks = 0;
        try {
            const 델타목록 read = 델타목록읽기(c.text, [&] { ++checks; });
            EXPECT_FALSE(c.refused);
            EXPECT_GT(read.파일들.size() + read.지운것들.size(), 3000u);
            // At least one check per 4096 lines: a text of 8192 lines must ask at least twice.
            EXPECT_GE(checks, qint64(c.text.count('\n')) / 4096);
        } catch (const DorvanError& e) {
            EXPECT_TRUE(c.refused) << e.what();
        }
    }

    // A check that throws (the user cancelled) ends the reading at once, its exception intact.
    int asked = 0;
    try {
        // The check throws on its second call; exactly two calls prove reading stopped there, and
        // the message proves the same exception came out.
        델타목록읽기(rows, [&] {
            if (++asked == 2) {
                throw DorvanError(QStringLiteral("cancelled"));
            }
        });
        ADD_FAILURE() << "read to the end";
    } catch (const DorvanError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("cancelled"));
    }
    EXPECT_EQ(asked, 2);
}

TEST(DeltaManifest, NamesAndCommentFollowTheRule) {
    // A delta is named by the archive, ".from-", the old version and ".delta".
    EXPECT_EQ(델타이름(QStringLiteral("viewer-1.00.08.zip"), QStringLiteral("1.00.07")),
              QStringLiteral("viewer-1.00.08.zip.from-1.00.07.delta"));
    EXPECT_EQ(델타이름(QStringLiteral("뷰어.zip"), QStringLiteral("A_b-9")),
              QStringLiteral("뷰어.zip.from-A_b-9.delta"));
    const struct {
        QString archive, old;
    } none[] = {
        {QStringLiteral("v.zip"), QString()},
        {QStringLiteral("v.zip"), QStringLiteral(".1")},
        {QStringLiteral("v.zip"), QStringLiteral("1 0")},
        {QStringLiteral("v.zip"), QStringLiteral("1/0")},
        {QStringLiteral("v.zip"), QStringLiteral("버젼1")},
        {QStringLiteral("v.zip"), QString(65, u'1')},
        {QString(), QStringLiteral("1")},
        {QStringLiteral("a/v.zip"), QStringLiteral("1")},
        {QString(230, u'v'), QStringLiteral("1.00.07")}, // the delta's name grows too long
    };
    for (const auto& c : none) {
        EXPECT_EQ(델타이름(c.archive, c.old), QString())
            << c.archive.toStdString() << " " << c.old.toStdString();
    }
    // 64 characters are still allowed: 5 for "v.zip", 6 for ".from-", 64 and 6 for ".delta" make
    // 81.
    EXPECT_EQ(델타이름(QStringLiteral("v.zip"), QString(64, u'1')).size(), 5 + 6 + 64 + 6);
    EXPECT_EQ(
        델타주석(QStringLiteral("1.00.08"), QStringLiteral("1.00.07"),
                 QStringLiteral("viewer-1.00.08.zip.from-1.00.07.delta")),
        QStringLiteral("version=1.00.08 from=1.00.07 file=viewer-1.00.08.zip.from-1.00.07.delta"));
}

TEST(DeltaManifest, HashesTheWholeFileWhateverItsOffset) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("abc");
    file.flush();
    // The offset is at the end; the hash still covers the file from its first byte.
    EXPECT_EQ(파일sha256(file.handle()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTemporaryFile empty;
    ASSERT_TRUE(empty.open());
    // An empty file still gives the SHA-256 of empty input rather than an error.
    EXPECT_EQ(파일sha256(empty.handle()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A descriptor that is not open throws instead of returning a digest.
    EXPECT_THROW(파일sha256(-1), DorvanError);
}

} // namespace
