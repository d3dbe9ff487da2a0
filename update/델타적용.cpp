/*
 * Applies a release delta in three calls that must run in order. 목록읽기 reads the archive's manifest
 * and checks that its data entries match what the manifest takes, one to one. 설치본확인 hashes the
 * installed files against the manifest and fills 만들파일_, 지울파일_ and 풀크기_. 풀폴더짓기 reads the archive a
 * second time and writes each new file into the staging folder under 폴더_. It uses 자료_, which maps
 * each data entry to the manifest rows it feeds. Every written file is checked against its
 * SHA-256. 확인_ is called throughout long work, and an exception it throws ends the call.
 */
#include "update/델타적용.h"

#include "link/압축파일명.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/mapped_file.h"
#include "platform/zip_reader.h"
#include "platform/zstd_patch.h"
#include "update/설치일지.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace {

// The only entry outside the data/ prefix that a delta may hold.
const QByteArray 목록이름 = "manifest";
const QByteArray 자료머리 = "data/";

// Bytes copied per read when a staged file is made from another file.
constexpr qsizetype kCopyBlock = 256 * 1024;

// A descriptor closed however the scope ends.
class 열린파일 {
public:
    explicit 열린파일(int fd) : fd_(fd) {}
    ~열린파일() {
        if (fd_ >= 0) {
            closeDescriptor(fd_);
        }
    }
    // Copying is deleted, so each descriptor is closed exactly once.
    열린파일(const 열린파일&) = delete;
    열린파일& operator=(const 열린파일&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The installed file at 경로, opened for reading only when it is a plain file (a link is never
// followed); -1 when there is none.
int 설치파일열기(const QString& 경로) {
    return openPlainFileForReading(경로);
}

// The permission bits a file of this mode gets when made here, as the archive's unpack makes it.
int 만들모드(int 모드) {
    return permissionBitsWhenMade(모드);
}

void 모두쓰기(int fd, const char* data, qsizetype size, const QString& 경로) {
    if (!writeAll(fd, data, size)) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(경로, systemError(errno)));
    }
}

} // namespace

델타적용::델타적용(QString 실행경로, QString 폴더, QStringList 금지이름, std::function<void()> 확인)
    : 실행경로_(std::move(실행경로)), 폴더_(std::move(폴더)), 금지이름_(std::move(금지이름)),
      확인_(std::move(확인)) {}

