#include "platform/zip_extractor.h"

#include "platform/archive_library.h"
#include "platform/beneath_writer.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/windows_names.h"
#include "platform/zip_extractor_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Bytes asked of the file per read while extracting.
constexpr size_t kReadBlock = 128 * 1024;
// The same while only the headers are read: libarchive fills a whole block at every entry's
// header, and at the extracting size the check before the first byte would read the archive
// once more in full.
constexpr size_t kHeaderBlock = 8 * 1024;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Closes a file being written however its entry ends; close() reports the error the last
// writes may only show then.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) {
            closeDescriptor(fd_);
        }
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    bool close() const {
        const int fd = std::exchange(fd_, -1);
        return closeDescriptor(fd);
    }

private:
    mutable int fd_;
};

struct ReaderFree {
    void operator()(archive* a) const noexcept { archiveLibrary().archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

QString archiveError(archive* a) {
    const char* text = archiveLibrary().archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// A reader over the open archive file from its first byte. ZIP only: with every format
// enabled, an empty or foreign file would open as some other kind of archive. Names without
// the UTF-8 flag are code page 949, as Korean Windows writes them.
Reader openReader(int fd, const QString& path, size_t block, bool checksums = true) {
    if (!zipsystem::rewind(fd)) {
        throw DorvanError(
            QStringLiteral("Cannot read %1: %2").arg(shown(path), systemError(errno)));
    }
    Reader a(archiveLibrary().archive_read_new());
    if (!a || archiveLibrary().archive_read_support_format_zip(a.get()) != ARCHIVE_OK ||
        archiveLibrary().archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP949") !=
            ARCHIVE_OK) {
        throw DorvanError(QStringLiteral("The ZIP reader cannot start: %1")
                              .arg(a ? archiveError(a.get()) : QString()));
    }
    // A libarchive that does not know the option goes on checking the sums: slower, no less
    // safe.
    if (!checksums) {
        archiveLibrary().archive_read_set_format_option(a.get(), "zip", "ignorecrc32", "1");
    }
    if (archiveLibrary().archive_read_open_fd(a.get(), fd, block) != ARCHIVE_OK) {
        throw DorvanError(
            QStringLiteral("%1 is no ZIP archive: %2").arg(shown(path), archiveError(a.get())));
    }
    return a;
}

// The next entry, or nullptr at the end. A name that cannot be converted (libarchive's warning)
// counts as damage: a name we cannot read is a name we cannot check.
archive_entry* nextEntry(archive* a, const QString& path) {
    archive_entry* entry = nullptr;
    const int r = archiveLibrary().archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
        return nullptr;
    }
    if (r != ARCHIVE_OK) {
        throw DorvanError(QStringLiteral("%1 is damaged: %2").arg(shown(path), archiveError(a)));
    }
    return entry;
}

// The stored name with a backslash read as the folder separator it is on Windows.
QString entryName(archive_entry* entry) {
    return QString::fromUtf8(archiveEntryName(entry).value_or(QByteArray())).replace(u'\\', u'/');
}

// Why an entry may not be extracted beneath `base`, or an empty text when it may.
QString refusal(archive_entry* entry, const QString& name, const QString& base) {
    if (name.isEmpty()) {
        return QStringLiteral("has no name");
    }
    if (name.startsWith(u'/')) {
        return QStringLiteral("is an absolute path");
    }
    if (name.size() >= 2 && name[1] == u':' &&
        ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) {
        return QStringLiteral("names a drive");
    }
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral(".."))) {
        return QStringLiteral("climbs out of its folder");
    }
    for (const QString& part : parts) {
        if (part != u'.') {
            const QString problem = windowsNameProblem(part);
            if (!problem.isEmpty()) {
                return QStringLiteral("is ") + problem;
            }
        }
    }
    if (archiveLibrary().archive_entry_hardlink(entry) != nullptr ||
        archiveLibrary().archive_entry_filetype(entry) == AE_IFLNK) {
        return QStringLiteral("is a link");
    }
    const mode_t type = archiveLibrary().archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
        return QStringLiteral("is not a file or a folder");
    }
    // A folder on the way that is a symbolic link would carry the entry wherever it points.
    QString at = base;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += u'/' + parts[i];
        const zipsystem::Entry there = zipsystem::entryAt(at);
        if (there == zipsystem::Entry::Missing) {
            break; // nothing further along exists yet
        }
        if (there == zipsystem::Entry::Link) {
            return QStringLiteral("would pass through the symbolic link %1").arg(shown(at));
        }
    }
    return {};
}

} // namespace

