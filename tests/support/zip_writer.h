#pragma once
// ZIP archives built by the tests with libarchive's writer, names stored as the exact bytes
// given (code page 949 names without the UTF-8 flag, as Korean Windows makes them), or flagged
// as UTF-8.

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <vector>

struct ZipEntry {
    QByteArray name; // stored bytes, exactly
    QByteArray data;
    mode_t type = 0100000; // regular file
    int perm = 0644;
    QByteArray link; // symlink target, or hardlink target when type is a regular file
};

ZipEntry zipFile(const QByteArray& name, const QByteArray& data, int perm = 0644);
ZipEntry zipFolder(const QByteArray& name);
ZipEntry zipLink(const QByteArray& name, const QByteArray& target);

// Under the "C" locale the writer neither converts names nor sets the UTF-8 flag; with
// utf8Flag it runs under a UTF-8 locale, where it flags every non-ASCII name as UTF-8. Throws
// std::runtime_error when the archive cannot be written.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries, bool utf8Flag = false);

// A name in code page 949 bytes ("뷰어" -> BA E4 BE EE).
QByteArray cp949Name(const char* utf8);