// Each entry must be a plain file, either the manifest, which may appear only once, or a unique
// data/ entry. Any other name refuses the delta. The manifest is read up to
// kMaxDeltaManifestBytes.
void 델타적용::목록읽기(int fd, const QString& 이름, const QString& 버젼, const QString& 옛버젼,
                        const QString& 압축파일명) {
    QByteArray 글;
    bool 목록있음 = false;
    QSet<QByteArray> 항목들;
    {
        ZipReader 읽기(fd, 이름);
        while (읽기.next()) {
            확인_();
            const QByteArray 항목 = 읽기.name();
            if (!읽기.isFile()) {
                throw DorvanError(
                    QStringLiteral("the entry \"%1\" is not a file").arg(보일이름(항목)));
            }
            if (항목 == 목록이름) {
                if (목록있음) {
                    throw DorvanError(QStringLiteral("the manifest is there twice"));
                }
                목록있음 = true;
                글 = 읽기.readAll(kMaxDeltaManifestBytes);
            } else if (항목.startsWith(자료머리)) {
                if (항목들.contains(항목)) {
                    throw DorvanError(
                        QStringLiteral("the entry \"%1\" is there twice").arg(보일이름(항목)));
                }
                항목들.insert(항목);
            } else {
                throw DorvanError(
                    QStringLiteral("the entry \"%1\" is no part of a delta").arg(보일이름(항목)));
            }
        }
        // The archive's total size is kept as the read limit for a patch frame later; a negative
        // size becomes 0.
        델타크기_ = std::max<qint64>(descriptorSize(fd), 0);
    }
    if (!목록있음) {
        throw DorvanError(QStringLiteral("the delta has no manifest"));
    }
    목록_ = 델타목록읽기(글);
    // The manifest's head must name exactly the version, installed version and archive the caller
    // expects.
    const auto 다름 = [](const char* 무엇, const QString& 있는것, const QString& 기대) {
        if (있는것 != 기대) {
            throw DorvanError(QStringLiteral("the manifest is for %1 \"%2\", not \"%3\"")
                                  .arg(QLatin1String(무엇), 보일이름(있는것), 보일이름(기대)));
        }
    };
    다름("version", 목록_.버젼, 버젼);
    다름("the installed version", 목록_.옛버젼, 옛버젼);
    다름("the archive", 목록_.압축파일명, 압축파일명);

    QSet<QString> 경로들;
    // Besides the manifest rules, each path must also pass 설치경로문제 against the install folder and
    // the names in 금지이름_.
    const auto 경로확인 = [&](const QString& 경로) {
        QString 문제 = 델타경로거절(경로);
        if (문제.isEmpty()) {
            문제 = 설치경로문제(실행경로_, 경로, 금지이름_);
        }
        if (!문제.isEmpty()) {
            throw DorvanError(
                QStringLiteral("the manifest names \"%1\": %2").arg(보일이름(경로, 256), 문제));
        }
        if (경로들.contains(경로)) {
            throw DorvanError(
                QStringLiteral("the manifest names \"%1\" twice").arg(보일이름(경로, 256)));
        }
        경로들.insert(경로);
    };
    // 자료_ is cleared before it is refilled, because it holds pointers into the 목록_ just replaced.
    자료_.clear();
    for (const 델타파일& 파일 : 목록_.파일들) {
        경로확인(파일.경로);
        const QString 자료 = 델타자료이름(파일);
        if (!자료.isEmpty()) {
            자료_[자료.toUtf8()].push_back(&파일);
        }
    }
    for (const 델타지움& 지움 : 목록_.지운것들) {
        경로확인(지움.경로);
    }
    // The archive carries exactly what the manifest takes from it: a file it names that neither
    // the delta nor the installed tree has is an error, not a gap.
    for (const auto& [자료, 행들] : 자료_) {
        // remove both tests for the entry and consumes it, so what is left after the loop are
        // entries that no row names.
        if (!항목들.remove(자료)) {
            throw DorvanError(QStringLiteral("the delta lacks %1 for %2")
                                  .arg(QString::fromUtf8(자료), 보일이름(행들.front()->경로)));
        }
    }
    if (!항목들.isEmpty()) {
        throw DorvanError(QStringLiteral("the entry \"%1\" is named by no file of the manifest")
                              .arg(보일이름(*항목들.begin())));
    }
}

void 델타적용::설치본확인() {
    만들파일_.clear();
    지울파일_.clear();
    풀크기_ = 0;
    // The installed file's SHA-256; empty when there is none, and no hash when its size is not
    // the one expected.
    const auto 해시 = [this](const QString& 경로, qint64 크기) -> QByteArray {
        // Example of the marker below: a same-content row expecting 100 bytes against an installed
        // file of 120 returns "size". That never equals a 64-digit hash, so the row fails as
        // "differs" without being hashed.
        const 열린파일 파일(설치파일열기(실행경로_ + 경로));
        if (파일.fd() < 0) {
            return {};
        }
        const qint64 있는크기 = descriptorSize(파일.fd());
        if (있는크기 < 0 || (크기 >= 0 && 있는크기 != 크기)) {
            return "size";
        }
        확인_();
        return 파일sha256(파일.fd());
    };
    for (const 델타파일& 파일 : 목록_.파일들) {
        확인_();
        // A whole file comes entirely from the delta, so nothing is read from the installed tree
        // for it.
        if (파일.출처 == 델타파일::통째) {
            만들파일_.push_back({&파일, false});
            풀크기_ += 파일.크기;
            continue;
        }
        const bool 같음 = 파일.출처 == 델타파일::같음;
        // Only a same-content row gives a size to check. A patch row passes -1, because the
        // manifest holds only the new size.
        const QByteArray 있는것 = 해시(파일.경로, 같음 ? 파일.크기 : -1);
        if (있는것.isEmpty()) {
            throw DorvanError(
                QStringLiteral("the installed %1 is missing").arg(보일이름(파일.경로)));
        }
        if (있는것 != (같음 ? 파일.sha256 : 파일.옛sha256)) {
            throw DorvanError(QStringLiteral("the installed %1 differs from what the delta expects")
                                  .arg(보일이름(파일.경로)));
        }
        if (같음) {
            // A file whose content stays but whose mode changes goes in anew, under its mode.
            if (permissionBits(실행경로_ + 파일.경로) == 만들모드(파일.모드)) {
                continue;
            }
        }
        // The second member marks a copy made from the installed file rather than from the
        // archive.
        만들파일_.push_back({&파일, 같음});
        풀크기_ += 파일.크기;
    }
    for (const 델타지움& 지움 : 목록_.지운것들) {
        확인_();
        const QByteArray 있는것 = 해시(지움.경로, -1);
        if (있는것.isEmpty()) {
            continue; // already gone
        }
        if (있는것 != 지움.옛sha256) {
            throw DorvanError(QStringLiteral("the installed %1, which the release drops, differs "
                                             "from what the delta expects")
                                  .arg(보일이름(지움.경로)));
        }
        // Only files that exist and match are queued for removal.
        지울파일_ << 지움.경로;
    }
}

