/*
 * Unpacks release archives with the launcher's own extractor, records each file's hash, size and
 * mode, and builds a delta ZIP from one release to the next. 릴리스풀기 unpacks an archive, walks it
 * with 훑기, and refuses any path that 델타경로거절 or the install-forbidden names reject. 델타만들기 unpacks
 * the old archive beside the new one and asks 행만들기 for one row per new file: unchanged, patched or
 * whole. It lists paths that were removed, then writes the manifest, the patches and the whole
 * files into the ZIP. The local 델타없음 exception is turned into 결과.까닭 instead of reaching the
 * caller.
 */
#include "server/릴리스델타.h"

#include "link/압축파일명.h"
#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/mapped_file.h"
#include "platform/zip_archive_writer.h"
#include "platform/zip_extractor.h"
#include "platform/zstd_patch.h"
#include "update/설치일지.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// A refusal that means "no delta", not a failed publish.
struct 델타없음 {
    QString 까닭;
};

// The plain file at path, opened for reading; one that went missing meanwhile is an error here.
FileDescriptor 읽기열기(const QString& path) {
    // Whatever made openPlainFile return a closed descriptor, the message names ENOENT.
    FileDescriptor file = openPlainFile(path);
    if (!file.isOpen()) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(path, systemError(ENOENT)));
    }
    return file;
}

// Unpacks with the launcher's extractor. The umask is cleared meanwhile, so that the files keep
// the modes their archive gives them, as the manifest must say them.
void 풀기(const QString& 압축파일, const QString& 폴더) {
    if (!QDir().mkpath(폴더)) {
        throw DorvanError(QStringLiteral("cannot make the folder %1").arg(폴더));
    }
    ZipExtractor extractor;
    extractor.setBaseDirectory(폴더);
    // The destructor restores the previous umask even when extraction throws.
    struct 마스크 {
        const mode_t previous = ::umask(0);
        ~마스크() { ::umask(previous); }
    } 마스크없이;
    try {
        extractor.open(압축파일);
        extractor.extractAll();
    } catch (const DorvanError& e) {
        throw 설치거절(
            QStringLiteral("it cannot be unpacked as a launcher would: %1").arg(e.message()));
    }
}

// Every regular file beneath 폴더, by its path relative to it. Folders are opened up to their
// owner first (an archive may make one unreadable); files are hashed as they are.
void 훑기(const QString& 폴더, const QString& 앞, 풀린목록& 목록) {
    ::chmod(QFile::encodeName(폴더).constData(), 0700);
    // Name order makes the walk, and so the first refusal reported, deterministic. Hidden and
    // System entries are listed so that dotfiles and special files are checked, not skipped.
    const QFileInfoList entries = QDir(폴더).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString rel = 앞 + info.fileName();
        struct stat st {};
        // lstat does not follow a symbolic link, so a link is seen as itself and refused below.
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) != 0) {
            throw DorvanError(
                QStringLiteral("cannot read %1: %2").arg(info.filePath(), systemError(errno)));
        }
        if (S_ISDIR(st.st_mode)) {
            훑기(info.filePath(), rel + u'/', 목록);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            throw 설치거절(QStringLiteral("\"%1\" is no plain file").arg(보일이름(rel)));
        }
        ::chmod(QFile::encodeName(info.filePath()).constData(), (st.st_mode & 0777) | 0400);
        const FileDescriptor file = 읽기열기(info.filePath());
        // st was read before the chmod above, so 모드 is the archive's own mode, without the added
        // owner-read bit.
        목록[rel] = {info.filePath(), 파일sha256(file.get()), qint64(st.st_size),
                     int(st.st_mode & 0777)};
    }
}

