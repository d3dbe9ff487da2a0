/*
 * Exercises the file helpers: replaceFileDurably, the entry helpers (entryType, removeEntry,
 * tryRemoveEntry, makeFolder, moveEntry) and PrivateFolder, each in a fresh temporary folder. The
 * durable-replace tests show the write going through a ".new" sibling that is never followed as a
 * link and never left behind. A failed folder sync after the rename is reported as NotSynced,
 * apart from a plain DorvanError. PrivateFolder must be prepared before it counts as the user's
 * own, and it opens or reads only plain files.
 */
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/private_folder.h"
#include "tests/support/files.h"
#include "tests/support/seams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The permission bits of the entry itself.
unsigned modeOf(const QString& path) {
    // lstat reports a link's own bits instead of its target's; 0xffff marks a failed lookup and
    // lies outside every real mode (at most 07777).
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// Returns the DorvanError message the call throws, or "(no error)" so an expected prefix test
// fails visibly; any other exception passes through to gtest.
QString messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DorvanError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Each test gets its own temporary folder; path joins a name onto it.
class DurableFile : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(DurableFile, ReplacesWholeKeepsPermissionsAndLeavesNoTemporaryFile) {
    const QString file = path("state");
    replaceFileDurably(file, "first", Access::OwnerOnly);
    EXPECT_EQ(readFileBytes(file), "first");
    // A new OwnerOnly file gets 0600.
    EXPECT_EQ(modeOf(file), 0600u) << "a new private file is the owner's alone";

    // A temporary file a killed run left is cleared, and the owner's own permissions stay.
    writeFileBytes(file + QStringLiteral(".new"), "half of an older write");
    ::chmod(QFile::encodeName(file).constData(), 0640);
    // A stale ".new" from an earlier run does not stop the write, and the 0640 the owner chose is
    // kept rather than reset to 0600.
    replaceFileDurably(file, "second", Access::OwnerOnly);
    EXPECT_EQ(readFileBytes(file), "second");
    EXPECT_EQ(modeOf(file), 0640u);
    // Hidden and System are included so that a leftover dot file or special entry would also show
    // up in the listing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("state")});
}

TEST_F(DurableFile, NeverWritesThroughALinkAndFailsWithoutLeavingAnything) {
    // A link planted under the temporary name does not carry the write elsewhere.
    const QString elsewhere = path("elsewhere");
    writeFileBytes(elsewhere, "untouched");
    const QString file = path("record");
    ASSERT_TRUE(QFile::link(elsewhere, file + QStringLiteral(".new")));
    // The link planted at file + ".new" is not written through: elsewhere keeps its bytes and the
    // file gets the new content.
    replaceFileDurably(file, "written", Access::OwnerOnly);
    EXPECT_EQ(readFileBytes(elsewhere), "untouched");
    EXPECT_EQ(readFileBytes(file), "written");

    // A link at the file's own name is replaced as an entry, its target kept.
    const QString linked = path("linked");
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    // Here the name itself is a link; afterwards it is a plain file and the link's target is
    // unchanged.
    replaceFileDurably(linked, "own file now", Access::OwnerOnly);
    EXPECT_EQ(entryType(linked), EntryType::File);
    EXPECT_EQ(readFileBytes(elsewhere), "untouched");

    // A folder in the way: the error names the file, and no temporary file stays.
    const QString folder = path("folder");
    makeFolder(folder, Access::OwnerOnly);
    writeFileBytes(folder + QStringLiteral("/inside"), "x");
    // The folder is made non-empty, so it cannot simply be swapped out. The message starts "Cannot
    // write <path>:" and no ".new" remains.
    EXPECT_TRUE(messageOf([&] {
                    replaceFileDurably(folder, "x", Access::Usual);
                }).startsWith(QStringLiteral("Cannot write ") + folder + u':'));
    EXPECT_EQ(entryType(folder + QStringLiteral(".new")), EntryType::None);
    EXPECT_TRUE(messageOf([&] {
                    // A missing parent folder fails with the same "Cannot write" prefix naming the
                    // whole path.
                    replaceFileDurably(path("missing/file"), "x", Access::Usual);
                }).startsWith(QStringLiteral("Cannot write ") + path("missing/file")));
}

// Once the rename is done the new file is what every reader sees: a folder that cannot be
// synced then is no failed write (the old file is gone from view), and is told apart from one.
TEST_F(DurableFile, AFolderThatCannotBeSyncedAfterTheRenameLeavesTheNewFileAndSaysSo) {
    const QString file = path("state");
    replaceFileDurably(file, "old", Access::OwnerOnly);
    {
        // For the lifetime of this object, syncing the folder of the named file fails with EIO.
        ScopedFolderSyncFault fault(file, EIO);
        try {
            replaceFileDurably(file, "new", Access::OwnerOnly);
            ADD_FAILURE() << "the failed sync was not reported";
        } catch (const NotSynced& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Wrote ") + file + u','))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("Cannot sync ") + dir.path()))
                << e.message().toStdString();
        }
        EXPECT_EQ(readFileBytes(file), "new");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("state")});
        // Only the file the fault names: another one in the same folder is written as usual.
        EXPECT_NO_THROW(replaceFileDurably(path("other"), "x", Access::OwnerOnly));
    }
    // A write that never took place stays a plain failure, whatever the folder does.
    ScopedFolderSyncFault fault(path("folder"), EIO);
    makeFolder(path("folder"), Access::OwnerOnly);
    try {
        replaceFileDurably(path("folder"), "x", Access::Usual);
        ADD_FAILURE() << "a folder in the way was replaced";
    } catch (const NotSynced&) {
        ADD_FAILURE() << "a write that failed was reported as written";
    } catch (const DorvanError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write "))) << e.what();
    }
}

