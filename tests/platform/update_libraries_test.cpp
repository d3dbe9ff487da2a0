#include "tests/platform/update_test_helpers.h"
#include "tests/support/child_process.h"

#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

namespace {

// The file behind a library of this system, found as the dynamic linker finds it.
QString systemLibraryFile(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        return {};
    }
    return QString::fromLocal8Bit(map->l_name);
}

// What the probe printed for each first use, when started with `libraryDir` (if any) searched
// before the system's library folders.
struct ProbeRun {
    int exitCode = -1;
    QStringList lines;
};

ProbeRun runProbe(const QString& libraryDir) {
    QTemporaryDir out;
    ChildProcess::Options options;
    if (!libraryDir.isEmpty()) {
        options.environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryDir);
    }
    options.stdoutPath = out.filePath(QStringLiteral("out"));
    options.stderrPath = out.filePath(QStringLiteral("err"));
    ChildProcess probe(QStringLiteral(DORVAN_BINARY_DIR "/tests/platform/update_libraries_probe"),
                       {}, options);
    ProbeRun run;
    if (probe.waitForFinished(60'000)) {
        run.exitCode = probe.exitCode();
    }
    run.lines =
        QString::fromUtf8(readFileBytes(options.stdoutPath)).split(u'\n', Qt::SkipEmptyParts);
    if (run.exitCode != 0) {
        ADD_FAILURE() << readFileBytes(options.stderrPath).toStdString();
    }
    return run;
}

} // namespace

// The launcher opens libcurl and libarchive only when an update first needs them. Whatever is
// wrong with them then fails the update with a text that names the cause, and a second try
// fails the same way instead of crashing on something half set up.
TEST(UpdateLibraries, AFirstUseThatCannotLoadItsLibraryFailsWithATextThatSaysWhy) {
    const QString zlib = systemLibraryFile("libz.so.1");
    ASSERT_FALSE(zlib.isEmpty());
    struct Case {
        const char* what;
        QByteArray (*content)(const QString& zlib); // what stands in each library file
        QString ftpCause;
        QString zipCause;
    };
    const Case cases[] = {
        {"not a library at all", [](const QString&) { return QByteArray("no ELF here\n"); },
         QStringLiteral("its library cannot be loaded (<dir>/libcurl.so.4: "),
         QStringLiteral("its library cannot be loaded (<dir>/libarchive.so.13: ")},
        {"a library without the functions", [](const QString& z) { return readFileBytes(z); },
         QStringLiteral("its library lacks curl_global_init ("),
         QStringLiteral("its library lacks archive_error_string (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        writeFileBytes(dir.filePath(QStringLiteral("libcurl.so.4")), c.content(zlib));
        writeFileBytes(dir.filePath(QStringLiteral("libarchive.so.13")), c.content(zlib));
        const ProbeRun run = runProbe(dir.path());
        EXPECT_EQ(run.exitCode, 0) << "every use ended in an error of ours";
        ASSERT_EQ(run.lines.size(), 4) << run.lines.join(u'\n').toStdString();
        for (int round = 0; round < 2; ++round) {
            const QString ftp = run.lines[2 * round];
            const QString zip = run.lines[2 * round + 1];
            EXPECT_TRUE(
                ftp.startsWith(QStringLiteral("ftp: The update download cannot run: ") +
                               QString(c.ftpCause).replace(QStringLiteral("<dir>"), dir.path())))
                << ftp.toStdString();
            EXPECT_TRUE(
                zip.startsWith(QStringLiteral("zip: Unpacking the update cannot run: ") +
                               QString(c.zipCause).replace(QStringLiteral("<dir>"), dir.path())))
                << zip.toStdString();
        }
    }
}

// Without anything in the way, the same first uses find the system's libraries by name alone, so
// a launcher copied to any folder still runs its update: what fails then is the use itself.
TEST(UpdateLibraries, TheSystemsLibrariesLoadOnFirstUse) {
    const ProbeRun run = runProbe(QString());
    ASSERT_EQ(run.lines.size(), 4) << run.lines.join(u'\n').toStdString();
    EXPECT_EQ(run.lines[0], QStringLiteral("ftp: Connection refused"));
    EXPECT_TRUE(run.lines[1].startsWith(QStringLiteral("zip: ")) &&
                run.lines[1].contains(QStringLiteral(" is no ZIP archive: ")))
        << run.lines[1].toStdString();
}
