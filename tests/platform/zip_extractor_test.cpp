/*
 * Tests the ZIP extractor against archives built on the fly beside a temporary base folder. The
 * fixture points the extractor at that base and records every progress percent, and `extract()`
 * runs the open, extractAll and close sequence. The tests cover plain extraction (folders, CP949
 * or UTF-8 names, backslash separators, file modes, replacing old files and links), the messages
 * for inputs that are no usable archive, and whole archives refused before any write when one
 * entry would land outside the base. They also cover a link planted after that check, and the
 * `onChecked` callback and `byteLimit` that can stop the writing. `snapshot` lets a test compare
 * whole trees before and after.
 */
#include "platform/beneath_writer.h"
#include "platform/error.h"
#include "platform/zip_extractor.h"
#include "tests/platform/update_test_helpers.h"
#include "tests/support/zip_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

// Everything beneath `root`: relative path -> kind and content (or link target).
QMap<QString, QByteArray> snapshot(const QString& root) {
    // Each value is prefixed with its kind, so a link, a folder and a file whose bytes match a
    // link target never compare equal.
    QMap<QString, QByteArray> out;
    // Without `QDirIterator::FollowSymlinks` the walk does not descend through a link, so whatever
    // a link points to outside the root is not listed; only the link itself is.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        // The link test must come first: `isDir()` follows the link, so a link to a folder would
        // otherwise be recorded as "dir".
        if (info.isSymLink()) {
            out[rel] = "link:" + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            out[rel] = "dir";
        } else {
            out[rel] = "file:" + readFileBytes(path);
        }
    }
    return out;
}

// A root folder holding the extraction base ("base") and the archive beside it.
struct ZipTest : ::testing::Test {
    // Removed with everything in it when the fixture is destroyed, so each test starts from an
    // empty root.
    QTemporaryDir root;
    QString base;
    // Sits in the root, not in the base, so it never shows up in `snapshot(base)`.
    QString archivePath;
    ZipExtractor zip;
    // Every percent the extractor reports, in call order; tests check it stays sorted, ends at 100
    // on success, and never reaches 100 on failure.
    std::vector<int> progress;

    void SetUp() override {
        base = root.filePath(QStringLiteral("base"));
        QDir().mkpath(base);
        archivePath = root.filePath(QStringLiteral("update.zip"));
        zip.setBaseDirectory(base);
        zip.onProgress = [this](int percent) { progress.push_back(percent); };
    }
    // Joins with '/' for every entry name, including those the archive stores with backslashes.
    QString at(const QString& rel) const { return base + u'/' + rel; }
    // When `open` or `extractAll` throws, `close()` is skipped, so a test that catches the error
    // must close before reopening.
    void extract() {
        zip.open(archivePath);
        zip.extractAll();
        zip.close();
    }
};

} // namespace

