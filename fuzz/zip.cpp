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
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList entries(const QString& path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Only files and folders below `dir`. Extracted folders may lack the owner's rights, which the
// look inside and the removal need, so each is opened up before it is read.
void inspect(const QString& dir) {
    FUZZ_CHECK(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
    for (const QString& name : entries(dir)) {
        const QString path = dir + QLatin1Char('/') + name;
        struct stat st {};
        FUZZ_CHECK(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        FUZZ_CHECK(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
        if (S_ISDIR(st.st_mode)) {
            inspect(path);
        }
    }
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
    inspect(inside);
    FUZZ_CHECK(QDir(run).removeRecursively());
    return 0;
}
