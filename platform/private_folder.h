#pragma once
// A folder only its user can reach, and the files in it, opened by the fixed names the program
// gives them. What lies in such a folder may still have been tampered with between two runs, so
// nothing in it is trusted for being there: a file is used only when it is a plain file of this
// user's (a link is never followed), and a file is made only where nothing is yet.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

class PrivateFolder {
public:
    // path: the folder, with or without its trailing '/'.
    explicit PrivateFolder(const QString& path);

    // The folder, with a trailing '/'.
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + name; }

    // Makes the folder (this user alone may enter it) or takes the one there, which is made
    // private when it is not. Throws DorvanError when it cannot be made, or when what is there
    // is not a folder of this user's (a link to one is not): it is then left as it is.
    void prepare() const;
    // True when the folder is there and is a folder of this user's, not a link.
    bool isOwn() const;

    // Creates the file name afresh, where nothing may be yet (not even a link), readable by
    // this user alone and open unbuffered for reading and writing. Throws DorvanError
    // "Cannot write <path>: <reason>".
    std::unique_ptr<QFile> createFile(const QString& name) const;
    // Opens name unbuffered for reading and writing; null when it is not there or is not a
    // plain file of this user's.
    std::unique_ptr<QFile> openFile(const QString& name) const;
    // The whole of name; nothing when it is not there, is not a plain file of this user's, or
    // holds more than maxBytes.
    std::optional<QByteArray> readFile(const QString& name, qint64 maxBytes) const;

private:
    QString path_;
};
