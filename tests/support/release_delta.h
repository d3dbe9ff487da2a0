#pragma once
// Release deltas made to order, as a publisher makes them, for the tests and the benchmarks: the
// plan (manifest and payloads) between two releases' files, which a test may edit before it is
// written out as the delta's ZIP archive.

#include "tests/support/zip_writer.h"
#include "update/델타목록.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct DeltaPlan {
    델타목록 manifest;
    QByteArray manifestText;        // 델타목록쓰기(manifest); what writeDelta stores
    std::vector<ZipEntry> payloads; // "data/<sha256>" and "data/<sha256>.zst"
};

// The delta from the release whose files are oldFiles to the one of newFiles (regular files
// only; a name is the path). A file at the same path with the same content is kept as it is; a
// changed one is patched when `patches` and the patch is at most half its size, else carried
// whole; a new one is carried whole; an old path the new release lacks is listed as gone.
DeltaPlan planDelta(const std::vector<ZipEntry>& oldFiles, const std::vector<ZipEntry>& newFiles,
                    const QString& version, const QString& from, const QString& archive,
                    bool patches = true);

// The delta archive: the manifest first, then the payloads.
void writeDelta(const QString& path, const DeltaPlan& plan);

QByteArray sha256Hex(const QByteArray& bytes);
