/*
 * Checks the plain-file helpers. openPlainFile opens only regular files, and createScratchFile
 * makes a nameless 0600 file without writing through a symlink. readBlocks passes the whole file
 * to a callback whatever the descriptor's offset, fileFacts reports mode and size, and a streamed
 * Sha256 matches fileSha256Hex of the same bytes. Errors are compared as text captured by errorOf.
 */
#include "platform/file_descriptor.h"
#include "platform/file_digest.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PlainFiles : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(PlainFiles, OnlyAPlainFileIsOpenedAndNothingIsWaitedOn) {
    writeFileBytes(path("file"), "bytes");
    ASSERT_TRUE(QFile::link(path("file"), path("link")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A FIFO opened for reading blocks until a writer comes, unless the open refuses to wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // Each case gives an entry name, whether it should open and the error text. A missing file
    // opens nothing yet reports no error, while the link, folder and FIFO are each refused by
    // name.
    const struct {
        const char* name;
        bool opened;
        QString error;
    } cases[] = {
        {"file", true, QStringLiteral("<no error>")},
        {"missing", false, QStringLiteral("<no error>")},
        {"link", false, path("link") + QStringLiteral(" is not a plain file")},
        {"folder", false, path("folder") + QStringLiteral(" is not a plain file")},
        {"fifo", false, path("fifo") + QStringLiteral(" is not a plain file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        // The whole open runs inside errorOf, so an open that waited on the FIFO would hang this
        // loop instead of failing it.
        EXPECT_EQ(errorOf([&] { opened = openPlainFile(path(c.name)).isOpen(); }), c.error);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(PlainFiles, AScratchFileLeavesNoNameAndNeverWritesThroughALink) {
    {
        const FileDescriptor scratch = createScratchFile(path("scratch"));
        ASSERT_TRUE(scratch.isOpen());
        // The name is already gone while the descriptor is still open, and the file's mode is
        // 0600.
        EXPECT_FALSE(QFileInfo::exists(path("scratch")));
        EXPECT_EQ(fileFacts(scratch.get()).mode, 0600);
    }
    writeFileBytes(path("target"), "kept");
    ASSERT_TRUE(QFile::link(path("target"), path("planted")));
    // A symlink planted at the scratch path must make creation fail, and the file it points to
    // keeps its bytes "kept".
    EXPECT_TRUE(errorOf([&] {
                    createScratchFile(path("planted"));
                }).startsWith(QStringLiteral("Cannot write ") + path("planted")));
    EXPECT_EQ(readFileBytes(path("target")), "kept");
}

TEST_F(PlainFiles, BlocksAreTheWholeFileWhateverTheOffset) {
    // 10,007 bytes in blocks of 1000 gives ten full blocks and a last one of 7 bytes, so the short
    // final block is covered.
    const QByteArray bytes = randomBytes(10 * 1000 + 7, 3);
    writeFileBytes(path("file"), bytes);
    const FileDescriptor file = openPlainFile(path("file"));
    // Seeking to 5000 first shows that readBlocks still returns the bytes from the start, and the
    // descriptor's own offset is still 5000 afterwards.
    ASSERT_GT(::lseek(file.get(), 5000, SEEK_SET), 0);
    QByteArray read;
    EXPECT_EQ(readBlocks(file.get(), 1000, [&](QByteArrayView block) { read += block; }), 0);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 5000);
    EXPECT_EQ(fileFacts(file.get()).size, bytes.size());
    // An invalid descriptor gives size -1 from fileFacts and EBADF as the return value of
    // readBlocks, not an exception.
    EXPECT_EQ(fileFacts(-1).size, -1);
    EXPECT_EQ(readBlocks(-1, 1000, [](QByteArrayView) {}), EBADF);
}

TEST(Umask, IsReadWithoutBeingChanged) {
    // The test sets 027, expects currentUmask to report it, and checks that the mask is still 027
    // when the old mask is put back.
    const mode_t before = ::umask(027);
    EXPECT_EQ(currentUmask(), 027);
    EXPECT_EQ(::umask(before), mode_t(027));
}

TEST(Sha256, StreamedInPiecesIsTheDigestOfTheWhole) {
    // FIPS 180-2's "abc".
    Sha256 whole;
    whole.add("abc");
    EXPECT_EQ(whole.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QByteArray bytes = randomBytes(300 * 1000, 9);
    Sha256 pieces;
    // 300,000 bytes in 4099-byte pieces: 73 full pieces (299,227 bytes) and a last one of 773, so
    // the pieces end off any round boundary.
    for (qsizetype at = 0; at < bytes.size(); at += 4099) {
        pieces.add(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4099, bytes.size() - at)));
    }
    QTemporaryDir dir;
    writeFileBytes(dir.filePath(QStringLiteral("f")), bytes);
    const FileDescriptor file = openPlainFile(dir.filePath(QStringLiteral("f")));
    EXPECT_EQ(pieces.hex(), fileSha256Hex(file.get()));
}

} // namespace
