/*
 * Test helpers for whole files, process status and folder contents. Reads mark an unreadable file
 * with a placeholder or empty text instead of failing, and writes throw. folderSnapshot captures a
 * whole tree as a sorted map, so a test can compare it before and after an action and print it
 * with snapshotLines.
 */
#include "tests/support/files.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "tests/support/child_process.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <stdexcept>
#include <sys/stat.h>

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        // Only the low byte of each 32-bit output is kept; the generator is seeded, so the same
        // seed and size give the same bytes on every run.
        c = char(generator.generate());
    }
    return bytes;
}

QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString readFileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QString communicationLogPath(const QString& exeDir) {
    // The name depends on the date at the time of the call: Log/<yyyy-MM-dd>_SMS.log under exeDir.
    return QDir(exeDir).filePath(QStringLiteral("Log/") +
                                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                 QStringLiteral("_SMS.log"));
}

QString communicationLog(const QString& exeDir) {
    QFile f(communicationLogPath(exeDir));
    return f.open(QIODevice::ReadOnly) ? codepage::decode(f.readAll()) : QString();
}

// Through posix_spawn, not QProcess: see tests/support/child_process.h.
int chattr(const QString& flag, const QString& path) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (program.isEmpty()) {
        return -1;
    }
    try {
        ChildProcess p(program, {flag, path}, {});
        // A run that does not finish within 30 000 ms, or a spawn that throws DorvanError, also
        // gives -1, like a missing chattr.
        return p.waitForFinished(30'000) ? p.exitCode() : -1;
    } catch (const DorvanError&) {
        return -1;
    }
}

qint64 processStatusKb(const char* field, qint64 pid) {
    QFile f(pid == 0 ? QStringLiteral("/proc/self/status")
                     : QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // A line such as 'VmRSS:    1234 kB' leaves '1234 kB' after the prefix and trim, and
            // its first word gives 1234; the colon in the prefix keeps 'Vm' from matching
            // 'VmRSS:'.
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

FolderSnapshot folderSnapshot(const QString& dir,
                              const std::function<bool(const QString& rel)>& leaveOut,
                              bool withModes) {
    FolderSnapshot snapshot;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        // Only the entry itself is dropped: the iterator still descends into a left-out folder, so
        // each entry inside is asked on its own.
        if (leaveOut && leaveOut(rel)) {
            continue;
        }
        struct stat st {};
        // lstat, not stat, so a link is recorded as '<link>' and never followed; an entry removed
        // between listing and lstat becomes '<vanished>'.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            snapshot[rel] = "<vanished>";
            continue;
        }
        const QByteArray what = S_ISREG(st.st_mode)   ? readFileBytes(path)
                                : S_ISLNK(st.st_mode) ? QByteArray("<link>")
                                : S_ISDIR(st.st_mode) ? QByteArray("<dir>")
                                                      : QByteArray("<other>");
        // With modes, a regular file with permissions 0644 has st_mode 0100644 and is recorded as
        // '100644 ' followed by its bytes.
        snapshot[rel] = withModes ? QByteArray::number(st.st_mode, 8) + ' ' + what : what;
    }
    return snapshot;
}

bool launcherLogOrPrivateFolder(const QString& rel) {
    // Any path starting with 'Log' matches, the Log folder and all beneath it; only the
    // '.dorvan-update' entry itself matches, not paths inside it.
    return rel.startsWith(QLatin1String("Log")) || rel == QLatin1String(".dorvan-update");
}

std::string snapshotLines(const FolderSnapshot& snapshot) {
    std::string lines;
    // The map is ordered by path, so snapshots of the same tree give lines in the same order.
    for (const auto& [rel, what] : snapshot) {
        lines += rel.toStdString() + ": " + what.toStdString() + '\n';
    }
    return lines;
}
