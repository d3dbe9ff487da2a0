// The update by a release delta against the real FTP server: with the installed release the
// delta expects, only the delta is fetched and the release is built from it and the installed
// files; with anything about the delta or the installed files not as expected, one log line says
// where and why, and the whole archive is installed in the same update.

#include "tests/support/release_delta.h"
#include "tests/update/update_unit_fixture.h"
#include "update/델타목록.h"

#include <QRandomGenerator>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The launcher's folder as lines of path, mode and a digest of the content: a failure reads well
// even for large files.
std::string digest(const QString& dir) {
    std::string lines;
    for (const auto& [path, what] : folderSnapshot(dir, launcherLogOrPrivateFolder, true)) {
        const qsizetype space = what.indexOf(' ');
        lines += path.toStdString() + ": " + what.left(space).toStdString() + ' ' +
                 sha256Hex(what.mid(space + 1)).left(12).toStdString() + '\n';
    }
    return lines;
}

// The lines of a digest() but the one of path.
std::string without(const std::string& lines, const char* path) {
    QStringList kept = QString::fromStdString(lines).split(u'\n');
    kept.removeIf(
        [path](const QString& line) { return line.startsWith(QString::fromUtf8(path) + u':'); });
    return kept.join(u'\n').toStdString();
}

QByteArray noise(qsizetype bytes, quint32 seed) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

class DeltaUpdate : public UpdateUnit {
protected:
    void SetUp() override {
        UpdateUnit::SetUp();
        ASSERT_TRUE(outside_.isValid());
        QByteArray viewer = noise(256 * 1024, 1);
        oldFiles_ = {zipFile("Merovan.EXE", viewer, 0755),
                     zipFile("data/big.dat", noise(64 * 1024, 2)),
                     zipFile("data/keep.txt", "kept as it is"),
                     zipFile("tool.sh", "a tool", 0644),
                     zipFile("lib/gone.so", "dropped by the new release"),
                     zipFile("docs/gone.txt", "dropped too")};
        viewer.replace(1000, 11, "new viewer!");
        newFiles_ = {zipFile("Merovan.EXE", viewer, 0755),
                     zipFile("data/big.dat", noise(64 * 1024, 2)),
                     zipFile("data/keep.txt", "kept as it is"),
                     zipFile("tool.sh", "a tool", 0755),
                     zipFile("fonts/new.ttf", noise(32 * 1024, 3), 0600),
                     zipFile("fonts/copy.ttf", noise(32 * 1024, 3))};
        settings_.버젼쓰기 = [this](const QString& v) {
            writeFileBytes(inExe(QStringLiteral("ZUL_Dorvan.ini")),
                           "[General]\r\nVer=" + v.toUtf8() + "\r\n");
        };
        release(kArchive, newFiles_);
        plan_ = planDelta(oldFiles_, newFiles_, version_, kOld, kArchive);
        // The whole archive installed over the old release: what every fallback must leave,
        // less the files the whole archive does not know went away.
        installOld();
        settings_.설치된버젼.clear();
        ASSERT_EQ(run(kArchive), std::nullopt) << reason_.toStdString();
        wholeTree_ = digest(exeDir_.path());
    }

    // The launcher's folder afresh, with the old release installed and recorded.
    void installOld() {
        QDir(exeDir_.path()).removeRecursively();
        QDir().mkpath(exeDir_.path());
        writeFileBytes(inExe(QStringLiteral("ZUL_Dorvan.ini")), "[General]\r\nVer=1.0\r\n");
        writeFileBytes(inExe(QStringLiteral("dorvan")), "the launcher");
        for (const ZipEntry& e : oldFiles_) {
            writeFileBytes(inExe(QString::fromUtf8(e.name)), e.data);
            ASSERT_EQ(::chmod(QFile::encodeName(inExe(QString::fromUtf8(e.name))).constData(),
                              mode_t(e.perm)),
                      0);
        }
        settings_.설치된버젼 = kOld;
        stages_.clear();
    }

    QString deltaName() const { return 델타이름(kArchive, kOld); }
    // The delta of plan_ on the server, signed for what it is unless told otherwise.
    void publishDelta(const QByteArray& comment = {}) {
        const QString path = ftpDir_.filePath(deltaName());
        writeDelta(path, plan_);
        sign(path, comment.isEmpty() ? 델타주석(version_, kOld, deltaName()).toUtf8() : comment);
    }
    // The files the server was asked to send since `from` in its log, each once.
    QStringList retrieved(qsizetype from) const {
        QStringList names;
        for (const QString& line : ftp_->log().mid(from).split(u'\n')) {
            const qsizetype at = line.indexOf(QLatin1String("RETR "));
            if (at >= 0) {
                names << line.mid(at + 5).section(u' ', 0, 0).section(u'/', -1).trimmed();
            }
        }
        names.removeDuplicates();
        names.sort();
        return names;
    }

