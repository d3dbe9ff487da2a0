/*
 * Builds a release delta by comparing two file lists by path: unchanged files are only listed,
 * changed or new ones are listed and carried whole or as a zstd patch against the old content, and
 * old paths missing from the new list are recorded under 지운것들. Payloads come out in name order
 * through std::map. manifestText is serialized last, so later edits to plan.manifest reach the
 * archive only if the caller writes it again.
 */
#include "tests/support/release_delta.h"

#include "platform/zstd_patch.h"

#include <QCryptographicHash>
#include <map>

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

DeltaPlan planDelta(const std::vector<ZipEntry>& oldFiles, const std::vector<ZipEntry>& newFiles,
                    const QString& version, const QString& from, const QString& archive,
                    bool patches) {
    DeltaPlan plan;
    plan.manifest.버젼 = version;
    plan.manifest.옛버젼 = from;
    plan.manifest.압축파일명 = archive;
    std::map<QByteArray, const ZipEntry*> old;
    for (const ZipEntry& e : oldFiles) {
        // On duplicate names the later entry wins.
        old[e.name] = &e;
    }
    // emplace keeps the first bytes stored under a payload name, so files that map to the same
    // name from 델타자료이름 are carried once.
    std::map<QString, QByteArray> carried; // entry name -> bytes, once each
    for (const ZipEntry& e : newFiles) {
        델타파일 file;
        file.sha256 = sha256Hex(e.data);
        file.크기 = e.data.size();
        file.모드 = e.perm;
        file.경로 = QString::fromUtf8(e.name);
        const auto was = old.find(e.name);
        // Same path and identical bytes: listed as 같음 and nothing is carried.
        if (was != old.end() && was->second->data == e.data) {
            file.출처 = 델타파일::같음;
        } else {
            file.출처 = 델타파일::통째;
            QByteArray bytes = e.data;
            if (was != old.end() && patches) {
                QByteArray patch = zstd_patch::make(was->second->data, e.data, 3);
                // The patch is taken only at no more than half the new size: a 1000-byte file
                // takes a patch of at most 500 bytes, otherwise the whole bytes go.
                if (patch.size() * 2 <= e.data.size()) {
                    file.출처 = 델타파일::패치;
                    file.옛sha256 = sha256Hex(was->second->data);
                    bytes = patch;
                }
            }
            carried.emplace(델타자료이름(file), bytes);
        }
        plan.manifest.파일들.push_back(file);
    }
    // Paths only in oldFiles are listed with their old hash; a path in both lists is never listed
    // as gone.
    std::map<QByteArray, bool> kept;
    for (const ZipEntry& e : newFiles) {
        kept[e.name] = true;
    }
    for (const ZipEntry& e : oldFiles) {
        if (!kept.count(e.name)) {
            plan.manifest.지운것들.push_back({sha256Hex(e.data), QString::fromUtf8(e.name)});
        }
    }
    for (const auto& [name, bytes] : carried) {
        plan.payloads.push_back(zipFile(name.toUtf8(), bytes));
    }
    plan.manifestText = 델타목록쓰기(plan.manifest);
    return plan;
}

void writeDelta(const QString& path, const DeltaPlan& plan) {
    // The manifest entry comes first, ahead of the payloads in their name order.
    std::vector<ZipEntry> entries{zipFile("manifest", plan.manifestText)};
    entries.insert(entries.end(), plan.payloads.begin(), plan.payloads.end());
    writeZip(path, entries);
}