void ZipExtractor::open(const QString& path) {
    close();
    const int fd = zipsystem::openForReading(path);
    if (fd < 0) {
        throw DorvanError(
            QStringLiteral("Cannot open %1: %2").arg(shown(path), systemError(errno)));
    }
    adopt(fd, path);
}

void ZipExtractor::openDescriptor(int fd, const QString& name) {
    close();
    const int own = duplicateDescriptor(fd);
    if (own < 0) {
        throw DorvanError(
            QStringLiteral("Cannot open %1: %2").arg(shown(name), systemError(errno)));
    }
    adopt(own, name);
}

void ZipExtractor::adopt(int fd, const QString& path) {
    const std::optional<qint64> size = zipsystem::plainFileSize(fd);
    if (!size) {
        closeDescriptor(fd);
        throw DorvanError(QStringLiteral("%1 is no file.").arg(shown(path)));
    }
    if (*size == 0) {
        closeDescriptor(fd);
        throw DorvanError(QStringLiteral("%1 is empty.").arg(shown(path)));
    }
    try {
        zipsystem::NameCharset utf8;
        Reader a = openReader(fd, path, kHeaderBlock);
        nextEntry(a.get(), path);
    } catch (...) {
        closeDescriptor(fd);
        throw;
    }
    fd_ = fd;
    path_ = path;
}

void ZipExtractor::close() noexcept {
    if (fd_ >= 0) {
        closeDescriptor(fd_);
    }
    fd_ = -1;
    path_.clear();
}