    const QString kArchive = QStringLiteral("Merovan_2.zip");
    const QString kOld = QStringLiteral("1.0");
    std::vector<ZipEntry> oldFiles_, newFiles_;
    DeltaPlan plan_;
    std::string wholeTree_;
    QTemporaryDir outside_;
};

TEST_F(DeltaUpdate, OnlyTheDeltaIsFetchedAndTheReleaseIsWhollyInPlace) {
    publishDelta();
    installOld();
    const qsizetype logFrom = ftp_->log().size();
    ASSERT_EQ(run(kArchive), std::nullopt) << reason_.toStdString();

    EXPECT_EQ(retrieved(logFrom),
              (QStringList{deltaName(), deltaName() + QStringLiteral(".minisig")}))
        << ftp_->log().mid(logFrom).toStdString();
    const qint64 deltaSize = QFileInfo(ftpDir_.filePath(deltaName())).size();
    EXPECT_EQ(stages_,
              (QStringList{QStringLiteral("transfer"), QStringLiteral("size %1").arg(deltaSize),
                           QStringLiteral("unpack")}));
    // The whole archive's result, less the files the release dropped.
    EXPECT_EQ(digest(exeDir_.path()), without(without(wholeTree_, "lib/gone.so"), "docs/gone.txt"));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("ZUL_Dorvan.ini"))), "[General]\r\nVer=2.0\r\n");
    EXPECT_TRUE(QDir(inExe(QStringLiteral(".dorvan-update")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("whole archive"))) << log().toStdString();
}

// The version reply names the release; whatever it names, a signature is taken for what it was
// made for only: a delta's never passes as an archive's (whose comment it would match if the
// version could hold " from=1.0"), nor an archive's as a delta's. A version no comment can bind
// is refused before anything is fetched.
TEST_F(DeltaUpdate, ASignatureBindsOneReleaseAndOneKindOfFile) {
    const QString delta = deltaName();
    const struct {
        const char* what;
        QString version;
        QString name;
        std::optional<업데이트단계> stage; // nothing: installed
        bool fetches;
    } cases[] = {
        {"the release as published", QStringLiteral("2.0"), kArchive, std::nullopt, true},
        {"the delta named as the archive of a version that swallows its from=",
         QStringLiteral("2.0 from=1.0"), delta, 업데이트단계::버젼확인, false},
        {"the delta named as the archive of its own version", QStringLiteral("2.0"), delta,
         업데이트단계::서명확인, true},
        {"a version that swallows a file=", QStringLiteral("2.0 file=x"), kArchive,
         업데이트단계::버젼확인, false},
        {"a version with a no-break space", QStringLiteral("2.0\u00a0from=1.0"), delta,
         업데이트단계::버젼확인, false},
        {"a version with a control character", QStringLiteral("2.0\u0001"), kArchive,
         업데이트단계::버젼확인, false},
        {"a version of 129 characters", QString(129, u'2'), kArchive, 업데이트단계::버젼확인,
         false},
    };
    publishDelta();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installOld();
        const std::string before = digest(exeDir_.path());
        const qsizetype logFrom = ftp_->log().size();
        version_ = c.version;
        EXPECT_EQ(run(c.name), c.stage) << reason_.toStdString();
        if (!c.fetches) {
            EXPECT_FALSE(ftp_->log().mid(logFrom).contains(QStringLiteral("RETR")))
                << ftp_->log().mid(logFrom).toStdString();
        }
        if (c.stage) {
            EXPECT_EQ(digest(exeDir_.path()), before);
        } else {
            EXPECT_EQ(retrieved(logFrom), (QStringList{delta, delta + QStringLiteral(".minisig")}));
        }
    }
}

// A server that cannot be reached is tried once, not once for the delta and again for the
// archive.
TEST_F(DeltaUpdate, AServerThatCannotBeReachedIsTriedOnce) {
    publishDelta();
    installOld();
    ftp_->stop();
    EXPECT_EQ(run(kArchive), 업데이트단계::연결);
    EXPECT_FALSE(log().contains(QStringLiteral("whole archive"))) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("failed at connect")), 1) << log().toStdString();
}

// A cancel is the user's answer, not a fault of the delta: no whole archive after it.
TEST_F(DeltaUpdate, ACancelDuringTheDeltaEndsTheUpdate) {
    // The delta's signature trickles, so that the cancel lands while the delta is fetched.
    FtpServerProcess::Options o;
    o.trickle = QStringList{QStringLiteral(".delta.minisig")};
    startFtp(o);
    publishDelta();
    installOld();
    const std::string before = digest(exeDir_.path());
    const qsizetype logFrom = ftp_->log().size();
    EXPECT_EQ(run(kArchive, [this] { return stages_.filter(QStringLiteral("size")).isEmpty(); }),
              업데이트단계::취소);
    EXPECT_FALSE(retrieved(logFrom).contains(kArchive)) << ftp_->log().mid(logFrom).toStdString();
    EXPECT_EQ(digest(exeDir_.path()), before);
    EXPECT_FALSE(log().contains(QStringLiteral("whole archive"))) << log().toStdString();
}