// The size of the bytes deflated, as a ZIP archive would carry them.
qint64 압축크기(QByteArrayView bytes) {
    // Negative window bits give raw deflate with no zlib header, as ZIP entries store it.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw DorvanError(QStringLiteral("cannot start zlib"));
    }
    QByteArray out(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    qsizetype at = 0;
    int r = Z_OK;
    do {
        // Input is fed in pieces of at most 1 MiB to fit avail_in. Empty input gives a zero chunk,
        // with at already equal to the size, so Z_FINISH is sent at once.
        const qsizetype chunk = std::min<qsizetype>(bytes.size() - at, 1 << 20);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        z.avail_in = uInt(chunk);
        at += chunk;
        const int flush = at == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        // Output is drained until deflate leaves space in the buffer. Only the byte count is kept;
        // the bytes themselves are discarded.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            r = deflate(&z, flush);
            total += out.size() - qsizetype(z.avail_out);
        } while (z.avail_out == 0);
    } while (r != Z_STREAM_END);
    deflateEnd(&z);
    return total;
}

// The file's row, and the patch when it goes as one.
델타파일 행만들기(const QString& 경로, const 풀린파일& 새, const 풀린목록& 옛것, QByteArray& 패치) {
    // A row starts as a whole file, and a path the old release lacks stays that way.
    델타파일 row{새.sha256, 새.크기, 새.모드, 델타파일::통째, {}, 경로};
    const auto old = 옛것.find(경로);
    if (old == 옛것.end()) {
        return row;
    }
    // Equal hashes mark the file as unchanged, and no bytes are carried for it.
    if (old->second.sha256 == 새.sha256) {
        row.출처 = 델타파일::같음;
        return row;
    }
    const FileDescriptor oldFile = 읽기열기(old->second.실제경로);
    const FileDescriptor newFile = 읽기열기(새.실제경로);
    const MappedFile oldBytes(oldFile.get(), old->second.실제경로);
    const MappedFile newBytes(newFile.get(), 새.실제경로);
    QByteArray patch = zstd_patch::make(oldBytes.bytes(), newBytes.bytes());
    // The patch is kept only when it is at most half the deflated size. If the new file deflates
    // to 1000 bytes, a 500-byte patch is used and a 501-byte one is not. A rejected patch leaves
    // 패치 null, which the caller tests.
    if (patch.size() <= 압축크기(newBytes.bytes()) / 2) {
        row.출처 = 델타파일::패치;
        row.옛sha256 = old->second.sha256;
        패치 = std::move(patch);
    }
    return row;
}

} // namespace

풀린목록 릴리스풀기(const QString& 압축파일, const QString& 폴더) {
    // A file that cannot be read is the operator's mistake, not an archive launchers refuse.
    if (QFile file(압축파일); !file.open(QIODevice::ReadOnly)) {
        throw DorvanError(QStringLiteral("cannot read %1: %2").arg(압축파일, file.errorString()));
    }
    풀기(압축파일, 폴더);
    풀린목록 목록;
    훑기(폴더, QString(), 목록);
    // The names an install never touches, as the launcher's install journal holds them.
    const QStringList 금지 = 설치금지이름({});
    // Each path is checked against 델타경로거절 first; its reason wins. Its first component is then
    // compared case-insensitively with each forbidden name. The first offending path in map order
    // throws.
    for (const auto& [경로, 파일] : 목록) {
        QString 왜 = 델타경로거절(경로);
        const QString 첫 = 경로.section(u'/', 0, 0);
        for (const QString& 이름 : 금지) {
            if (왜.isEmpty() && 첫.compare(이름, Qt::CaseInsensitive) == 0) {
                왜 = QStringLiteral("the launcher's own %1").arg(이름);
            }
        }
        if (!왜.isEmpty()) {
            throw 설치거절(QStringLiteral("its \"%1\" is %2").arg(보일이름(경로), 왜));
        }
    }
    return 목록;
}