// Example: with 풀크기_ 200, 150 bytes written gives 75 percent. Even at 200 bytes the value stays at
// 99, so only 풀폴더짓기 reports 100. An empty 풀크기_ reports 99 at once. The same percentage is never
// reported twice in a row.
void 델타적용::진척(qint64 바이트) {
    쓴바이트_ += 바이트;
    const int 퍼센트 = 풀크기_ > 0 ? int(std::min<qint64>(99, 쓴바이트_ * 100 / 풀크기_)) : 99;
    if (진행_ && 퍼센트 != 알린진행_) {
        알린진행_ = 퍼센트;
        진행_(퍼센트);
    }
}

// O_EXCL makes an existing name an error instead of overwriting it, and O_NOFOLLOW refuses a link
// at the last component. The permission bits requested are reduced by the process umask.
int 델타적용::풀파일열기(const 델타파일& 행) const {
    // The folders on the way are the private folder's own; only the files' modes travel.
    const QString 풀폴더 = 폴더_ + QStringLiteral("staging");
    const QStringList parts = 행.경로.split(u'/');
    QString at = 풀폴더;
    // Every component but the last is a folder: "a/b/c" creates staging/a and staging/a/b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += u'/' + parts[i];
        makeFolderIfMissing(at, Access::OwnerOnly);
    }
    const QString 경로 = 풀폴더 + u'/' + 행.경로;
    const int fd = ::open(QFile::encodeName(경로).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 행.모드 & 0777);
    if (fd < 0) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(경로, systemError(errno)));
    }
    return fd;
}

// At most 행.크기 bytes are read. A short entry, or one with a different hash, fails after it has
// been written.
void 델타적용::통째쓰기(ZipReader& 읽기, const 델타파일& 행, int 출력) {
    QCryptographicHash 해시(QCryptographicHash::Sha256);
    qint64 받은만큼 = 0;
    읽기.read(
        [&](const char* data, qsizetype size) {
            확인_();
            모두쓰기(출력, data, size, 행.경로);
            해시.addData(QByteArrayView(data, size));
            받은만큼 += size;
            진척(size);
        },
        행.크기);
    if (받은만큼 != 행.크기 || 해시.result().toHex() != 행.sha256) {
        throw DorvanError(
            QStringLiteral("the delta's %1 is not the file the manifest names").arg(행.경로));
    }
}