// A link planted in staging/ while the delta builds it carries no file out of it: the build
// refuses the file, and the whole archive goes in instead.
TEST_F(DeltaUpdate, ALinkPlantedInStagingCarriesNothingOut) {
    startFtp({});
    publishDelta();
    installOld();
    const QString staging = inExe(QStringLiteral(".dorvan-update/staging"));
    const FolderSnapshot outsideBefore = folderSnapshot(outside_.path());
    bool planted = false;
    // Planted at the first check that finds staging/ made, before any file is built in it; until
    // then each ask outlasts the unit's interval between asks, so that every check asks.
    const auto plant = [&] {
        if (!planted && QFileInfo(staging).isDir()) {
            planted = QFile::link(outside_.path(), staging + QStringLiteral("/fonts"));
        } else if (!planted) {
            QThread::msleep(60);
        }
        return true;
    };
    ASSERT_EQ(run(kArchive, plant), std::nullopt) << reason_.toStdString();
    EXPECT_TRUE(planted);
    EXPECT_TRUE(log().contains(QStringLiteral("fetches the whole archive: the delta")))
        << log().toStdString();
    EXPECT_TRUE(folderSnapshot(outside_.path()) == outsideBefore)
        << "written outside: "
        << QDir(outside_.path()).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_EQ(digest(exeDir_.path()), wholeTree_);
}