TEST_F(ZipTest, ExtractsFoldersCp949NamesBackslashesAndModesReplacingOldFiles) {
    // Under the "C" locale, as this test binary runs: the extractor must not depend on it.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    // The old file is read-only and longer than its replacement: the extractor has to replace it
    // rather than write into it, or it would fail to open it or leave the old tail behind "new
    // viewer".
    writeFileBytes(at(QStringLiteral("Merovan.EXE")), "old viewer, longer than the new one");
    ::chmod(QFile::encodeName(at(QStringLiteral("Merovan.EXE"))).constData(), 0444);
    const QByteArray big = randomBytes(300 * 1024);
    // A folder entry, a file under `data/sub` with no folder entry of its own, backslash
    // separators, and names in CP949 without the UTF-8 flag.
    writeZip(archivePath,
             {
                 zipFolder("data/"),
                 zipFile("data/sub/table.dat", big),
                 zipFile("Merovan.EXE", "new viewer", 0755),
                 zipFile("skins\\blue\\skin.ini", "[skin]"),
                 zipFile(cp949Name("뷰어") + "\\" + cp949Name("똠방각하") + ".txt", "cp949"),
             });

    extract();

    EXPECT_EQ(readFileBytes(at(QStringLiteral("data/sub/table.dat"))), big);
    EXPECT_EQ(readFileBytes(at(QStringLiteral("Merovan.EXE"))), QByteArray("new viewer"));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Merovan.EXE"))).isExecutable());
    // table.dat is written without a mode argument, so it must not come out executable the way the
    // 0755 entry does.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("data/sub/table.dat"))).isExecutable());
    EXPECT_EQ(readFileBytes(at(QStringLiteral("skins/blue/skin.ini"))), QByteArray("[skin]"));
    EXPECT_EQ(readFileBytes(at(QStringLiteral("뷰어/똠방각하.txt"))), QByteArray("cp949"));
    // Nine entries: data, data/sub, table.dat, Merovan.EXE, skins, skins/blue, skin.ini, the CP949
    // folder and its file; anything extra, such as a leftover temporary file, would change the
    // count.
    EXPECT_EQ(snapshot(base).size(), 9)
        << QStringList(snapshot(base).keys()).join(u' ').toStdString();

    ASSERT_FALSE(progress.empty());
    // Sorted but not necessarily strictly increasing, so repeated percents are allowed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(ZipTest, AFileThatIsALinkInTheBaseIsReplacedNotWrittenThrough) {
    const QString victim = root.filePath(QStringLiteral("victim.txt"));
    writeFileBytes(victim, "untouched");
    // The link in the base points at a file outside it; writing through the link would change
    // victim.txt.
    QFile::link(victim, at(QStringLiteral("Merovan.EXE")));
    writeZip(archivePath, {zipFile("Merovan.EXE", "new viewer", 0755)});
    extract();
    EXPECT_EQ(readFileBytes(victim), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("Merovan.EXE"))).isSymLink());
    EXPECT_EQ(readFileBytes(at(QStringLiteral("Merovan.EXE"))), QByteArray("new viewer"));
}

TEST_F(ZipTest, NamesFlaggedAsUtf8AreReadAsUtf8) {
    // The final `true` makes the writer flag the names as UTF-8, so the same Korean name must not
    // go through the CP949 path.
    writeZip(archivePath, {zipFile("한글 이름.txt", "utf-8")}, true);
    extract();
    EXPECT_EQ(readFileBytes(at(QStringLiteral("한글 이름.txt"))), QByteArray("utf-8"));
    EXPECT_EQ(progress.back(), 100);
}

// Each case fails in `open` itself, and the extractor must be left closed every time.
TEST_F(ZipTest, OpenRefusesWhatIsNoZipArchive) {
    writeFileBytes(root.filePath(QStringLiteral("empty.zip")), "");
    writeFileBytes(root.filePath(QStringLiteral("text.zip")), "This is no archive at all.\n");
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {root.filePath(QStringLiteral("missing.zip")), QStringLiteral("Cannot open ")},
        {root.filePath(QStringLiteral("empty.zip")), QStringLiteral(" is empty.")},
        {root.filePath(QStringLiteral("text.zip")), QStringLiteral(" is no ZIP archive")},
        {base, QStringLiteral(" is no file.")},
    };
    for (const Case& c : cases) {
        // errorOf runs the lambda and yields the thrown message, or "<no error>" when nothing was
        // thrown.
        const QString error = errorOf([&] { zip.open(c.path); });
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
        EXPECT_FALSE(zip.isOpen());
    }
}