void 델타적용::패치쓰기(ZipReader& 읽기, const 델타파일& 행, int 출력) {
    // The frame goes to a file of the private folder first, to be mapped rather than held.
    const QString 패치경로 = 폴더_ + QStringLiteral("delta.patch");
    tryRemoveEntry(패치경로);
    const 열린파일 패치(createUnnamedFile(패치경로));
    if (패치.fd() < 0) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(패치경로, systemError(errno)));
    }
    읽기.read(
        [&](const char* data, qsizetype size) {
            확인_();
            모두쓰기(패치.fd(), data, size, 패치경로);
        },
        델타크기_);
    const 열린파일 옛것(설치파일열기(실행경로_ + 행.경로));
    if (옛것.fd() < 0) {
        throw DorvanError(QStringLiteral("the installed %1 is missing").arg(보일이름(행.경로)));
    }
    {
        const MappedFile 옛지도(옛것.fd(), 행.경로);
        const MappedFile 패치지도(패치.fd(), 패치경로);
        zstd_patch::apply(옛지도.bytes(), 패치지도.bytes(), 출력, 행.크기);
    }
    확인_();
    if (파일sha256(출력) != 행.sha256) {
        throw DorvanError(
            QStringLiteral("the patch for %1 does not make the file the manifest names")
                .arg(행.경로));
    }
    // The progress counts the patched file's full new size at once, after it has been checked.
    진척(행.크기);
}

// Used both for further rows sharing one content and for mode-only changes. The hash taken
// afterwards catches a source that changed during the copy.
void 델타적용::복사(const QString& 원본, const 델타파일& 행) {
    const 열린파일 읽을것(설치파일열기(원본));
    if (읽을것.fd() < 0) {
        throw DorvanError(QStringLiteral("%1 is missing").arg(원본));
    }
    const 열린파일 출력(풀파일열기(행));
    QByteArray 조각(kCopyBlock, Qt::Uninitialized);
    for (;;) {
        확인_();
        const qint64 n = readSome(읽을것.fd(), 조각.data(), 조각.size());
        if (n < 0) {
            throw DorvanError(QStringLiteral("Cannot read %1: %2").arg(원본, systemError(errno)));
        }
        if (n == 0) {
            break;
        }
        모두쓰기(출력.fd(), 조각.constData(), n, 행.경로);
        진척(n);
    }
    if (파일sha256(출력.fd()) != 행.sha256) {
        throw DorvanError(QStringLiteral("%1 changed while it was copied").arg(보일이름(행.경로)));
    }
    if (파일마다) {
        파일마다();
    }
}

// An entry's content can be read only once per pass, so the first row is written from the archive
// and checked, and the rest are copied from that staged file.
void 델타적용::자료풀기(ZipReader& 읽기, const std::vector<const 델타파일*>& 행들) {
    const 델타파일& 첫행 = *행들.front();
    {
        const 열린파일 출력(풀파일열기(첫행));
        if (첫행.출처 == 델타파일::패치) {
            패치쓰기(읽기, 첫행, 출력.fd());
        } else {
            통째쓰기(읽기, 첫행, 출력.fd());
        }
    }
    if (파일마다) {
        파일마다();
    }
    // Further files of the same content are copies of the one just checked.
    for (size_t i = 1; i < 행들.size(); ++i) {
        복사(폴더_ + QStringLiteral("staging/") + 첫행.경로, *행들[i]);
    }
}

// The archive is read a second time. Each entry must be one that 자료_ names and not yet seen, and
// the manifest entry is skipped. The mode-only copies come after all archive content.
void 델타적용::풀폴더짓기(int fd, const std::function<void(int)>& 진행) {
    진행_ = 진행;
    쓴바이트_ = 0;
    알린진행_ = -1;
    ZipReader 읽기(fd, QStringLiteral("the delta"));
    QSet<QByteArray> 푼것;
    while (읽기.next()) {
        확인_();
        const auto 자료 = 자료_.find(읽기.name());
        if (자료 == 자료_.end() || 푼것.contains(자료->first)) {
            // The first reading saw every entry; this is another archive now.
            if (읽기.name() == 목록이름) {
                continue;
            }
            throw DorvanError(QStringLiteral("the delta changed while it was read"));
        }
        푼것.insert(자료->first);
        자료풀기(읽기, 자료->second);
    }
    // Fewer entries than in the first reading also means the file changed between the two
    // readings.
    if (qsizetype(푼것.size()) != qsizetype(자료_.size())) {
        throw DorvanError(QStringLiteral("the delta changed while it was read"));
    }
    for (const 만들파일& 파일 : 만들파일_) {
        if (파일.모드만) {
            복사(실행경로_ + 파일.파일->경로, *파일.파일);
        }
    }
    // 100 is reported only here, once every staged file is written and checked.
    if (진행_) {
        진행_(100);
    }
}
