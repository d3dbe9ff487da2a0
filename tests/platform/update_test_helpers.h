#pragma once
// Small helpers shared by the FTP client and ZIP extractor tests.

#include "platform/error.h"
#include "tests/support/zip_writer.h" // readFileBytes, writeFileBytes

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