TEST_F(ZipTest, DamagedArchivesRaise) {
    const QByteArray noise = randomBytes(200 * 1024);
    // The text compresses well, so its deflated data is short and a flipped byte inside it breaks
    // the stream instead of landing in stored bytes.
    const QByteArray text = QByteArray("all work and no play ").repeated(20000);
    writeZip(archivePath, {zipFile("a.bin", noise), zipFile("b.txt", text)});
    const QByteArray good = readFileBytes(archivePath);

    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated", good.left(good.size() * 3 / 4)},
        // A byte of the deflated text flipped: the entry fails its inflate or its CRC.
        {"corrupt",
         [&] {
             QByteArray bytes = good;
             // Adding 5, the length of "b.txt", steps past the first occurrence of the name, which
             // is in the entry's local header ahead of its data; the byte flipped sits 200 bytes
             // further on.
             const qsizetype at = bytes.indexOf("b.txt") + 5 + 200;
             bytes[at] = char(bytes[at] ^ 0x55);
             return bytes;
         }()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        writeFileBytes(archivePath, bytes);
        const QString error = errorOf([&] {
            zip.open(archivePath);
            zip.extractAll();
        });
        // Closed outside the lambda because `open` may have succeeded before `extractAll` threw.
        zip.close();
        EXPECT_NE(error, QStringLiteral("<no error>"));
        // An empty progress list maps to -1, so "never reported" and "stopped before 100" both
        // pass.
        EXPECT_NE(progress.empty() ? -1 : progress.back(), 100);
        progress.clear();
    }
}

// Each bad entry sits between two good ones, so a check done entry by entry while writing would
// already have written first.txt.
TEST_F(ZipTest, EscapingEntriesRefuseTheWholeArchiveBeforeAnythingIsWritten) {
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    writeFileBytes(at(QStringLiteral("keep.txt")), "kept");
    // A folder in the base that already is a link to elsewhere.
    QFile::link(outside, at(QStringLiteral("linked")));

    // An absolute path built from the test's own folder, so writing it would land in `outside`.
    const QByteArray absolute = QFile::encodeName(outside) + "/abs.txt";
    struct Case {
        ZipEntry bad;
        QString shown; // the entry as the message names it, backslashes read as separators
    };
    const Case cases[] = {
        {zipFile(absolute, "x"), QString::fromUtf8(absolute)},
        {zipFile("../x.txt", "x"), QStringLiteral("../x.txt")},
        {zipFile("a/../../x.txt", "x"), QStringLiteral("a/../../x.txt")},
        {zipFile("C:\\x.txt", "x"), QStringLiteral("C:/x.txt")},
        {zipFile("..\\x.txt", "x"), QStringLiteral("../x.txt")},
        {zipFile("\\x.txt", "x"), QStringLiteral("/x.txt")},
        {zipLink("link", QFile::encodeName(outside)), QStringLiteral("link")},
        {zipFile("linked/x.txt", "x"), QStringLiteral("linked/x.txt")},
        // Names Windows would read as another file or a device, refused on every build.
        {zipFile("DORVAN~1.EXE", "x"), QStringLiteral("DORVAN~1.EXE")},
        {zipFile("dorvan.exe.", "x"), QStringLiteral("dorvan.exe.")},
        {zipFile("ZUL_Dorvan.ini:x", "x"), QStringLiteral("ZUL_Dorvan.ini:x")},
        {zipFile("sub\\NUL.txt", "x"), QStringLiteral("sub/NUL.txt")},
        // One file on Windows with first.txt, the entry before it.
        {zipFile("FIRST.txt", "x"), QStringLiteral("FIRST.txt")},
    };
    // Taken over the whole root, so a write into `outside`, the base or beside the archive shows
    // up as a difference.
    const auto before = snapshot(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        writeZip(archivePath, {zipFile("first.txt", "first"), c.bad, zipFile("last.txt", "last")});
        zip.open(archivePath);
        const QString error = errorOf([&] { zip.extractAll(); });
        zip.close();
        EXPECT_TRUE(error.startsWith(QStringLiteral("The archive entry \"%1\" ").arg(c.shown)))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("nothing was extracted.")))
            << error.toStdString();
        // Removing the archive returns the root to what `before` recorded, since the archive did
        // not exist when it was taken.
        QFile::remove(archivePath);
        EXPECT_EQ(snapshot(root.path()), before);
        // Nothing was reported because the refusal comes before any progress.
        EXPECT_TRUE(progress.empty());
    }
}

