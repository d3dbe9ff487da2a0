#pragma once
// Small helpers shared by the FTP client and ZIP extractor tests.

#include "platform/error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <stdexcept>

// The text of the DorvanError that f throws, or "<no error>".
template <typename F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const DorvanError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

inline QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : bytes) {
        c = char(gen.bounded(256));
    }
    return bytes;
}

// Writes bytes to path, creating its folder.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// The file's bytes, or "<missing>".
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
