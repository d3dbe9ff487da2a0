#pragma once
// Small helpers shared by the FTP client and ZIP extractor tests.

#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/zip_writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <stdexcept>

inline QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : bytes) {
        c = char(gen.bounded(256));
    }
    return bytes;
}
