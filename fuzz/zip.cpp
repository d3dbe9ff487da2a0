// The update's ZIP extractor on any archive. Each run extracts into a fresh folder "inside"
// and then looks at everything around it: nothing may land next to it, in its parent, or in the
// working directory, and nothing inside may be a link or a special file.

#include "fuzz/check.h"
#include "platform/error.h"
#include "platform/zip_extractor.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList entries(const QString& path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Only files and folders; extracted folders may lack the owner's rights, which the removal
// needs back.
int inspect(const char* path, const struct stat* st, int type, FTW*) {
    FUZZ_CHECK(type == FTW_F || type == FTW_D || type == FTW_DNR);
    FUZZ_CHECK(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode));
    if (S_ISDIR(st->st_mode)) {
        FUZZ_CHECK(::chmod(path, 0700) == 0);
    }
    return 0;
}

int removeOne(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir root;
    FUZZ_CHECK(root.isValid());
    const QString archive = root.filePath(QStringLiteral("archive.zip"));
    const QString cwd = root.filePath(QStringLiteral("cwd"));
    const QString run = root.filePath(QStringLiteral("run"));
    const QString inside = run + QStringLiteral("/inside");
    static const bool ready = QDir().mkpath(cwd) && ::chdir(QFile::encodeName(cwd)) == 0;
    FUZZ_CHECK(ready);
    FUZZ_CHECK(QDir().mkpath(inside));
    {
        QFile file(archive);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }

    int last = -1;
    try {
        ZipExtractor extractor;
        extractor.setBaseDirectory(inside);
        extractor.onProgress = [&last](int percent) {
            FUZZ_CHECK(percent >= 0 && percent <= 100);
            last = percent;
        };
        extractor.open(archive);
        extractor.extractAll();
        FUZZ_CHECK(last == 100);
    } catch (const DorvanError&) {
    }

    FUZZ_CHECK(entries(root.path()) == (QStringList{QStringLiteral("archive.zip"),
                                                    QStringLiteral("cwd"), QStringLiteral("run")}));
    FUZZ_CHECK(entries(cwd).isEmpty());
    FUZZ_CHECK(entries(run) == QStringList{QStringLiteral("inside")});
    FUZZ_CHECK(::nftw(QFile::encodeName(inside).constData(), inspect, 16, FTW_PHYS) == 0);
    FUZZ_CHECK(::nftw(QFile::encodeName(run).constData(), removeOne, 16, FTW_PHYS | FTW_DEPTH) ==
               0);
    return 0;
}
