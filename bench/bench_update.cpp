// The update download end to end, as the login window runs it (fetch, signature check, unpack,
// progress repaints on an offscreen window), against curl fetching the same archive from the
// same FTP server followed by bsdtar unpacking it, alternately in one run. Then an update whose
// transfer a server cuts at half the archive, continued by the next update: the bytes the
// server sent for both against the archive's size, and the time of the continuing update
// against the whole update's in the same round. The memory the update holds above the idle
// window is held against the same for an archive three times as large: it must not grow with the
// archive.
// Then the release delta: a viewer of that size with one 1 MB file changed, updated by its
// delta (the bytes the server sent against the changed bytes, and the time against the whole
// update), and a release where every file changed, whose delta is not smaller than the archive
// (the launcher takes the whole archive: the time against the whole update without a delta).
// Usage: bench_update [--files N] [--file-kib K] [--runs R] [--link MB_PER_S]
//   (default 1000 files of 100 KiB; --link: the cut and continued updates, and the whole update
//   they are held against, run on a link of that many MB a second instead of bare loopback,
//   where the transfer is a small part of an update and resuming it can save little; the delta
//   rows run on that link too, on 20 MB/s without one)

#include "platform/minisign.h"
#include "platform/profile_file.h"
#include "report_row.h"
#include "shell/로그인_데이타모듈.h"
#include "shell/설정파일.h"
#include "tests/support/files.h"
#include "tests/support/release_delta.h"
#include "ui/Dorvan_로그인.h"
#include "ui/스킨.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pw");
const QString kVersion = QStringLiteral("9.9");

