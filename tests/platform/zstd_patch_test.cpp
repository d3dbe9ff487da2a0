// The zstd patch: made and applied through the library opened at run time, from mapped files.

#include "platform/error.h"
#include "platform/mapped_file.h"
#include "platform/zstd_patch.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        c = char(generator.generate());
    }
    return bytes;
}

// A file that a test writes through its descriptor and reads back.
struct OutFile {
    QTemporaryFile file;
    OutFile() { EXPECT_TRUE(file.open()); }
    int fd() { return file.handle(); }
    QByteArray bytes() {
        file.seek(0);
        return file.readAll();
    }
};

// An old file of random bytes and a new one with a stretch changed and some bytes added, as a
// new build of a program differs from the last.
struct TwoVersions {
    QByteArray oldBytes = randomBytes(1 << 20, 1);
    QByteArray newBytes = [this] {
        QByteArray changed = oldBytes;
        changed.replace(300000, 4000, randomBytes(4000, 2));
        changed.insert(700000, randomBytes(10000, 3));
        return changed;
    }();
};

TEST(ZstdPatch, RoundTripOnAModifiedFileIsSmallAndExact) {
    const TwoVersions v;
    const QByteArray patch = zstd_patch::make(v.oldBytes, v.newBytes);
    // What changed is 14 KB of random bytes; the rest must cost next to nothing.
    EXPECT_LT(patch.size(), 20000);
    OutFile out;
    zstd_patch::apply(v.oldBytes, patch, out.fd(), v.newBytes.size());
    EXPECT_EQ(out.bytes(), v.newBytes);
}

TEST(ZstdPatch, AppliesFromMappedFilesAndEmptyOnes) {
    const TwoVersions v;
    QTemporaryFile oldFile;
    ASSERT_TRUE(oldFile.open());
    oldFile.write(v.oldBytes);
    oldFile.flush();
    const MappedFile mapped(oldFile.handle(), oldFile.fileName());
    EXPECT_EQ(mapped.bytes(), v.oldBytes);
    OutFile out;
    zstd_patch::apply(mapped.bytes(), zstd_patch::make(mapped.bytes(), v.newBytes), out.fd(),
                      v.newBytes.size());
    EXPECT_EQ(out.bytes(), v.newBytes);

    // From nothing, and to nothing.
    OutFile fromEmpty;
    zstd_patch::apply({}, zstd_patch::make({}, v.newBytes), fromEmpty.fd(), v.newBytes.size());
    EXPECT_EQ(fromEmpty.bytes(), v.newBytes);
    OutFile toEmpty;
    zstd_patch::apply(v.oldBytes, zstd_patch::make(v.oldBytes, {}), toEmpty.fd(), 0);
    EXPECT_EQ(toEmpty.bytes(), QByteArray());
    QTemporaryFile emptyFile;
    ASSERT_TRUE(emptyFile.open());
    EXPECT_TRUE(MappedFile(emptyFile.handle(), emptyFile.fileName()).bytes().isEmpty());
}

TEST(ZstdPatch, RefusesWhatDoesNotMakeTheExpectedFile) {
    const TwoVersions v;
    const QByteArray patch = zstd_patch::make(v.oldBytes, v.newBytes);
    QByteArray flipped = patch;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    QByteArray otherOld = v.oldBytes;
    otherOld[5000] = char(otherOld[5000] ^ 1);
    const struct {
        const char* name;
        QByteArray oldBytes;
        QByteArray patch;
        qint64 newSize;
    } cases[] = {
        {"corrupt patch", v.oldBytes, flipped, v.newBytes.size()},
        {"cut short", v.oldBytes, patch.first(patch.size() - 10), v.newBytes.size()},
        {"two frames", v.oldBytes, patch + patch, v.newBytes.size()},
        {"not zstd at all", v.oldBytes, "PK\3\4 not a frame", v.newBytes.size()},
        {"empty patch", v.oldBytes, {}, v.newBytes.size()},
        {"size smaller than made", v.oldBytes, patch, v.newBytes.size() - 1},
        {"size larger than made", v.oldBytes, patch, v.newBytes.size() + 1},
        {"wrong reference", otherOld, patch, v.newBytes.size()},
        {"no reference", {}, patch, v.newBytes.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutFile out;
        EXPECT_THROW(zstd_patch::apply(c.oldBytes, c.patch, out.fd(), c.newSize), DorvanError);
        // Never more than the expected size, whatever the patch says.
        EXPECT_LE(out.bytes().size(), c.newSize);
    }
}

TEST(ZstdPatch, WindowCoversBothFilesWithinZstdsBounds) {
    const struct {
        qint64 oldSize, newSize;
        int log;
    } cases[] = {
        {0, 0, 10},
        {1000, 10, 11},
        {1 << 20, 1 << 20, 21},
        {1 << 20, (1 << 20) + 1, 22},
        {100LL << 20, 5, 28},
        {1LL << 40, 1, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zstd_patch::windowLog(c.oldSize, c.newSize), c.log)
            << c.oldSize << " " << c.newSize;
    }
}

} // namespace