TEST_F(DurableFile, EntriesAreThemselvesNotWhatALinkNames) {
    const QString file = path("file");
    writeFileBytes(file, "x");
    const QString link = path("link");
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(entryType(file), EntryType::File);
    // entryType does not follow links: a link is Other even when it names a file.
    EXPECT_EQ(entryType(link), EntryType::Other);
    EXPECT_EQ(entryType(dir.path()), EntryType::Folder);
    EXPECT_EQ(entryType(path("none")), EntryType::None);

    removeEntry(link);
    EXPECT_EQ(readFileBytes(file), "x") << "removing a link leaves its target";
    // Removing what is not there counts as success for both removeEntry and tryRemoveEntry;
    // tryRemoveEntry reports a folder as false instead of throwing.
    EXPECT_NO_THROW(removeEntry(link)) << "nothing there counts as removed";
    EXPECT_TRUE(tryRemoveEntry(link));
    EXPECT_FALSE(tryRemoveEntry(dir.path())) << "a folder is no entry to unlink";

    // makeFolder throws when the folder exists, while makeFolderIfMissing accepts it.
    EXPECT_THROW(makeFolder(dir.path(), Access::OwnerOnly), DorvanError);
    EXPECT_NO_THROW(makeFolderIfMissing(dir.path(), Access::OwnerOnly));
    EXPECT_TRUE(messageOf([&] {
                    moveEntry(path("none"), path("to"));
                }).startsWith(QStringLiteral("Cannot move ") + path("none")));
}

class PrivateFolderTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(PrivateFolderTest, IsMadeOrMadePrivateAndALinkOrFileIsRefused) {
    const PrivateFolder made(path("made"));
    // A PrivateFolder counts as the user's own only after prepare, which creates the folder with
    // mode 0700. path() then ends in '/'.
    EXPECT_FALSE(made.isOwn());
    made.prepare();
    EXPECT_TRUE(made.isOwn());
    EXPECT_EQ(made.path(), path("made") + u'/');
    EXPECT_EQ(modeOf(path("made")), 0700u) << "no one else may enter";

    QDir().mkdir(path("open"));
    ::chmod(QFile::encodeName(path("open")).constData(), 0755);
    // An existing 0755 folder, given with a trailing slash, is narrowed to 0700 by prepare.
    PrivateFolder(path("open") + u'/').prepare();
    EXPECT_EQ(modeOf(path("open")), 0700u);

    ASSERT_TRUE(QFile::link(path("made"), path("link")));
    writeFileBytes(path("file"), "x");
    for (const char* name : {"link", "file"}) {
        const PrivateFolder refused(path(name));
        EXPECT_FALSE(refused.isOwn()) << name;
        // A link to a good folder and a plain file are both refused with the same exact message,
        // and nothing about them is changed.
        EXPECT_EQ(messageOf([&] { refused.prepare(); }),
                  path(name) +
                      QStringLiteral(" is not a folder of this user's; it is left as it is"))
            << name;
    }
    EXPECT_EQ(entryType(path("link")), EntryType::Other) << "the link is left as it is";
}

TEST_F(PrivateFolderTest, FilesAreMadeFreshAndOnlyPlainFilesAreOpenedOrRead) {
    const PrivateFolder folder(dir.path());
    {
        // createFile makes a new 0600 file and hands back an open QFile.
        const std::unique_ptr<QFile> made = folder.createFile(QStringLiteral("archive"));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->write("12345"), 5);
    }
    EXPECT_EQ(modeOf(path("archive")), 0600u);
    EXPECT_TRUE(messageOf([&] {
                    // A second createFile on the same name throws "Cannot write", so an existing
                    // file is never truncated.
                    folder.createFile(QStringLiteral("archive"));
                }).startsWith(QStringLiteral("Cannot write ") + path("archive")))
        << "a file is only ever made where nothing is";

    const std::unique_ptr<QFile> opened = folder.openFile(QStringLiteral("archive"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->readAll(), "12345");
    EXPECT_EQ(folder.readFile(QStringLiteral("archive"), 5).value_or("<none>"), "12345");
    // The size is an inclusive limit: a 5-byte file reads with limit 5 and gives nothing with
    // limit 4.
    EXPECT_FALSE(folder.readFile(QStringLiteral("archive"), 4)) << "too long";

    // A link, a pipe, a folder and nothing at all are no file of the folder's.
    ASSERT_TRUE(QFile::link(path("archive"), path("link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    QDir().mkdir(path("folder"));
    // openFile and readFile give nothing, without throwing, for a link, a pipe, a folder or a
    // missing name.
    for (const char* name : {"link", "pipe", "folder", "none"}) {
        const QString fixed = QString::fromUtf8(name);
        EXPECT_FALSE(folder.openFile(fixed)) << name;
        EXPECT_FALSE(folder.readFile(fixed, 100)) << name;
    }
    // createFile at a link's name throws, and the file the link names keeps its bytes.
    EXPECT_THROW(folder.createFile(QStringLiteral("link")), DorvanError);
    EXPECT_EQ(readFileBytes(path("archive")), "12345");
}

} // namespace
