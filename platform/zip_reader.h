#pragma once
// A ZIP archive read entry by entry, over libarchive, for a caller that decides itself what each
// entry becomes (the update's delta: a manifest read into memory, payloads written where the
// caller checked they may go). Nothing here writes a file or makes a path from an entry's name.
//
// Failures throw DorvanError naming the archive.

#include <QByteArray>
#include <QString>
#include <functional>

struct archive;
struct archive_entry;

class ZipReader {
public:
    // Reads its own duplicate of fd (a file the caller holds open) from the first byte, so that
    // what is read is exactly the file the caller checked. `name` names it in errors. Throws
    // when it is no file or no ZIP archive.
    ZipReader(int fd, const QString& name);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Moves to the next entry; false after the last. Throws when the archive is damaged or an
    // entry's name cannot be read.
    bool next();
    // The current entry's stored name, as bytes.
    QByteArray name() const { return name_; }
    // A plain file (not a folder, link or other).
    bool isFile() const;
    // The size the entry states, -1 when it states none.
    qint64 size() const;

    // Hands the current entry's bytes to sink block by block; throws, with nothing more read,
    // as soon as more than maxBytes arrive. An exception thrown by sink comes out unchanged.
    void read(const std::function<void(const char* data, qsizetype size)>& sink, qint64 maxBytes);
    // The current entry whole, at most maxBytes.
    QByteArray readAll(qint64 maxBytes);

private:
    QString path_;
    int fd_ = -1;
    archive* archive_ = nullptr;
    archive_entry* entry_ = nullptr;
    QByteArray name_;
};