릴리스델타 델타만들기(const QString& 옛압축파일, const QString& 옛버젼, const QString& 새압축파일,
                      const 풀린목록& 새것, const QString& 새버젼, const QString& 작업폴더) {
    릴리스델타 결과;
    const QString 압축파일명 = QFileInfo(새압축파일).fileName();
    결과.이름 = 델타이름(압축파일명, 옛버젼);
    // An empty name returns before anything is unpacked, with 파일 empty.
    if (결과.이름.isEmpty()) {
        결과.까닭 = QStringLiteral("the previous version \"%1\" cannot name a delta (letters, "
                                   "digits, '.', '_' and '-', at most 64)")
                        .arg(보일이름(옛버젼));
        return 결과;
    }
    try {
        풀린목록 옛것;
        try {
            옛것 = 릴리스풀기(옛압축파일, 작업폴더 + QStringLiteral("/old"));
        } catch (const 설치거절& e) {
            throw 델타없음{QStringLiteral("the previous archive is one launchers refuse: %1")
                               .arg(e.message())};
        }
        결과.목록 = {새버젼, 옛버젼, 압축파일명, {}, {}};
        결과.파일 = 작업폴더 + QStringLiteral("/delta");
        QFile out(결과.파일);
        // NewOnly makes an existing delta file an error instead of overwriting it.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            throw DorvanError(
                QStringLiteral("cannot write %1: %2").arg(결과.파일, out.errorString()));
        }
        std::vector<std::pair<QString, QByteArray>> 패치들;
        for (const auto& [경로, 새] : 새것) {
            QByteArray 패치;
            결과.목록.파일들.push_back(행만들기(경로, 새, 옛것, 패치));
            // 패치 is non-null only when 행만들기 chose a patch for the row.
            if (!패치.isNull()) {
                패치들.emplace_back(델타자료이름(결과.목록.파일들.back()), std::move(패치));
            }
        }
        // Paths present only in the old release are listed for removal, with their old hash.
        for (const auto& [경로, 옛] : 옛것) {
            if (!새것.contains(경로)) {
                결과.목록.지운것들.push_back({옛.sha256, 경로});
            }
        }
        QByteArray manifest;
        try {
            manifest = 델타목록쓰기(결과.목록);
        } catch (const DorvanError& e) {
            // A manifest that cannot be written means no delta, not a failed publish.
            throw 델타없음{e.message()};
        }
        ZipArchiveWriter zip(out.handle(), 결과.파일);
        // The entries are written in this order: the manifest first, then the patches, then the
        // whole files.
        zip.add(QStringLiteral("manifest"), manifest);
        for (const auto& [이름, 패치] : 패치들) {
            zip.add(이름, 패치);
        }
        QSet<QString> 넣은것;
        for (const 델타파일& 파일 : 결과.목록.파일들) {
            const QString 이름 = 델타자료이름(파일);
            // A whole-file entry name is stored once, even when several rows produce the same
            // 델타자료이름.
            if (파일.출처 == 델타파일::통째 && !넣은것.contains(이름)) {
                넣은것.insert(이름);
                const QString& 실제경로 = 새것.at(파일.경로).실제경로;
                const FileDescriptor file = 읽기열기(실제경로);
                zip.add(이름, MappedFile(file.get(), 실제경로).bytes());
            }
        }
        zip.finish();
        if (!out.flush()) {
            throw DorvanError(
                QStringLiteral("cannot write %1: %2").arg(결과.파일, out.errorString()));
        }
        결과.크기 = out.size();
    } catch (const 델타없음& 없음) {
        결과.까닭 = 없음.까닭;
        결과.파일.clear();
        return 결과;
    }
    const qint64 archiveSize = QFileInfo(새압축파일).size();
    // A delta of 900 bytes beside a 1000-byte archive is kept; one of 1000 bytes is dropped.
    if (결과.크기 >= archiveSize) {
        결과.까닭 = QStringLiteral("the delta (%1 bytes) would not be smaller than the archive "
                                   "(%2 bytes)")
                        .arg(결과.크기)
                        .arg(archiveSize);
        결과.파일.clear();
    }
    return 결과;
}
