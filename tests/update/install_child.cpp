// The update unit alone in a process of its own, for tests that stop it dead. Usage:
//   install_child EXE_DIR ARCHIVE VERSION POINT COUNT [cut]
// runs the update of ARCHIVE (release VERSION) for the launcher in EXE_DIR with the settings
// found there, and kills itself with SIGKILL at the COUNTth time it passes POINT: "fetch" (when
// COUNT bytes of the archive have arrived), "unpacked" (after an entry is written), one of
// the unit's named points, or "done" (the update complete, where the launcher starts the
// viewer). POINT "none" runs to the end. With "cut", the ext4 file system holding EXE_DIR is
// first shut down without writing its log, as a power cut would stop it (exit code 3 when it
// cannot be). Exit code 0 when the update completed, 1 when it failed (the reason on stderr).

#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"
#include "shell/설정파일.h"
#include "update/업데이트작업.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// From the kernel's fs/ext4/ext4.h, which no installed header carries.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, __u32);
constexpr __u32 kGoingNoLogFlush = 0x2;

// Shuts the file system down at once: what its log has not committed is lost, as in a power
// cut, and every later write to it fails.
[[noreturn]] void cutPower(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    __u32 flags = kGoingNoLogFlush;
    if (fd < 0 || ::ioctl(fd, kExt4Shutdown, &flags) != 0) {
        std::fprintf(stderr, "cannot shut the file system down: %s\n",
                     systemError(errno).toLocal8Bit().constData());
        std::_Exit(3);
    }
    std::raise(SIGKILL);
    std::_Exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && QByteArray(argv[6]) == "cut")) {
        std::fprintf(stderr, "usage: install_child EXE_DIR ARCHIVE VERSION POINT COUNT [cut]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString version = QString::fromLocal8Bit(argv[3]);
    const QString point = QString::fromLocal8Bit(argv[4]);
    const qint64 count = QByteArray(argv[5]).toLongLong();
    const bool cut = argc == 7;
    try {
        업데이트설정 settings = 업데이트설정읽기(dir);
        settings.버젼쓰기 = [&dir](const QString& v) { 로컬버젼쓰기(dir, v); };
        settings.설치된버젼 = 로컬버젼읽기(dir);

        FtpClient ftp;
        ZipExtractor zip;
        qint64 seen = 0;
        const auto at = [&](QStringView here) {
            if (here == point && ++seen == count) {
                if (cut) {
                    cutPower(dir);
                }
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
        at(u"done");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