void ZipExtractor::extractAll() {
    if (!isOpen()) {
        throw DorvanError(QStringLiteral("No archive is open."));
    }
    // Symbolic links in the base directory's own path are the owner's choice; resolving them
    // here leaves only links beneath it to be refused, by us and by libarchive.
    const QString base = QFileInfo(baseDirectory_).canonicalFilePath();
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        throw DorvanError(
            QStringLiteral("The folder %1 does not exist.").arg(shown(baseDirectory_)));
    }
    zipsystem::NameCharset utf8;

    // First pass, over the headers only: every entry must be fit to extract before anything is
    // written. The sizes add up to the progress total.
    qint64 total = 0;
    qint64 entries = 0;
    bool sizesKnown = true;
    {
        // Windows takes names without regard to case: two entries whose paths differ only in
        // case would be one file there, the later overwriting the earlier, so an archive holding
        // them is refused on every system.
        QHash<QString, QString> folded;
        Reader a = openReader(fd_, path_, kHeaderBlock);
        while (archive_entry* entry = nextEntry(a.get(), path_)) {
            const QString name = entryName(entry);
            const QString why = refusal(entry, name, base);
            if (!why.isEmpty()) {
                throw DorvanError(
                    QStringLiteral("The archive entry \"%1\" %2; nothing was extracted.")
                        .arg(name, why));
            }
            QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
            parts.removeAll(QStringLiteral("."));
            const QString path = parts.join(u'/');
            const QString key = path.toCaseFolded();
            if (const auto other = folded.constFind(key);
                other != folded.constEnd() && *other != path) {
                throw DorvanError(QStringLiteral("The archive entry \"%1\" is one file with \"%2\" "
                                                 "on Windows; nothing was extracted.")
                                      .arg(name, *other));
            }
            folded.insert(key, path);
            ++entries;
            if (archiveLibrary().archive_entry_size_is_set(entry)) {
                total += archiveLibrary().archive_entry_size(entry);
            } else {
                sizesKnown = false;
            }
            if (archiveLibrary().archive_read_data_skip(a.get()) != ARCHIVE_OK) {
                throw DorvanError(
                    QStringLiteral("%1 is damaged: %2").arg(shown(path_), archiveError(a.get())));
            }
        }
    }

    if (onChecked) {
        onChecked(total, entries);
    }
    // An archive whose data runs past the sizes it states is damaged (or lying about the room
    // it needs, which was checked against those sizes).
    const qint64 limit = sizesKnown && (byteLimit < 0 || total < byteLimit) ? total : byteLimit;

    // Second pass: extract. Every entry is written through a descriptor of the base folder,
    // so a link that appears in it after the check above still carries nothing out of it.
    BeneathWriter out(QFile::encodeName(base));
    Reader a = openReader(fd_, path_, kReadBlock, checksums);
    qint64 done = 0;
    int reported = -1;
    const auto progress = [&](int percent) {
        if (percent != reported && onProgress) {
            reported = percent;
            onProgress(percent);
        }
    };
    while (archive_entry* entry = nextEntry(a.get(), path_)) {
        const QString name = entryName(entry);
        const auto failed = [&](const QString& why) {
            throw DorvanError(
                QStringLiteral("Cannot extract \"%1\" from %2: %3").arg(name, shown(path_), why));
        };
        // The name as the file system takes it: no empty or "." components.
        QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        parts.removeAll(QStringLiteral("."));
        const QByteArray native = QFile::encodeName(parts.join(u'/'));
        const mode_t mode = archiveLibrary().archive_entry_perm(entry);
        timespec modified{0, zipsystem::kNoTime};
        if (archiveLibrary().archive_entry_mtime_is_set(entry)) {
            modified = {archiveLibrary().archive_entry_mtime(entry),
                        archiveLibrary().archive_entry_mtime_nsec(entry)};
        }
        // A name ending in a separator is a folder whatever its type ("folder\" from a Windows
        // tool).
        if (name.endsWith(u'/') || archiveLibrary().archive_entry_filetype(entry) == AE_IFDIR) {
            try {
                if (!native.isEmpty()) {
                    out.makeFolder(
                        native,
                        archiveLibrary().archive_entry_filetype(entry) == AE_IFDIR ? mode : 0755,
                        modified);
                }
            } catch (const DorvanError& e) {
                failed(e.message());
            }
            if (onEntry) {
                onEntry();
            }
            continue;
        }
        int file = -1;
        try {
            file = out.createFile(native, mode);
        } catch (const DorvanError& e) {
            failed(e.message());
        }
        const FileCloser closer{file};
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = archiveLibrary().archive_read_data_block(a.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) {
                break;
            }
            if (r != ARCHIVE_OK) {
                failed(archiveError(a.get()));
            }
            if (!writeAllAt(file, static_cast<const char*>(block), size, offset)) {
                failed(systemError(errno));
            }
            done += qint64(size);
            if (limit >= 0 && done > limit) {
                throw DorvanError(QStringLiteral("%1 holds more than the %2 bytes it may write")
                                      .arg(shown(path_))
                                      .arg(limit));
            }
            if (onBlock) {
                onBlock();
            }
            if (total > 0) {
                progress(int(std::min<qint64>(99, done * 100 / total)));
            }
        }
        if (!zipsystem::setModified(file, modified) || !closer.close()) {
            failed(systemError(errno));
        }
        if (onEntry) {
            onEntry();
        }
    }
    // Folder times and modes are set last, when nothing more goes into the folders.
    try {
        out.finish();
    } catch (const DorvanError& e) {
        throw DorvanError(
            QStringLiteral("Cannot finish extracting %1: %2").arg(shown(path_), e.message()));
    }
    progress(100);
}
