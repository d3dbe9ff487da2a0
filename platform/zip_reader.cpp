/*
 * Reads a ZIP archive through libarchive from the reader's own copy of the caller's descriptor.
 * The constructor rewinds that copy and opens it as ZIP only. next() steps from header to header
 * and keeps each stored name, and read() or readAll() pull the current entry's data in blocks
 * under a byte cap. Every libarchive failure becomes a DorvanError carrying the archive's name and
 * the library's message.
 */
#include "platform/zip_reader.h"

#include "platform/archive_library.h"
#include "platform/error.h"
#include "platform/file_descriptor.h"

#include <cerrno>

namespace {

constexpr size_t kReadBlock = 128 * 1024;

QString archiveError(archive* a) {
    const char* text = archiveLibrary().archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

} // namespace

ZipReader::ZipReader(int fd, const QString& name) : path_(name) {
    fd_ = duplicateDescriptor(fd);
    if (fd_ < 0) {
        throw DorvanError(QStringLiteral("Cannot open %1: %2").arg(name, systemError(errno)));
    }
    // The read starts at the first byte even when the caller has already read the file to check
    // it; anything that is not a plain file fails here.
    if (!rewindPlainFile(fd_)) {
        closeDescriptor(fd_);
        throw DorvanError(QStringLiteral("%1 is no file.").arg(name));
    }
    const ArchiveLibrary& lib = archiveLibrary();
    archive_ = lib.archive_read_new();
    // ZIP only: with every format enabled, a foreign file would open as some other archive.
    if (!archive_ || lib.archive_read_support_format_zip(archive_) != ARCHIVE_OK ||
        lib.archive_read_open_fd(archive_, fd_, kReadBlock) != ARCHIVE_OK) {
        // The message is read before the archive is freed, because its text belongs to that
        // archive object.
        const QString why = archive_ ? archiveError(archive_) : QString();
        if (archive_) {
            lib.archive_read_free(archive_);
        }
        closeDescriptor(fd_);
        throw DorvanError(QStringLiteral("%1 is no ZIP archive: %2").arg(name, why));
    }
}

ZipReader::~ZipReader() {
    archiveLibrary().archive_read_free(archive_);
    closeDescriptor(fd_);
}

bool ZipReader::next() {
    entry_ = nullptr;
    const int r = archiveLibrary().archive_read_next_header(archive_, &entry_);
    if (r == ARCHIVE_EOF) {
        // At the end entry_ is null, so isFile() and size() then report no file and -1.
        entry_ = nullptr;
        return false;
    }
    // A warning too: a name that could not be converted is a name that cannot be checked.
    if (r != ARCHIVE_OK) {
        throw DorvanError(QStringLiteral("%1 is damaged: %2").arg(path_, archiveError(archive_)));
    }
    const std::optional<QByteArray> stored = archiveEntryName(entry_);
    if (!stored) {
        throw DorvanError(QStringLiteral("%1 has an entry without a name").arg(path_));
    }
    name_ = *stored;
    return true;
}

bool ZipReader::isFile() const {
    // A hard-link entry can still report AE_IFREG, so it is excluded by its link target before the
    // type is checked.
    return entry_ && archiveLibrary().archive_entry_hardlink(entry_) == nullptr &&
           archiveLibrary().archive_entry_filetype(entry_) == AE_IFREG;
}

qint64 ZipReader::size() const {
    // Zero is a stated size; only an entry with no size recorded gives -1.
    return entry_ && archiveLibrary().archive_entry_size_is_set(entry_)
               ? archiveLibrary().archive_entry_size(entry_)
               : -1;
}

void ZipReader::read(const std::function<void(const char*, qsizetype)>& sink, qint64 maxBytes) {
    qint64 total = 0;
    for (;;) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int r = archiveLibrary().archive_read_data_block(archive_, &block, &length, &offset);
        if (r == ARCHIVE_EOF) {
            return;
        }
        if (r != ARCHIVE_OK) {
            throw DorvanError(
                QStringLiteral("%1 is damaged: %2").arg(path_, archiveError(archive_)));
        }
        // A sparse offset would mean a gap of zeros; a ZIP entry has none.
        if (offset != total) {
            throw DorvanError(
                QStringLiteral("%1 is damaged: %2 has a gap").arg(path_, QString::fromUtf8(name_)));
        }
        total += qint64(length);
        // The cap is checked before sink sees the block, so no byte past maxBytes is handed on;
        // the block that crosses the cap is dropped whole.
        if (total > maxBytes) {
            throw DorvanError(QStringLiteral("%1: %2 holds more than %3 bytes")
                                  .arg(path_, QString::fromUtf8(name_))
                                  .arg(maxBytes));
        }
        sink(static_cast<const char*>(block), qsizetype(length));
    }
}

QByteArray ZipReader::readAll(qint64 maxBytes) {
    QByteArray all;
    read([&all](const char* data, qsizetype size) { all.append(data, size); }, maxBytes);
    return all;
}