TEST_F(DeltaUpdate, AnyDeltaThatDoesNotCheckFallsBackToTheWholeArchive) {
    const minisign::SecretKey otherKey = minisign::SecretKey::generate();
    struct Case {
        const char* what;
        const char* logged;              // the stage and reason the log line names
        std::function<void()> setUp;     // after the delta is published and the old
                                         // release installed
        const char* leftAlone = nullptr; // a file the case changed that the archive leaves
        bool fetchesDelta = true;        // false: the delta must not even be retrieved
    };
    const auto replaceManifest = [this](const QByteArray& from, const QByteArray& to) {
        plan_.manifestText.replace(from, to);
        publishDelta();
    };
    const auto addWhole = [this](const QByteArray& path) {
        const QByteArray bytes = "evil";
        plan_.manifestText += "file\t" + sha256Hex(bytes) + "\t4\t644\twhole\t" + path + '\n';
        plan_.payloads.push_back(zipFile("data/" + sha256Hex(bytes), bytes));
        publishDelta();
    };
    const Case cases[] = {
        {"no delta on the server", "is not on the server",
         [this] { QFile::remove(ftpDir_.filePath(deltaName())); }},
        {"a signature of other bytes", "failed at signature",
         [this] {
             const QString other = ftpDir_.filePath(QStringLiteral("other"));
             const QString signature = ftpDir_.filePath(deltaName() + QStringLiteral(".minisig"));
             writeFileBytes(other, "other bytes");
             sign(other, 델타주석(version_, kOld, deltaName()).toUtf8());
             QFile::remove(signature);
             QFile::rename(other + QStringLiteral(".minisig"), signature);
         }},
        {"a comment for another version", "failed at signature",
         [this] { publishDelta(델타주석(QStringLiteral("3.0"), kOld, deltaName()).toUtf8()); }},
        {"a comment for another installed version", "failed at signature",
         [this] { publishDelta(델타주석(version_, QStringLiteral("0.9"), deltaName()).toUtf8()); }},
        {"a comment for another name", "failed at signature",
         [this] {
             publishDelta(델타주석(version_, kOld, QStringLiteral("other.delta")).toUtf8());
         }},
        {"the archive's own comment", "failed at signature",
         [this] {
             publishDelta(QStringLiteral("version=%1 file=%2").arg(version_, kArchive).toUtf8());
         }},
        {"another key", "failed at signature",
         [&otherKey, this] {
             const QString path = ftpDir_.filePath(deltaName());
             writeFileBytes(
                 path + QStringLiteral(".minisig"),
                 minisign::signatureFile(minisign::signFile(
                     otherKey, path, 델타주석(version_, kOld, deltaName()).toUtf8(), "test")));
         }},
        {"a kept file that differs",
         "failed at installed files: the installed data/big.dat differs",
         [this] { writeFileBytes(inExe(QStringLiteral("data/big.dat")), noise(64 * 1024, 9)); }},
        {"a patched file that differs",
         "failed at installed files: the installed Merovan.EXE differs",
         [this] { writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), "changed"); }},
        {"a dropped file that differs",
         "failed at installed files: the installed lib/gone.so, which the release drops, differs",
         [this] { writeFileBytes(inExe(QStringLiteral("lib/gone.so")), "changed"); },
         "lib/gone.so"},
        {"a kept file missing", "failed at installed files: the installed data/keep.txt is missing",
         [this] { QFile::remove(inExe(QStringLiteral("data/keep.txt"))); }},
        {"a dropped file that is a link", "failed at installed files: /",
         [this] {
             QFile::remove(inExe(QStringLiteral("lib/gone.so")));
             writeFileBytes(outside_.filePath(QStringLiteral("gone.so")),
                            "dropped by the new release");
             QFile::link(outside_.filePath(QStringLiteral("gone.so")),
                         inExe(QStringLiteral("lib/gone.so")));
         },
         "lib/gone.so"},
        {"a path out of the folder", "failed at manifest",
         [&] { replaceManifest("\tfonts/new.ttf", "\t../fonts/new.ttf"); }},
        {"a path through a symbolic link", "failed at manifest: the manifest names \"link/x.txt\"",
         [&] {
             QFile::link(outside_.path(), inExe(QStringLiteral("link")));
             addWhole("link/x.txt");
         }},
        {"the launcher's settings file",
         "failed at manifest: the manifest names \"ZUL_Dorvan.ini\"",
         [&] { addWhole("ZUL_Dorvan.ini"); }},
        {"the launcher's private folder", "failed at manifest",
         [&] { addWhole(".dorvan-update/journal"); }},
        {"a manifest for another release", "failed at manifest: the manifest is for version",
         [&] { replaceManifest("version\t2.0\n", "version\t3.0\n"); }},
        {"a manifest for another archive", "failed at manifest: the manifest is for the archive",
         [&] { replaceManifest("archive\tMerovan_2.zip\n", "archive\tOther.zip\n"); }},
        {"a payload missing", "failed at manifest: the delta lacks",
         [this] {
             plan_.payloads.pop_back();
             publishDelta();
         }},
        {"an entry the manifest does not name", "failed at manifest: the entry \"evil\"",
         [this] {
             plan_.payloads.push_back(zipFile("evil", "x"));
             publishDelta();
         }},
        {"a whole file that is not what the manifest names", "failed at build",
         [this] {
             for (ZipEntry& e : plan_.payloads) {
                 if (!e.name.endsWith(".zst")) {
                     e.data[0] = char(e.data[0] ^ 1);
                 }
             }
             publishDelta();
         }},
        {"a patch that does not make the file", "failed at build",
         [this] {
             for (ZipEntry& e : plan_.payloads) {
                 if (e.name.endsWith(".zst")) {
                     e.data[e.data.size() / 2] = char(e.data[e.data.size() / 2] ^ 1);
                 }
             }
             publishDelta();
         }},
        {"a delta not smaller than the archive", "is not smaller than the archive",
         [this] {
             FtpServerProcess::Options o;
             o.sizes = QStringList{deltaName() + QStringLiteral("=%1").arg(
                                                     QFileInfo(ftpDir_.filePath(kArchive)).size())};
             startFtp(o);
         }},
        // A server that hides the archive's size and announces an endless delta: the delta is
        // not fetched at all, and the archive is held to the size limit as ever.
        {"a delta announced past the size limit", "failed at size: the server announces",
         [this] {
             FtpServerProcess::Options o;
             o.sizes = QStringList{kArchive + QStringLiteral("=-1"),
                                   deltaName() + QStringLiteral("=1000000000000000")};
             startFtp(o);
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        startFtp({});
        plan_ = planDelta(oldFiles_, newFiles_, version_, kOld, kArchive);
        publishDelta();
        installOld();
        c.setUp();
        const FolderSnapshot outsideBefore = folderSnapshot(outside_.path());
        const qsizetype logFrom = ftp_->log().size();
        ASSERT_EQ(run(kArchive), std::nullopt) << c.what << ": " << reason_.toStdString();

        if (!c.fetchesDelta) {
            EXPECT_FALSE(retrieved(logFrom).contains(deltaName())) << c.what;
        }
        EXPECT_TRUE(retrieved(logFrom).contains(kArchive))
            << c.what << ": " << ftp_->log().mid(logFrom).toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("fetches the whole archive: the delta ") +
                                   deltaName() + u' ' + QLatin1String(c.logged)))
            << c.what << ": " << log().toStdString();
        QFile::remove(inExe(QStringLiteral("link")));
        std::string expected = wholeTree_;
        if (c.leftAlone) {
            QFile::remove(inExe(QString::fromUtf8(c.leftAlone)));
            expected = without(expected, c.leftAlone);
        }
        EXPECT_EQ(digest(exeDir_.path()), expected) << c.what;
        EXPECT_EQ(folderSnapshot(outside_.path()), outsideBefore) << c.what;
    }
}

} // namespace
