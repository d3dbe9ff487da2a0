// The power cut under an update. A kill keeps what the page cache holds, so the kill tests
// cannot see a file whose data never reached the disk; here the launcher's folder lies on a
// fresh ext4 loop image, the update stops at a point with the file system shut down without
// writing its log (as file system test suites model a power cut), and the image is mounted
// again, as the machine would find it. After one more start, the folder must be wholly one
// release and `Ver` must name it. Needs root and loop devices; skipped with the reason
// elsewhere.

#include "platform/durable_file.h"
#include "tests/support/ext4_image.h"
#include "tests/update/install_fixture.h"

namespace {

// One line per entry of tree(): its mode, its size and whether it holds only zeros (what a
// lost write leaves), rather than its bytes.
std::string describe(const FolderSnapshot& snapshot) {
    std::string lines;
    for (const auto& [rel, what] : snapshot) {
        const qsizetype space = what.indexOf(' ');
        const QByteArray bytes = what.mid(space + 1);
        const bool zeros = !bytes.isEmpty() && bytes.count('\0') == bytes.size();
        lines += rel.toStdString() + ": " + what.left(space).toStdString() + ", " +
                 (bytes.startsWith('<') ? bytes.toStdString()
                                        : std::to_string(bytes.size()) + " bytes") +
                 (zeros ? " of zeros" : "") + '\n';
    }
    return lines;
}

class PowerCut : public InstallFixture {
protected:
    // Updates a launcher at 1.0 on a fresh ext4 to 2.0, cutting the power at each point, and
    // checks what the next start leaves.
    void cutAt(const std::vector<const char*>& points);
};

void PowerCut::cutAt(const std::vector<const char*>& points) {
    // What an update that nothing stops leaves.
    QTemporaryDir reference;
    const QString ref = reference.path() + u'/';
    installOld(ref);
    ASSERT_EQ(update(ref, QStringLiteral("none"), 0), 0) << childError().toStdString();
    const FolderSnapshot newTree = tree(ref);
    if (withDelta_) {
        ASSERT_FALSE(log(ref).contains(QStringLiteral("whole archive")))
            << "the delta was not taken: " << log(ref).toStdString();
    }

    for (const char* point : points) {
        QTemporaryDir work;
        const QString mnt = work.filePath(QStringLiteral("mnt"));
        ASSERT_TRUE(QDir().mkpath(mnt));
        Ext4Image image(work.filePath(QStringLiteral("ext4.img")), mnt, 64 * kMiB);
        if (!image.mounted()) {
            GTEST_SKIP() << image.reason().toStdString();
        }
        // Beside the file system's own lost+found.
        const QString dir = mnt + QStringLiteral("/launcher/");
        ASSERT_TRUE(QDir().mkpath(dir));
        installOld(dir);
        syncFileSystem(dir);

        ASSERT_EQ(update(dir, QString::fromLatin1(point), 1, true), -1)
            << point << ": the child was to cut the power there; " << childError().toStdString()
            << "\nFTP server:\n"
            << ftp_->log().toStdString();
        ASSERT_TRUE(image.remount()) << image.reason().toStdString();

        // The start after the cut.
        설치복구(dir, {}, [&dir](const QString& v) { 로컬버젼쓰기(dir, v); });
        // Every cut here comes after the journal: the install is finished at that start.
        const FolderSnapshot after = tree(dir);
        EXPECT_TRUE(after == newTree) << point << ": not the new release\n"
                                      << describe(after) << "the new release:\n"
                                      << describe(newTree) << "update log:\n"
                                      << log(dir).toStdString();
        EXPECT_EQ(로컬버젼읽기(dir), kNew) << point;
        EXPECT_EQ(readFileBytes(dir + QStringLiteral("dorvan")), "the launcher") << point;
    }
}

// The cut after every file is in place, after `Ver` names the new release, and after the update
// ended with the viewer about to start.
TEST_F(PowerCut, TheWholeArchiveIsOnTheDiskBeforeItIsRecorded) {
    cutAt({"placed", "recorded", "done"});
}

// The same by the release's delta: a file patched through a memory map, files written whole,
// and two old files taken away.
TEST_F(PowerCut, TheDeltaIsOnTheDiskBeforeItIsRecorded) {
    publishDelta();
    cutAt({"placed", "recorded", "done"});
}

} // namespace
