#pragma once
// The launcher's private folder for updates, inside its own folder: the archive is fetched and
// unpacked here under fixed names, and only a finished unpack is moved beside the launcher. No
// name that came from the network ever names a file here: the launcher alone picks these names,
// and it deletes nothing but what it made here.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The folder's name beside the executable. It starts with a dot, which no archive name may.
inline const QString 업데이트폴더이름 = QStringLiteral(".dorvan-update");
// The record of a cut transfer, beside the part of the archive it describes (see 이어받기.h).
inline const QString 받던기록이름 = QStringLiteral("archive.resume");

class 업데이트폴더 {
public:
    // 실행경로: the launcher's folder with its trailing '/'.
    explicit 업데이트폴더(const QString& 실행경로);
    ~업데이트폴더();
    업데이트폴더(const 업데이트폴더&) = delete;
    업데이트폴더& operator=(const 업데이트폴더&) = delete;

    // The folder, with a trailing '/'.
    QString 경로() const { return 경로_; }

    // Makes the folder (owner only) or takes the one there, and removes what an earlier update
    // left in it but the part of an archive whose transfer was cut and its record (the caller
    // decides whether to continue it or 받던것지우기()). Throws DorvanError when the folder is
    // not a plain folder of this user's, or when a leftover cannot be removed: an update never
    // works over files it did not make.
    void 준비();

    // Creates the archive file afresh (it must not exist), open for reading and writing,
    // readable by the owner alone. It stays open until 치우기(): the signature check and the
    // unpack read this one open file.
    QFile& 압축파일만들기();
    QFile* 압축파일() const { return 압축파일_.get(); }
    // Opens the archive an earlier, cut transfer left, for reading and for writing at its end;
    // null when there is none, or when it is not a plain file of this user's.
    QFile* 받던압축파일열기();
    // When the last byte was written to the part a cut transfer left; nothing when there is no
    // such part, or the folder or the part is not a plain one of this user's.
    std::optional<QDateTime> 받던것시각() const;
    // Closes and removes the archive and the record of its transfer. Throws DorvanError when
    // one is there and cannot be removed.
    void 받던것지우기();

    // Creates the file a release delta is fetched into, as 압축파일만들기 does the archive's.
    // It is never continued: every update that ends removes it.
    QFile& 델타파일만들기();
    QFile* 델타파일() const { return 델타파일_.get(); }

    // The empty folder the archive is unpacked into before anything is moved into place.
    QString 풀폴더() const { return 경로_ + QStringLiteral("staging"); }
    void 풀폴더만들기();

    // Closes and removes what this update made (the archive and its transfer's record, a
    // delta, the unpack folder, the backups of a finished install); with 받던것남기기, the archive
    // and the record stay for the next update to continue. Returns the path of the first thing
    // that could not be removed, empty when all went. While an install journal is there, the
    // unpack folder and the backups are what finishing or rolling it back needs: they stay, and
    // the journal's path is returned.
    QString 치우기(bool 받던것남기기 = false);

private:
    QString 실행경로_;
    QString 경로_;
    std::unique_ptr<QFile> 압축파일_;
    std::unique_ptr<QFile> 델타파일_;
};