// The check before the first byte cannot see what changes in the base afterwards: a link
// planted on the way of a later entry must stop that entry, not carry it out of the base, both
// where the kernel resolves the path beneath the base and where the extractor walks it itself.
TEST_F(ZipTest, ALinkPlantedAfterTheCheckCarriesNothingOutOfTheBase) {
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // An existing folder two levels down, so that the walk opens more than one component.
    QDir().mkpath(at(QStringLiteral("deep/er")));
    // Its destructor switches openat2 back on even when an ASSERT ends the test early, so later
    // tests see the default.
    struct Restore {
        ~Restore() { BeneathWriter::useOpenat2ForTesting(true); }
    } restore;
    // The same steps run once with the kernel resolving paths beneath the base and once with the
    // extractor opening each component itself.
    for (const bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "openat2" : "component walk");
        BeneathWriter::useOpenat2ForTesting(openat2);
        writeZip(archivePath, {zipFile("deep/er/first.txt", "first"),
                               zipFile("deep/er/linked/x.txt", "x"), zipFile("last.txt", "last")});
        // `onChecked` runs after the whole archive passed the check and before any byte is
        // written; that is when the link appears. An ASSERT inside the lambda only returns from
        // the lambda.
        zip.onChecked = [&](qint64, qint64) {
            ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("deep/er/linked"))));
        };
        zip.open(archivePath);
        const QString error = errorOf([&] { zip.extractAll(); });
        zip.close();
        // The failing entry is the second one, so first.txt is already written and last.txt never
        // is.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot extract \"deep/er/linked/x.txt\"")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("symbolic link"))) << error.toStdString();
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_EQ(readFileBytes(at(QStringLiteral("deep/er/first.txt"))), QByteArray("first"));
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("last.txt"))));
        // Removing the link and first.txt lets the next pass plant the link again and check
        // first.txt afresh.
        QFile::remove(at(QStringLiteral("deep/er/linked")));
        QFile::remove(at(QStringLiteral("deep/er/first.txt")));
    }
}

TEST_F(ZipTest, ExtractWithoutAnOpenArchiveOrBaseFolderRaises) {
    // No archive is open yet, so extractAll must raise before looking at the base.
    EXPECT_EQ(errorOf([&] { zip.extractAll(); }), QStringLiteral("No archive is open."));
    writeZip(archivePath, {zipFile("a.txt", "a")});
    zip.open(archivePath);
    // The archive stays open; only the base is replaced by a folder that does not exist.
    zip.setBaseDirectory(root.filePath(QStringLiteral("no such folder")));
    EXPECT_TRUE(errorOf([&] { zip.extractAll(); }).contains(QStringLiteral("does not exist")));
}

TEST_F(ZipTest, WhatWillBeWrittenIsToldFirstAndALimitStopsTheWriting) {
    writeZip(archivePath, {zipFolder("data/"), zipFile("data/a.bin", QByteArray(3000, 'a')),
                           zipFile("b.txt", "bb")});
    // A caller that refuses at the count writes nothing at all.
    std::vector<std::pair<qint64, qint64>> told;
    // The callback gets the total bytes of the entries, then their count; throwing from it aborts
    // the extraction.
    zip.onChecked = [&](qint64 bytes, qint64 entries) {
        told.emplace_back(bytes, entries);
        throw DorvanError(QStringLiteral("no room"));
    };
    EXPECT_EQ(errorOf([&] { extract(); }), QStringLiteral("no room"));
    // 3002 is the 3000 bytes of a.bin plus the 2 of b.txt; the folder entry counts among the 3
    // entries but adds no bytes.
    EXPECT_EQ(told, (std::vector<std::pair<qint64, qint64>>{{3002, 3}}));
    EXPECT_TRUE(snapshot(base).isEmpty());

    // A limit below what the archive holds stops the writing past it.
    zip.close();
    zip.onChecked = nullptr;
    // 1000 is below the 3000 bytes of a.bin, the first file, so the limit is passed before b.txt
    // comes up.
    zip.byteLimit = 1000;
    EXPECT_TRUE(errorOf([&] { extract(); }).contains(QStringLiteral("more than the 1000 bytes")));
    EXPECT_FALSE(snapshot(base).contains(QStringLiteral("b.txt")));
}
