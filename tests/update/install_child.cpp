// The update unit alone in a process of its own, for tests that stop it dead. Usage:
//   install_child EXE_DIR ARCHIVE VERSION POINT COUNT
// runs the update of ARCHIVE (release VERSION) for the launcher in EXE_DIR with the settings
// found there, and kills itself with SIGKILL at the COUNTth time it passes POINT: "fetch" (when
// COUNT bytes of the archive have arrived), "unpacked" (after an entry is written), or one of
// the unit's named points. POINT "none" runs to the end. Exit code 0 when the update completed,
// 1 when it failed (the reason on stderr).

#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"
#include "shell/설정파일.h"
#include "update/업데이트작업.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: install_child EXE_DIR ARCHIVE VERSION POINT COUNT\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString version = QString::fromLocal8Bit(argv[3]);
    const QString point = QString::fromLocal8Bit(argv[4]);
    const qint64 count = QByteArray(argv[5]).toLongLong();
    try {
        업데이트설정 settings = 업데이트설정읽기(dir);
        settings.버젼쓰기 = [&dir](const QString& v) { 로컬버젼쓰기(dir, v); };
        settings.설치된버젼 = 로컬버젼읽기(dir);

        FtpClient ftp;
        ZipExtractor zip;
        qint64 seen = 0;
        const auto at = [&](QStringView here) {
            if (here == point && ++seen == count) {
                std::raise(SIGKILL);
            }
        };
        ftp.onWork = [&](qint64 bytes) {
            if (point == u"fetch" && bytes >= count) {
                std::raise(SIGKILL);
            }
        };
        zip.onEntry = [&] { at(u"unpacked"); };
        업데이트작업 update(settings, ftp, zip);
        update.지나감 = at;
        update.실행(name, version);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
