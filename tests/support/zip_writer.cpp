/*
 * Builds ZIP archives for tests. The three helpers fill a ZipEntry with its file type and a
 * default mode, and writeZip streams the entries through libarchive's ZIP writer in the order
 * given. The writer runs under a locale chosen by utf8Flag, which is made current before anything
 * is written and restored on every way out: on success, and inside fail before it throws.
 */
#include "tests/support/zip_writer.h"

#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdexcept>

ZipEntry zipFile(const QByteArray& name, const QByteArray& data, int perm) {
    return ZipEntry{name, data, AE_IFREG, perm, {}};
}

ZipEntry zipFolder(const QByteArray& name) {
    return ZipEntry{name, {}, AE_IFDIR, 0755, {}};
}

ZipEntry zipLink(const QByteArray& name, const QByteArray& target) {
    return ZipEntry{name, {}, AE_IFLNK, 0777, target};
}

void writeZip(const QString& path, const std::vector<ZipEntry>& entries, bool utf8Flag) {
    // newlocale with a null base builds a fresh locale, and uselocale makes it current for this
    // thread only, so other threads keep their own locale while the archive is written.
    locale_t locale = ::newlocale(LC_ALL_MASK, utf8Flag ? "C.UTF-8" : "C", locale_t(nullptr));
    const locale_t previous = ::uselocale(locale);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    auto fail = [&](const char* what) {
        // The error text is read while the archive still exists, since archive_write_free comes
        // next; a null text becomes "?".
        const std::string text = std::string(what) + ": " + (archive_error_string(a) ?: "?");
        archive_write_free(a);
        ::uselocale(previous);
        ::freelocale(locale);
        throw std::runtime_error(text);
    };
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        fail("open");
    }
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, mode_t(e.perm));
        if (e.type == AE_IFLNK) {
            archive_entry_copy_symlink(entry, e.link.constData());
        } else if (!e.link.isEmpty()) {
            archive_entry_copy_hardlink(entry, e.link.constData());
        }
        // Only regular files carry a size; folders and symlinks are written with size 0.
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        const int rc = archive_write_header(a, entry);
        // The entry is freed once its header is written, whether or not that worked, so fail has
        // no entry to free.
        archive_entry_free(entry);
        if (rc != ARCHIVE_OK) {
            fail("header");
        }
        // An entry with empty data writes no data block at all.
        if (!e.data.isEmpty()) {
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        }
    }
    archive_write_close(a);
    archive_write_free(a);
    ::uselocale(previous);
    ::freelocale(locale);
}

// The UTF-8 text as the bytes codepage::encode gives, for a ZipEntry name that is stored exactly.
QByteArray cp949Name(const char* utf8) {
    return codepage::encode(QString::fromUtf8(utf8));
}
