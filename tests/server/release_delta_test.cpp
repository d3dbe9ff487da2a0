// dorvan-admin's release delta, run as the operator runs publish: what it writes is unpacked and
// applied here the way the format says a launcher does, so a delta that would not rebuild the new
// release fails here.

#include "fresh_store.h"
#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/minisign.h"
#include "platform/zip_extractor.h"
#include "platform/zstd_patch.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/memberd.h"
#include "tests/support/zip_writer.h"
#include "update/델타목록.h"
#include "update/업데이트작업.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

// Hex digests let this compare directly with the manifest's sha256 and 옛sha256 fields.
// QByteArray::toHex yields lowercase.
QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A release's files: path -> content and mode.
struct Content {
    QByteArray bytes;
    // 0644 is octal, so every file not given a mode here is written as rw-r--r--. Only the viewer
    // below is given 0755.
    int mode = 0644;
};
using Release = std::map<QString, Content>;

// The first release: an executable, a large library, a text, and a file that later goes.
Release firstRelease() {
    // Each call builds a new map, so one case can change its copy without changing the next case's
    // starting point. readme.txt is 50 copies of an 8-byte line, 400 bytes in all.
    return {
        {QStringLiteral("Merovan.EXE"), {randomBytes(60'000, 1), 0755}}, // the viewer: installable
        {QStringLiteral("lib/뷰어.so"), {randomBytes(400'000, 2)}},
        {QStringLiteral("readme.txt"), {QByteArray("read me\n").repeated(50)}},
        {QStringLiteral("old/notes.txt"), {"notes"}},
    };
}

void writeRelease(const QString& path, const Release& release) {
    // The map iterates in path order, so the zip's entries come out in that order too.
    std::vector<ZipEntry> entries;
    for (const auto& [name, content] : release) {
        entries.push_back(zipFile(name.toUtf8(), content.bytes, content.mode));
    }
    writeZip(path, entries, true);
}

// A delta taken apart: its manifest, and the payloads by entry name.
struct Unpacked {
    델타목록 manifest;
    // Keys keep the "data/" prefix so that rebuild can look payloads up by 델타자료이름(f).
    std::map<QString, QByteArray> data;
};

Unpacked unpack(const QString& delta) {
    // The directory is removed when `dir` goes out of scope, so the manifest and payloads are read
    // into memory before returning.
    QTemporaryDir dir;
    ZipExtractor extractor;
    extractor.setBaseDirectory(dir.path());
    extractor.open(delta);
    extractor.extractAll();
    Unpacked u;
    u.manifest = 델타목록읽기(readFileBytes(dir.filePath(QStringLiteral("manifest"))));
    // entryList with QDir::Files is not recursive, so only files lying directly in data/ count as
    // payloads.
    for (const QString& name : QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files)) {
        u.data[QStringLiteral("data/") + name] =
            readFileBytes(dir.filePath(QStringLiteral("data/") + name));
    }
    return u;
}

// What a launcher with `installed` builds from the delta: every row's content, checked against
// the manifest's hash and size. Throws DorvanError on any mismatch.
Release rebuild(const Unpacked& u, const Release& installed) {
    Release built;
    // Rows are rebuilt one at a time. A path missing from `installed` or `u.data` makes
    // std::map::at throw std::out_of_range rather than DorvanError.
    for (const 델타파일& f : u.manifest.파일들) {
        QByteArray bytes;
        switch (f.출처) {
        // An unchanged row takes the installed file at the same path. A file with the same bytes
        // under a new path therefore cannot use this source.
        case 델타파일::같음:
            bytes = installed.at(f.경로).bytes;
            break;
        case 델타파일::통째:
            bytes = u.data.at(델타자료이름(f));
            break;
        case 델타파일::패치: {
            // The old file's hash is checked before applying, so a patch is never run against a
            // base other than the one it was made from.
            const QByteArray old = installed.at(f.경로).bytes;
            if (sha(old) != f.옛sha256) {
                throw DorvanError(QStringLiteral("patch for another file"));
            }
            QTemporaryFile out;
            out.open();
            // The patch output goes to the temporary file's descriptor and is bounded by the row's
            // size.
            zstd_patch::apply(old, u.data.at(델타자료이름(f)), out.handle(), f.크기);
            // Rewinding first means readAll starts at the file's beginning, whatever position the
            // writes left.
            out.seek(0);
            bytes = out.readAll();
            break;
        }
        }
        // Every row is checked by hash and size whatever its source. A 같음 row fails too if the
        // installed copy differs from the new release.
        if (sha(bytes) != f.sha256 || bytes.size() != f.크기) {
            throw DorvanError(QStringLiteral("%1 does not match its row").arg(f.경로));
        }
        // The mode comes from the row, not from the installed file. This is how a mode-only change
        // reaches the rebuilt release.
        built[f.경로] = {bytes, f.모드};
    }
    return built;
}

class ReleaseDelta : public ::testing::Test {
protected:
    // A failing ASSERT here ends the test before its body runs. The key pair comes from the admin
    // tool itself, so signatures are checked with the key publish used.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        pub_ = dir_.filePath(QStringLiteral("release.pub"));
        sec_ = dir_.filePath(QStringLiteral("release.key"));
        ftp_ = dir_.filePath(QStringLiteral("ftp"));
        ASSERT_TRUE(QDir().mkpath(ftp_));
        // Every test gets its own member database, so a release published in one test is never the
        // current one in another.
        db_ = freshStore();
        const AdminResult r =
            runAdmin({QStringLiteral("key"), QStringLiteral("generate"), pub_, sec_});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        key_ = minisign::readPublicKeyFile(pub_);
    }

    // Writes the release as <name> in the test's folder and publishes it.
    AdminResult publish(const Release& release, const QString& name, const QString& version,
                        const QStringList& more = {}) {
        // The archive is written outside ftp_. Publish is what places the release into the FTP
        // folder, where the later checks look for it.
        const QString archive = dir_.filePath(name);
        writeRelease(archive, release);
        return runAdmin(QStringList{QStringLiteral("--db"), db_, QStringLiteral("release"),
                                    QStringLiteral("publish"), archive, QStringLiteral("--version"),
                                    version, QStringLiteral("--key"), sec_,
                                    QStringLiteral("--ftp-dir"), ftp_} +
                        more);
    }

    QString ftp(const QString& name) const { return QDir(ftp_).filePath(name); }
    QStringList deltas() const {
        // The pattern matches both the .delta files and their .delta.minisig signatures, listed in
        // name order.
        return QDir(ftp_).entryList({QStringLiteral("*.delta*")}, QDir::Files, QDir::Name);
    }
    // The delta's trusted comment, checked with the public key.
    QByteArray comment(const QString& delta) const {
        // verifyFile returns the signature's trusted comment, which the tests compare against the
        // expected version/from/file line.
        return minisign::verifyFile(
            key_, delta, minisign::readSignatureFile(delta + QStringLiteral(".minisig")));
    }

    QTemporaryDir dir_;
    QString pub_, sec_, ftp_, db_;
    minisign::PublicKey key_;
};

// One change at a time to the first release, and what the delta must then say of each file.
TEST_F(ReleaseDelta, CarriesWhatChangedAndRebuildsTheNewRelease) {
    using Kind = enum 델타파일::출처;
    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        std::map<QString, Kind> rows; // every file row: path -> source
        QStringList gone;
        // Count of files under data/ in the delta. A 같음 row carries no payload.
        qsizetype payloads; // data entries
    };
    const QString viewer = QStringLiteral("Merovan.EXE"), lib = QStringLiteral("lib/뷰어.so"),
                  readme = QStringLiteral("readme.txt"), notes = QStringLiteral("old/notes.txt");
    // A 100-byte edit inside the 400,000-byte library should become a patch, while a full
    // replacement is carried whole. The copy of readme under a new path is carried whole, because
    // 같음 only reads the same path. A mode change needs no payload at all.
    const Case cases[] = {
        {"a few bytes of the library changed",
         [&](Release& r) { r[lib].bytes.replace(200'000, 100, randomBytes(100, 9)); },
         {{viewer, 델타파일::같음},
          {lib, 델타파일::패치},
          {readme, 델타파일::같음},
          {notes, 델타파일::같음}},
         {},
         1},
        {"the library replaced by other bytes",
         [&](Release& r) { r[lib].bytes = randomBytes(400'000, 10); },
         {{viewer, 델타파일::같음},
          {lib, 델타파일::통째},
          {readme, 델타파일::같음},
          {notes, 델타파일::같음}},
         {},
         1},
        {"a file added, one removed",
         [&](Release& r) {
             r.erase(notes);
             r[QStringLiteral("plugins/new.dll")] = {"plugin"};
             r[QStringLiteral("readme 2.txt")] = {r[readme].bytes}; // same bytes, new path
         },
         {{viewer, 델타파일::같음},
          {lib, 델타파일::같음},
          {readme, 델타파일::같음},
          {QStringLiteral("plugins/new.dll"), 델타파일::통째},
          {QStringLiteral("readme 2.txt"), 델타파일::통째}},
         {notes},
         2},
        {"a mode changed",
         [&](Release& r) { r[viewer].mode = 0700; },
         {{viewer, 델타파일::같음},
          {lib, 델타파일::같음},
          {readme, 델타파일::같음},
          {notes, 델타파일::같음}},
         {},
         0},
    };
    // Each round publishes a fresh pair of versions. Round 0 publishes 1.10.0 then 1.11.0, and
    // round 3 publishes 1.16.0 then 1.17.0. The first release is therefore the current one
    // whenever the changed release goes out, and version numbers never repeat across rounds.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the first release as the current one.
        const QString oldVersion = QStringLiteral("1.%1.0").arg(10 + 2 * round);
        const QString newVersion = QStringLiteral("1.%1.0").arg(11 + 2 * round);
        ++round;
        const Release before = firstRelease();
        const QString oldName = QStringLiteral("viewer-%1.zip").arg(oldVersion);
        ASSERT_EQ(publish(before, oldName, oldVersion).exitCode, 0);
        Release after = before;
        c.change(after);
        const QString name = QStringLiteral("viewer-%1.zip").arg(newVersion);
        const AdminResult r = publish(after, name, newVersion);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

        const QString deltaName =
            name + QStringLiteral(".from-") + oldVersion + QStringLiteral(".delta");
        const QString delta = ftp(deltaName);
        ASSERT_TRUE(QFile::exists(delta)) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("published ") + delta))
            << r.output.toStdString();
        EXPECT_EQ(comment(delta), QStringLiteral("version=%1 from=%2 file=%3")
                                      .arg(newVersion, oldVersion, deltaName)
                                      .toUtf8());
        // A delta only earns its place if it is smaller than the full archive it stands in for.
        EXPECT_LT(QFileInfo(delta).size(), QFileInfo(ftp(name)).size());

        const Unpacked u = unpack(delta);
        EXPECT_EQ(u.manifest.버젼, newVersion);
        EXPECT_EQ(u.manifest.옛버젼, oldVersion);
        EXPECT_EQ(u.manifest.압축파일명, name);
        std::map<QString, Kind> rows;
        for (const 델타파일& f : u.manifest.파일들) {
            rows[f.경로] = f.출처;
        }
        EXPECT_EQ(rows, c.rows);
        QStringList gone;
        for (const 델타지움& g : u.manifest.지운것들) {
            gone << g.경로;
            // Each removed row records the hash of the file it removes, taken from the release
            // being left.
            EXPECT_EQ(g.옛sha256, sha(before.at(g.경로).bytes));
        }
        EXPECT_EQ(gone, c.gone);
        EXPECT_EQ(qsizetype(u.data.size()), c.payloads);

        Release rebuilt;
        ASSERT_NO_THROW(rebuilt = rebuild(u, before));
        // Comparing sizes catches extra rebuilt files. The loop then checks the bytes and mode of
        // every file in the new release.
        ASSERT_EQ(rebuilt.size(), after.size());
        for (const auto& [path, content] : after) {
            EXPECT_EQ(rebuilt[path].bytes, content.bytes) << path.toStdString();
            EXPECT_EQ(rebuilt[path].mode, content.mode) << path.toStdString();
        }
    }
}

// When there is no delta, publish says why and publishes the release as ever.
TEST_F(ReleaseDelta, NoDeltaWhenItCannotBeMadeOrWouldNotHelp) {
    struct Case {
        const char* name;
        std::function<AdminResult()> run;
        const char* why;
    };
    const Release first = firstRelease();
    // `changed` differs from the first release by four bytes appended to readme.txt. `allNew`
    // keeps every size and mode but gets new random bytes, so no file matches.
    Release changed = first;
    changed[QStringLiteral("readme.txt")].bytes += "more";
    Release allNew;
    for (const auto& [path, content] : first) {
        allNew[path] = {randomBytes(content.bytes.size(), 77), content.mode};
    }
    // The cases run in order and build on one another. Each publish becomes the current release,
    // or is tampered with, for the case that follows. For example, v-1.3.zip is corrupted before
    // 1.4 is published, and v-1.4.zip is then swapped for 1.1's archive and signature before 1.5.
    const Case cases[] = {
        {"no previous release",
         [&] { return publish(first, QStringLiteral("v-1.1.zip"), QStringLiteral("1.1")); },
         "no current release"},
        {"every file changed",
         [&] { return publish(allNew, QStringLiteral("v-1.2.zip"), QStringLiteral("1.2")); },
         "not be smaller than the archive"},
        {"--no-delta",
         [&] {
             return publish(changed, QStringLiteral("v-1.3.zip"), QStringLiteral("1.3"),
                            {QStringLiteral("--no-delta")});
         },
         "--no-delta given"},
        {"the current release's signature is bad",
         [&] {
             // Appending a byte makes the current archive fail its signature check, so no delta
             // can be taken from it.
             writeFileBytes(ftp(QStringLiteral("v-1.3.zip")),
                            readFileBytes(ftp(QStringLiteral("v-1.3.zip"))) + "x");
             return publish(first, QStringLiteral("v-1.4.zip"), QStringLiteral("1.4"));
         },
         "does not check with this key"},
        {"the current release's signature is another version's",
         [&] {
             // The archive and signature are both 1.1's, so the signature checks with the key, but
             // its trusted comment names another version.
             QFile::copy(ftp(QStringLiteral("v-1.1.zip.minisig")),
                         ftp(QStringLiteral("v-1.4.zip.minisig.old")));
             QFile::remove(ftp(QStringLiteral("v-1.4.zip")));
             QFile::copy(ftp(QStringLiteral("v-1.1.zip")), ftp(QStringLiteral("v-1.4.zip")));
             QFile::remove(ftp(QStringLiteral("v-1.4.zip.minisig")));
             QFile::rename(ftp(QStringLiteral("v-1.4.zip.minisig.old")),
                           ftp(QStringLiteral("v-1.4.zip.minisig")));
             return publish(changed, QStringLiteral("v-1.5.zip"), QStringLiteral("1.5"));
         },
         "signed for"},
        {"the current release's archive is gone",
         [&] {
             // With the archive gone, the current release cannot be checked with the key, and
             // publish falls back to a full release.
             QFile::remove(ftp(QStringLiteral("v-1.5.zip")));
             return publish(first, QStringLiteral("v-1.6.zip"), QStringLiteral("1.6"));
         },
         "does not check with this key"},
        {"the same version again",
         [&] { return publish(changed, QStringLiteral("v-1.6.zip"), QStringLiteral("1.6")); },
         "is this version"},
        {"the previous archive holds an entry the launcher refuses",
         [&] {
             const QString old = dir_.filePath(QStringLiteral("linked.zip"));
             // The previous archive holds a symbolic link to /etc, which a launcher would refuse
             // to unpack.
             writeZip(old, {zipFile("Viewer", "x"), zipLink("lib", "/etc")});
             return publish(changed, QStringLiteral("v-1.7.zip"), QStringLiteral("1.7"),
                            {QStringLiteral("--previous"), old,
                             QStringLiteral("--previous-version"), QStringLiteral("1.6")});
         },
         "the previous archive is one launchers refuse"},
        {"a previous version that cannot name a delta",
         [&] {
             // A previous version containing a space cannot be written into a delta's file name.
             return publish(changed, QStringLiteral("v-1.8.zip"), QStringLiteral("1.8"),
                            {QStringLiteral("--previous"),
                             dir_.filePath(QStringLiteral("v-1.6.zip")),
                             QStringLiteral("--previous-version"), QStringLiteral("1 6")});
         },
         "cannot name a delta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdminResult r = c.run();
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("no delta: ")) &&
                    r.output.contains(QLatin1String(c.why)))
            << r.output.toStdString();
        // No .delta or .delta.minisig file may appear in any case.
        EXPECT_EQ(deltas(), QStringList()) << c.name;
        // Hidden files are listed too, so a leftover dot-file from a publish that gave up on its
        // delta shows up here.
        EXPECT_EQ(QDir(ftp_).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                  QStringList())
            << "a temporary file left behind";
    }
}

// An archive that every launcher would refuse at its unpack is not published: not with a delta,
// not without one, and nothing of it reaches the update server's folder.
TEST_F(ReleaseDelta, PublishRefusesAnArchiveLaunchersRefuse) {
    const Release first = firstRelease();
    // Version 1.0 is published first, and the folder listing is taken after it. Every refused
    // publish below must leave exactly this listing.
    ASSERT_EQ(publish(first, QStringLiteral("v-1.0.zip"), QStringLiteral("1.0")).exitCode, 0);
    const QStringList before =
        QDir(ftp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The viewer entry is in every case, so the second entry is the only thing the refusal can be
    // about.
    const ZipEntry viewer = zipFile("Merovan.EXE", "viewer", 0755);
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* why;
    } cases[] = {
        {"the settings file",
         {viewer, zipFile("ZUL_Dorvan.ini", "[Update]\nPublicKey=x\n")},
         "the launcher's own ZUL_Dorvan.ini"},
        {"the log folder in another case",
         {viewer, zipFile("log/x.txt", "x")},
         "the launcher's own Log"},
        {"the launcher's executable",
         {viewer, zipFile("DORVAN", "x", 0755)},
         "the launcher's own dorvan"},
        {"the private update folder",
         {viewer, zipFile(".dorvan-update/journal", "x")},
         "the launcher's own .dorvan-update"},
        {"a link", {viewer, zipLink("lib", "/etc")}, "cannot be unpacked as a launcher would"},
        {"a path out of the folder",
         {viewer, zipFile("../x", "x")},
         "cannot be unpacked as a launcher would"},
    };
    for (const auto& c : cases) {
        // Every archive is tried both with and without --no-delta, since the refusal must not
        // depend on whether a delta is attempted.
        for (const bool delta : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (delta ? ", with a delta" : ", --no-delta"));
            // Each run overwrites the same archive path with the case's entries.
            const QString archive = dir_.filePath(QStringLiteral("v-1.1.zip"));
            writeZip(archive, c.entries);
            QStringList args{QStringLiteral("--db"),
                             db_,
                             QStringLiteral("release"),
                             QStringLiteral("publish"),
                             archive,
                             QStringLiteral("--version"),
                             QStringLiteral("1.1"),
                             QStringLiteral("--key"),
                             sec_,
                             QStringLiteral("--ftp-dir"),
                             ftp_};
            if (!delta) {
                args << QStringLiteral("--no-delta");
            }
            const AdminResult r = runAdmin(args);
            EXPECT_EQ(r.exitCode, 2) << r.output.toStdString() << r.errors.toStdString();
            EXPECT_TRUE(r.errors.contains(QLatin1String(c.why))) << r.errors.toStdString();
            EXPECT_EQ(QDir(ftp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      before);
            // The database's current release is still 1.0, so nothing of the refused publish was
            // recorded.
            EXPECT_EQ(runAdmin({QStringLiteral("--db"), db_, QStringLiteral("release"),
                                QStringLiteral("show")})
                          .output,
                      QStringLiteral("version: 1.0\nfile: v-1.0.zip\n"));
        }
    }
}

// A fixed build published again under the same version: a launcher one release behind must
// end with the fixed bytes, whatever the publish of the broken build left in the folder.
TEST_F(ReleaseDelta, ARepublishedVersionReachesALauncherOneReleaseBehind) {
    const Release first = firstRelease();
    Release broken = first;
    // Both edits start at offset 100, 6 bytes replaced by "broken" and 5 by "fixed", so the two
    // builds have the same size but different bytes.
    broken[QStringLiteral("Merovan.EXE")].bytes.replace(100, 6, "broken");
    Release fixed = first;
    fixed[QStringLiteral("Merovan.EXE")].bytes.replace(100, 5, "fixed");
    const QString name = QStringLiteral("viewer-2.0.zip");
    ASSERT_EQ(publish(first, QStringLiteral("viewer-1.0.zip"), QStringLiteral("1.0")).exitCode, 0);
    const AdminResult second = publish(broken, name, QStringLiteral("2.0"));
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    // Publishing the broken build as 2.0 produced a delta from 1.0.
    ASSERT_EQ(deltas(), (QStringList{name + QStringLiteral(".from-1.0.delta"),
                                     name + QStringLiteral(".from-1.0.delta.minisig")}));
    const AdminResult again = publish(fixed, name, QStringLiteral("2.0"));
    ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
    // Republishing 2.0 removes the old delta, since it was made from the broken bytes and would
    // rebuild them.
    EXPECT_TRUE(again.output.contains(QStringLiteral("removed ") +
                                      ftp(name + QStringLiteral(".from-1.0.delta"))))
        << again.output.toStdString();
    EXPECT_EQ(deltas(), QStringList());

    // A launcher that has 1.0 installed and recorded updates from the FTP folder.
    QTemporaryDir exe;
    ASSERT_TRUE(exe.isValid());
    // A 1.0 install is set up on disk with owner read, write and execute permissions, as a
    // launcher one release behind would have it.
    for (const auto& [path, content] : first) {
        const QString file = QDir(exe.path()).filePath(path);
        QDir().mkpath(QFileInfo(file).path());
        writeFileBytes(file, content.bytes);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    FtpServerProcess::Options options;
    options.dir = ftp_;
    FtpServerProcess server(options);
    업데이트설정 settings;
    // The trailing slash is kept on the install path.
    settings.실행경로 = exe.path() + u'/';
    settings.호스트 = QStringLiteral("127.0.0.1");
    settings.포트 = server.port();
    settings.사용자 = options.user;
    settings.암호 = options.password;
    settings.공개키 = QString::fromLatin1(minisign::publicKeyLine(key_));
    settings.설치된버젼 = QStringLiteral("1.0");
    QString recorded;
    // The version the update records is captured here, so the test can check it reached 2.0.
    settings.버젼쓰기 = [&](const QString& v) { recorded = v; };
    FtpClient client;
    ZipExtractor extractor;
    업데이트작업 update(settings, client, extractor);
    // A failed update becomes a test failure that shows the update's message alongside the FTP
    // server's log.
    try {
        update.실행(name, QStringLiteral("2.0"));
    } catch (const 업데이트실패& e) {
        FAIL() << e.message().toStdString() << "\n" << server.log().toStdString();
    }
    EXPECT_EQ(recorded, QStringLiteral("2.0"));
    // The launcher's own log and private folder are left out of the snapshot, so only release
    // files are compared.
    const FolderSnapshot installed = folderSnapshot(exe.path(), launcherLogOrPrivateFolder);
    for (const auto& [path, content] : fixed) {
        const auto file = installed.find(path);
        EXPECT_TRUE(file != installed.end() && file->second == content.bytes) << path.toStdString();
    }
}

// An explicit previous release, not the current one, and what that takes.
TEST_F(ReleaseDelta, PreviousGivenExplicitly) {
    const Release first = firstRelease();
    // The previous archive is written only into the test folder and is never published, so the
    // delta has to come from --previous.
    const QString old = dir_.filePath(QStringLiteral("old.zip"));
    writeRelease(old, first);
    Release changed = first;
    changed[QStringLiteral("Merovan.EXE")].bytes.replace(100, 10, "0123456789");
    const AdminResult r = publish(changed, QStringLiteral("v-2.0.zip"), QStringLiteral("2.0"),
                                  {QStringLiteral("--previous"), old,
                                   QStringLiteral("--previous-version"), QStringLiteral("1.9")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QString delta = ftp(QStringLiteral("v-2.0.zip.from-1.9.delta"));
    // The delta's name and trusted comment take their "from" part from --previous-version.
    EXPECT_EQ(comment(delta), "version=2.0 from=1.9 file=v-2.0.zip.from-1.9.delta");
    EXPECT_EQ(rebuild(unpack(delta), first).at(QStringLiteral("Merovan.EXE")).bytes,
              changed.at(QStringLiteral("Merovan.EXE")).bytes);

    // Either option on its own is a usage error, and so is the pair given together with
    // --no-delta. Each of these exits with code 2.
    const struct {
        QStringList args;
        const char* why;
    } usage[] = {
        {{QStringLiteral("--previous"), old}, "go together"},
        {{QStringLiteral("--previous-version"), QStringLiteral("1.9")}, "go together"},
        {{QStringLiteral("--previous"), old, QStringLiteral("--previous-version"),
          QStringLiteral("1.9"), QStringLiteral("--no-delta")},
         "exclude each other"},
    };
    for (const auto& u : usage) {
        const AdminResult bad =
            publish(changed, QStringLiteral("v-2.1.zip"), QStringLiteral("2.1"), u.args);
        EXPECT_EQ(bad.exitCode, 2) << u.why;
        EXPECT_TRUE(bad.errors.contains(QLatin1String(u.why))) << bad.errors.toStdString();
    }
    // None of the rejected publishes placed its archive in the FTP folder.
    EXPECT_FALSE(QFile::exists(ftp(QStringLiteral("v-2.1.zip"))));
}

// A publish that fails after the delta went in takes it back out, and the release stays.
TEST_F(ReleaseDelta, AFailedPublishLeavesNoDelta) {
    const Release first = firstRelease();
    // The listing taken after 1.0 is the one the failed publish must restore.
    ASSERT_EQ(publish(first, QStringLiteral("v-1.0.zip"), QStringLiteral("1.0")).exitCode, 0);
    const QStringList before =
        QDir(ftp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The archive's signature cannot go in: its name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(ftp(QStringLiteral("v-1.1.zip.minisig/inside"))));
    Release changed = first;
    changed[QStringLiteral("readme.txt")].bytes += "more";
    const AdminResult r = publish(changed, QStringLiteral("v-1.1.zip"), QStringLiteral("1.1"));
    EXPECT_EQ(r.exitCode, 1);
    // The only new entry is that folder. Neither v-1.1.zip nor any delta of it remains.
    EXPECT_EQ(QDir(ftp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              before + QStringList{QStringLiteral("v-1.1.zip.minisig")});
    // The database still names 1.0 as the current release after the failure.
    EXPECT_EQ(
        runAdmin({QStringLiteral("--db"), db_, QStringLiteral("release"), QStringLiteral("show")})
            .output,
        QStringLiteral("version: 1.0\nfile: v-1.0.zip\n"));
}

} // namespace