// A ZIP of `files` entries of noise in folders of 50, stored: neither side pays for deflate.
void buildArchive(const QString& path, int files, int kib) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", "store");
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    QByteArray data(kib * 1024, Qt::Uninitialized);
    QRandomGenerator noise(1);
    for (int i = 0; i < files; ++i) {
        noise.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        archive_entry* e = archive_entry_new();
        const QByteArray name = QStringLiteral("data/%1/file%2.bin").arg(i / 50).arg(i).toUtf8();
        archive_entry_copy_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// A signed archive of `files` entries on the FTP folder, for release kVersion. Returns its size.
qint64 publishArchive(const QString& ftpDir, const QString& name, int files, int kib,
                      const minisign::SecretKey& key) {
    const QString archive = QDir(ftpDir).filePath(name);
    buildArchive(archive, files, kib);
    const minisign::Signature sig = minisign::signFile(
        key, archive, QStringLiteral("version=%1 file=%2").arg(kVersion, name).toUtf8(), "bench");
    QFile sigFile(archive + QStringLiteral(".minisig"));
    sigFile.open(QIODevice::WriteOnly);
    sigFile.write(minisign::signatureFile(sig));
    return QFileInfo(archive).size();
}

// The test FTP server on the release folder; extra: its options beyond the account. Returns
// the port it listens on, or an empty text when it did not come up.
QString startFtp(QProcess& ftp, const QString& dir, const QStringList& extra = {}) {
    ftp.setProgram(QStringLiteral("/usr/bin/python3"));
    ftp.setArguments(QStringList{QStringLiteral(DORVAN_SOURCE_DIR "/tests/support/ftp_server.py"),
                                 QStringLiteral("--user"), kUser, QStringLiteral("--password"),
                                 kPassword, QStringLiteral("--dir"), dir} +
                     extra);
    ftp.setStandardErrorFile(QProcess::nullDevice());
    ftp.start();
    ftp.waitForReadyRead(30'000);
    return QString::fromLatin1(ftp.readLine()).trimmed();
}

void stopFtp(QProcess& ftp) {
    ftp.kill();
    ftp.waitForFinished();
}

// The bytes of `name` a server started with --count sent, from its count file.
qint64 sentBytes(const QString& countFile, const QString& name) {
    QFile f(countFile);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().trimmed().split(' ');
        if (parts.size() == 2 && QString::fromUtf8(parts[0]) == name) {
            return parts[1].toLongLong();
        }
    }
    return -1;
}

// The process's resident memory in KB.
qint64 residentKb() {
    return processStatusKb("VmRSS");
}

// The highest resident memory seen while it lives, read every 2 ms on a thread of its own (the
// update holds the main thread).
class PeakResident {
public:
    PeakResident()
        : thread_([this] {
              while (!stop_) {
                  peakKb_ = std::max(peakKb_.load(), residentKb());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    qint64 stop() {
        stop_ = true;
        thread_.join();
        return peakKb_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> peakKb_{0};
    std::thread thread_;
};

// Resident KB of each mapping of this process, by what it maps: a file's path, or "[heap]",
// "[stack]" and "anonymous" for the rest.
std::map<std::string, qint64> residentByMapping() {
    std::map<std::string, qint64> out;
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) {
        return out;
    }
    char line[4096];
    std::string current = "anonymous";
    while (std::fgets(line, sizeof line, f)) {
        unsigned long from = 0, to = 0;
        char path[4096] = "";
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %4095s", &from, &to, path) >= 2) {
            current = path[0] ? path : "anonymous";
            continue;
        }
        long kb = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
            out[current] += kb;
        }
    }
    std::fclose(f);
    return out;
}

// The mappings whose resident memory grew from `before` to `after`, largest first, then the
// growth summed by kind: shared libraries, fonts, and the rest (heap, anonymous memory, the
// program itself).
void printGrowth(const std::map<std::string, qint64>& before,
                 const std::map<std::string, qint64>& after) {
    std::vector<std::pair<qint64, std::string>> grown;
    qint64 libraries = 0, fonts = 0, rest = 0;
    for (const auto& [name, kb] : after) {
        const auto it = before.find(name);
        const qint64 d = kb - (it == before.end() ? 0 : it->second);
        if (d <= 0) {
            continue;
        }
        grown.emplace_back(d, name);
        if (name.find(".so") != std::string::npos) {
            libraries += d;
        } else if (name.find("/fonts/") != std::string::npos) {
            fonts += d;
        } else {
            rest += d;
        }
    }
    std::sort(grown.rbegin(), grown.rend());
    for (const auto& [kb, name] : grown) {
        if (kb >= 64) {
            std::printf("    %6lld KB  %s\n", static_cast<long long>(kb), name.c_str());
        }
    }
    std::printf("    shared libraries %.1f MB, fonts %.1f MB, the rest %.1f MB\n",
                libraries / 1024.0, fonts / 1024.0, rest / 1024.0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The files of a release: `files` files of noise in folders of 50, the first one 1 MiB and the
// others `kib` KiB. `seed` picks the noise of the first file, and of every file when allChanged;
// the others are the same in every release.
std::vector<ZipEntry> releaseFiles(int files, int kib, quint32 seed, bool allChanged) {
    std::vector<ZipEntry> out;
    for (int i = 0; i < files; ++i) {
        QByteArray data((i == 0 ? 1024 : kib) * 1024, Qt::Uninitialized);
        QRandomGenerator(i == 0 || allChanged ? seed * 100003 + quint32(i) : quint32(i) + 7)
            .fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        out.push_back(
            zipFile(QStringLiteral("data/%1/file%2.bin").arg(i / 50).arg(i).toUtf8(), data));
    }
    return out;
}

// A release on the FTP folder: its archive (stored) and signature, and its delta from `from`
// with the delta's signature.
void publish(const QString& ftpDir, const QString& name, const QString& version,
             const std::vector<ZipEntry>& oldFiles, const std::vector<ZipEntry>& newFiles,
             const QString& from, const minisign::SecretKey& key) {
    const auto sign = [&key](const QString& path, const QString& comment) {
        QFile sig(path + QStringLiteral(".minisig"));
        sig.open(QIODevice::WriteOnly);
        sig.write(minisign::signatureFile(minisign::signFile(key, path, comment.toUtf8(), "b")));
    };
    const QString archive = QDir(ftpDir).filePath(name);
    writeZip(archive, newFiles);
    sign(archive, QStringLiteral("version=%1 file=%2").arg(version, name));
    const QString delta = 델타이름(name, from);
    writeDelta(QDir(ftpDir).filePath(delta),
               planDelta(oldFiles, newFiles, version, from, name, false));
    sign(QDir(ftpDir).filePath(delta), 델타주석(version, from, delta));
}

// The bytes each file's retrievals sent so far, from a --count file.
std::map<QString, qint64> sentCounts(const QString& countFile) {
    std::map<QString, qint64> counts;
    QFile f(countFile);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QList<QByteArray> parts = f.readLine().trimmed().split(' ');
            if (parts.size() == 2) {
                counts[QString::fromUtf8(parts[0])] = parts[1].toLongLong();
            }
        }
    }
    return counts;
}

// The release delta's rows: see the top of the file.
int deltaRows(TForm5& form, ProfileFile& settings, const QString& work, const QString& exeDir,
              int files, int kib, int runs, int link) {
    const QString ftpDir = work + QStringLiteral("/delta-ftp");
    QDir().mkpath(ftpDir);
    const minisign::SecretKey key = minisign::SecretKey::generate();
    settings.writeString(QStringLiteral("Update"), QStringLiteral("PublicKey"),
                         QString::fromLatin1(minisign::publicKeyLine(key.publicKey())));
    const QString oneName = QStringLiteral("Merovan_one.zip");
    const QString allName = QStringLiteral("Merovan_all.zip");
    const QString from = QStringLiteral("1.0");
    const std::vector<ZipEntry> oldFiles = releaseFiles(files, kib, 1, false);
    publish(ftpDir, oneName, QStringLiteral("2.0"), oldFiles, releaseFiles(files, kib, 2, false),
            from, key);
    publish(ftpDir, allName, QStringLiteral("3.0"), oldFiles, releaseFiles(files, kib, 3, true),
            from, key);
    const qint64 changed = 1024 * 1024;
    qint64 viewerBytes = 0;
    for (const ZipEntry& e : oldFiles) {
        viewerBytes += e.data.size();
    }

    QProcess ftp;
    const QString countFile = work + QStringLiteral("/delta-sent");
    const QString port = startFtp(ftp, ftpDir,
                                  {QStringLiteral("--throttle"), QString::number(link * 1'000'000),
                                   QStringLiteral("--count"), countFile});
    settings.writeString(QStringLiteral("FTP"), QStringLiteral("Port"), port);
    // The old release installed and recorded, or installed with no version to take a delta from.
    const auto installOld = [&](bool recorded) {
        QDir(exeDir + QStringLiteral("data")).removeRecursively();
        for (const ZipEntry& e : oldFiles) {
            const QString path = exeDir + QString::fromUtf8(e.name);
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(e.data);
        }
        로컬버젼 = recorded ? from : 기본로컬버젼;
    };
    const auto update = [&](const QString& name, const QString& version, double* seconds) {
        서버버젼 = version;
        QElapsedTimer t;
        t.start();
        const bool ok = form.FTP_DownLoad(name);
        *seconds = t.nsecsElapsed() / 1e9;
        return ok;
    };
    std::vector<double> oneDelta, oneWhole, allDelta, allWhole, moved;
    for (int r = 0; r < runs; ++r) {
        double seconds = 0;
        installOld(false);
        if (!update(oneName, QStringLiteral("2.0"), &seconds)) {
            return 1;
        }
        oneWhole.push_back(seconds);
        installOld(true);
        const std::map<QString, qint64> before = sentCounts(countFile);
        if (!update(oneName, QStringLiteral("2.0"), &seconds) || 로컬버젼 != u"2.0") {
            return 1;
        }
        oneDelta.push_back(seconds);
        qint64 sent = 0;
        for (const auto& [file, count] : sentCounts(countFile)) {
            const auto was = before.find(file);
            sent += count - (was == before.end() ? 0 : was->second);
        }
        moved.push_back(double(sent) / double(changed));

        installOld(false);
        if (!update(allName, QStringLiteral("3.0"), &seconds)) {
            return 1;
        }
        allWhole.push_back(seconds);
        installOld(true);
        if (!update(allName, QStringLiteral("3.0"), &seconds)) {
            return 1;
        }
        allDelta.push_back(seconds);
    }
    stopFtp(ftp);

    std::vector<double> onePairs, allPairs;
    for (size_t i = 0; i < oneDelta.size(); ++i) {
        onePairs.push_back(oneDelta[i] / oneWhole[i]);
        allPairs.push_back(allDelta[i] / allWhole[i]);
    }
    const double movedRatio = *std::max_element(moved.begin(), moved.end());
    const std::string where = formatted("a %d MB/s link", link);
    std::printf("release delta, viewer of %.1f MB in %d files, on %s (%d runs, median)\n",
                viewerBytes / 1e6, files, where.c_str(), runs);
    std::printf("  one 1 MB file changed: delta update %6.2f s, whole update %6.2f s\n",
                median(oneDelta), median(oneWhole));
    std::printf(
        "  bytes the server sent for it, to the changed bytes (most) %6.3f  (goal <= 1.1)\n",
        movedRatio);
    std::printf("  every file changed: update (delta not smaller) %6.2f s, whole %6.2f s\n",
                median(allDelta), median(allWhole));
    reportRow(formatted("delta update, 1 MB of a %.0f MB viewer changed: bytes the server sent",
                        viewerBytes / 1e6),
              formatted("%.2f MB", movedRatio * changed / 1e6), "changed bytes 1.05 MB", movedRatio,
              "<= 1.10");
    reportRow("delta update, 1 MB changed, on " + where + ": time",
              formatted("%.2f s", median(oneDelta)),
              formatted("whole update %.2f s", median(oneWhole)), median(onePairs), "<= 0.10");
    reportRow("delta update, every file changed (delta not smaller), on " + where + ": time",
              formatted("%.2f s", median(allDelta)),
              formatted("whole update %.2f s", median(allWhole)), median(allPairs), "<= 1.05");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    스킨적용(app);
    int files = 1000, kib = 100, runs = 3, link = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files")) {
            files = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--file-kib")) {
            kib = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--link")) {
            link = args[i + 1].toInt();
        }
    }

    QTemporaryDir work;
    const QString ftpDir = work.filePath(QStringLiteral("ftp"));
    QDir().mkpath(ftpDir);
    const QString name = QStringLiteral("Merovan_bench.zip");
    const minisign::SecretKey key = minisign::SecretKey::generate();
    const qint64 bytes = publishArchive(ftpDir, name, files, kib, key);

    QProcess ftp;
    const QString port = startFtp(ftp, ftpDir);

    // The launcher's side: its directory, settings file and window.
    const QString exeDir = work.filePath(QStringLiteral("launcher")) + QLatin1Char('/');
    QDir().mkpath(exeDir);
    ProfileFile settings(exeDir + QStringLiteral("ZUL_Dorvan.ini"));
    settings.writeString(QStringLiteral("FTP"), QStringLiteral("Host"),
                         QStringLiteral("127.0.0.1"));
    settings.writeString(QStringLiteral("FTP"), QStringLiteral("Port"), port);
    settings.writeString(QStringLiteral("FTP"), QStringLiteral("User"), kUser);
    settings.writeString(QStringLiteral("FTP"), QStringLiteral("Password"), kPassword);
    settings.writeString(QStringLiteral("Update"), QStringLiteral("PublicKey"),
                         QString::fromLatin1(minisign::publicKeyLine(key.publicKey())));
    TForm5 form;
    form.show();
    실행경로 = exeDir;
    서버버젼 = kVersion;

    const QString curlDir = work.filePath(QStringLiteral("curl")) + QLatin1Char('/');
    const QString countFile = work.filePath(QStringLiteral("sent"));
    std::vector<double> ours, baseline, synced, whole, resumed, fetched;
    const QStringList linkArgs =
        link > 0 ? QStringList{QStringLiteral("--throttle"), QString::number(link * 1'000'000)}
                 : QStringList{};
    // The memory the first update takes above the window's own: nothing of the archive is held
    // in memory, whatever its size.
    qint64 idleKb = -1, peakKb = -1, afterKb = -1;
    std::map<std::string, qint64> idleMaps, afterMaps;
    for (int r = 0; r < runs; ++r) {
        QDir(exeDir + QStringLiteral("data")).removeRecursively();
        std::unique_ptr<PeakResident> watch;
        if (r == 0) {
            idleKb = residentKb();
            idleMaps = residentByMapping();
            watch = std::make_unique<PeakResident>();
        }
        QElapsedTimer t;
        t.start();
        const bool ok = form.FTP_DownLoad(name);
        ours.push_back(t.nsecsElapsed() / 1e9);
        if (watch) {
            peakKb = watch->stop();
            afterKb = residentKb();
            afterMaps = residentByMapping();
        }
        if (!ok) {
            std::fprintf(stderr, "FTP_DownLoad failed\n");
            return 1;
        }

        QDir(curlDir).removeRecursively();
        QDir().mkpath(curlDir);
        t.restart();
        const int curl = QProcess::execute(
            QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-o"), curlDir + name,
             QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4").arg(kUser, kPassword, port, name)});
        const int tar =
            QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), curlDir + name,
                                                         QStringLiteral("-C"), curlDir});
        QFile::remove(curlDir + name);
        baseline.push_back(t.nsecsElapsed() / 1e9);
        // The same made to last: what the update's syncs cost, seen on its own.
        const int sync = QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), curlDir});
        synced.push_back(t.nsecsElapsed() / 1e9);
        if (curl != 0 || tar != 0 || sync != 0) {
            std::fprintf(stderr, "curl, bsdtar or sync failed\n");
            return 1;
        }

        // On a link of limited speed, the whole update the continued one is held against.
        whole.push_back(ours.back());
        if (link > 0) {
            QProcess slow;
            settings.writeString(QStringLiteral("FTP"), QStringLiteral("Port"),
                                 startFtp(slow, ftpDir, linkArgs));
            QDir(exeDir + QStringLiteral("data")).removeRecursively();
            t.restart();
            const bool wholeOk = form.FTP_DownLoad(name);
            whole.back() = t.nsecsElapsed() / 1e9;
            stopFtp(slow);
            if (!wholeOk) {
                std::fprintf(stderr, "FTP_DownLoad failed on the slower link\n");
                return 1;
            }
        }

        // A server that cuts the first transfer at half; the update after it continues.
        QDir(exeDir + QStringLiteral("data")).removeRecursively();
        QFile::remove(countFile);
        QProcess cutting;
        const QString cutPort = startFtp(
            cutting, ftpDir,
            linkArgs + QStringList{QStringLiteral("--cut-after"), QString::number(bytes / 2),
                                   QStringLiteral("--count"), countFile});
        settings.writeString(QStringLiteral("FTP"), QStringLiteral("Port"), cutPort);
        if (form.FTP_DownLoad(name)) {
            std::fprintf(stderr, "the cut transfer was not cut\n");
            return 1;
        }
        t.restart();
        const bool continued = form.FTP_DownLoad(name);
        resumed.push_back(t.nsecsElapsed() / 1e9);
        stopFtp(cutting);
        settings.writeString(QStringLiteral("FTP"), QStringLiteral("Port"), port);
        fetched.push_back(double(sentBytes(countFile, name)) / double(bytes));
        if (!continued || fetched.back() <= 0) {
            std::fprintf(stderr, "the continued update failed\n");
            return 1;
        }
    }
    // The same update of an archive three times as large, once: what it holds above the idle
    // window must not grow with the archive. Both peaks are taken above the idle before the
    // first update, so both count the libraries that update loaded and what it left.
    const QString largeName = QStringLiteral("Merovan_bench_large.zip");
    const qint64 largeBytes = publishArchive(ftpDir, largeName, files * 3, kib, key);
    QDir(exeDir + QStringLiteral("data")).removeRecursively();
    const std::map<std::string, qint64> beforeLargeMaps = residentByMapping();
    qint64 largePeakKb = -1;
    {
        PeakResident watch;
        const bool ok = form.FTP_DownLoad(largeName);
        largePeakKb = watch.stop();
        if (!ok) {
            std::fprintf(stderr, "FTP_DownLoad of the larger archive failed\n");
            return 1;
        }
    }
    const std::map<std::string, qint64> afterLargeMaps = residentByMapping();
    QDir(exeDir + QStringLiteral("data")).removeRecursively();
    QFile::remove(QDir(ftpDir).filePath(largeName));
    stopFtp(ftp);

    // Each run of ours is held against the baseline run right after it, and the ratio is the
    // median of those pairs: a shared machine's speed drifts during a run, and a pair sees the
    // same machine.
    std::vector<double> pairs;
    for (size_t i = 0; i < ours.size(); ++i) {
        pairs.push_back(ours[i] / baseline[i]);
    }
    const double a = median(ours), b = median(baseline), ratio = median(pairs);
    std::printf("update of %.1f MB in %d files (%d runs each, median)\n", bytes / 1e6, files, runs);
    std::printf("  FTP_DownLoad (fetch, verify, unpack, repaints)  %6.2f s\n", a);
    std::printf("  curl + bsdtar -xf                              %6.2f s\n", b);
    std::printf("  ratio (median of the runs' pairs)              %6.2f   (goal <= 1.25)\n", ratio);
    reportRow(formatted("update: fetch, verify, unpack %.0f MB in %d files", bytes / 1e6, files),
              formatted("%.2f s", a), formatted("curl + bsdtar %.2f s", b), ratio, "<= 1.25");
    std::vector<double> syncedPairs;
    for (size_t i = 0; i < ours.size(); ++i) {
        syncedPairs.push_back(ours[i] / synced[i]);
    }
    const double d = median(synced), syncedRatio = median(syncedPairs);
    std::printf("  curl + bsdtar -xf + sync -f                    %6.2f s\n", d);
    std::printf("  ratio to that (median of the runs' pairs)      %6.2f   (goal <= 1.0)\n",
                syncedRatio);
    // The update makes what it installs last through a power cut before it records it; curl and
    // bsdtar alone leave it in memory, so this is the baseline that does the same work.
    reportRow("  the same, against curl + bsdtar + sync -f on the folder", formatted("%.2f s", a),
              formatted("curl + bsdtar + sync -f %.2f s", d), syncedRatio, "<= 1.0");

    const double aboveMb = double(peakKb - idleKb) / 1024.0;
    const double largeAboveMb = double(largePeakKb - idleKb) / 1024.0;
    // What stays after the first update is mostly the network and archive libraries, loaded
    // then rather than at the start: a fixed cost, which is why the row is held against the
    // same update of a larger archive and not against a fixed bound.
    std::printf("  resident memory during the first update: %.1f MB at most, %.1f MB above the "
                "%.1f MB before it; %.1f MB above it after\n",
                peakKb / 1024.0, aboveMb, idleKb / 1024.0, (afterKb - idleKb) / 1024.0);
    std::printf("  what the first update left resident, by mapping:\n");
    printGrowth(idleMaps, afterMaps);
    std::printf("  during an update of %.1f MB: %.1f MB above that idle (goal <= 1.1 times the "
                "%.1f MB of %.1f MB)\n",
                largeBytes / 1e6, largeAboveMb, aboveMb, bytes / 1e6);
    std::printf("  what the update of %.1f MB left resident on top, by mapping:\n",
                largeBytes / 1e6);
    printGrowth(beforeLargeMaps, afterLargeMaps);
    reportRow(formatted("launcher: resident memory above idle during an update of %.0f MB, to "
                        "that of %.0f MB",
                        largeBytes / 1e6, bytes / 1e6),
              formatted("%.1f MB", largeAboveMb),
              formatted("%.1f MB (idle %.1f MB)", aboveMb, idleKb / 1024.0),
              aboveMb > 0 ? largeAboveMb / aboveMb : 0.0, "<= 1.10");
    std::vector<double> resumedPairs;
    for (size_t i = 0; i < ours.size(); ++i) {
        resumedPairs.push_back(resumed[i] / whole[i]);
    }
    const double c = median(resumed), w = median(whole), resumedRatio = median(resumedPairs);
    const std::string where = link > 0 ? formatted("a %d MB/s link", link) : "loopback";
    const double fetchedRatio = *std::max_element(fetched.begin(), fetched.end());
    std::printf("  on %s: whole update                        %6.2f s\n", where.c_str(), w);
    std::printf("  cut at half, then continued: the continuing update %6.2f s\n", c);
    std::printf("  ratio to the whole update (median of pairs)    %6.2f   (goal <= 0.6)\n",
                resumedRatio);
    std::printf("  bytes sent for both, to the archive (most)     %6.3f   (goal <= 1.05)\n",
                fetchedRatio);
    reportRow("update cut at half and continued: bytes sent for both transfers",
              formatted("%.1f MB", fetchedRatio * bytes / 1e6),
              formatted("archive %.1f MB", bytes / 1e6), fetchedRatio, "<= 1.05");
    reportRow("update cut at half and continued on " + where + ": time of the continuing update",
              formatted("%.2f s", c), formatted("whole update %.2f s", w), resumedRatio, "<= 0.6");

    if (deltaRows(form, settings, work.path(), exeDir, files, kib, runs, link > 0 ? link : 20) !=
        0) {
        std::fprintf(stderr, "a delta row's update failed\n");
        return 1;
    }
    return 0;
}
