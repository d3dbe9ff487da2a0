#pragma once
// The launcher's side of a release delta, once the delta file is in the private update folder
// and its signature checked: read its manifest, check the installed files against it, and build
// the new release's changed files in staging/ from the installed files and the delta, every one
// checked against the signed manifest's size and SHA-256. What goes in afterwards, and in which
// order the stages run, is the update's (업데이트작업): it also decides to fetch the whole archive
// instead when anything here fails.
//
// Nothing from the delta becomes a path before it passed the checks an archive entry passes
// (설치경로문제): a plain relative path beneath the launcher's folder, none of the launcher's own
// names, no symbolic link on the way. Installed files are opened without following a link, and
// what is read from them is only ever a reference whose result is checked by its hash; the new
// files are written beneath an open handle of staging/, through no link, as the archive's are.
// Payloads are written to disk as they are read, and patches are applied from mapped files, so
// memory stays a few MB whatever the release's size.

#include "update/델타목록.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class 델타적용 {
public:
    // 실행경로: the launcher's folder, 폴더: the private update folder (both with their trailing
    // '/'); 금지이름: the names an install may not touch (설치금지이름). 확인 is called at least
    // every block and file: an exception from it (cancel, deadline) comes out unchanged.
    델타적용(QString 실행경로, QString 폴더, QStringList 금지이름, std::function<void()> 확인);

    // Reads the delta open at fd (its signature checked) as a ZIP archive: its manifest, which
    // must be for release 버젼 of 압축파일명 from 옛버젼, and the names of its entries, which must
    // be exactly the payloads the manifest names. Throws DorvanError with the reason.
    void 목록읽기(int fd, const QString& 이름, const QString& 버젼, const QString& 옛버젼,
                  const QString& 압축파일명);
    // Checks the installed files the manifest relies on: every path fit to install, every file
    // kept as it is or patched there with the content the manifest expects, every file that went
    // away absent or as the old release had it. Throws DorvanError naming the first that is not.
    void 설치본확인();
    // What building staging/ will write: bytes and files (for the room check).
    qint64 풀크기() const { return 풀크기_; }
    qint64 풀항목수() const { return qint64(만들파일_.size()); }
    // Writes every new or changed file into staging/ (which must exist and be empty), reading
    // the delta open at fd a second time; 진행 gets the percentage done. Throws DorvanError when
    // a payload is missing, damaged or does not make the file the manifest names.
    void 풀폴더짓기(int fd, const std::function<void(int)>& 진행);
    // The installed files the release drops, for the install to take away.
    QStringList 지울파일들() const { return 지울파일_; }
    // Called after each file written into staging/.
    std::function<void()> 파일마다;

private:
    // Writes the rows reading payload 자료 (the current entry of 읽기) into staging/.
    struct 만들파일 {
        const 델타파일* 파일;
        bool 모드만; // the installed file as it is, under another mode
    };
    void 자료풀기(class ZipReader& 읽기, const std::vector<const 델타파일*>& 행들);
    void 통째쓰기(ZipReader& 읽기, const 델타파일& 행, int 출력);
    void 패치쓰기(ZipReader& 읽기, const 델타파일& 행, int 출력);
    void 복사(const QString& 원본, const 델타파일& 행);
    class FileDescriptor 풀파일열기(const 델타파일& 행) const;
    void 진척(qint64 바이트);

    // staging/, open while 풀폴더짓기 writes into it.
    class BeneathWriter* 풀_ = nullptr;
    QString 실행경로_;
    QString 폴더_;
    QStringList 금지이름_;
    std::function<void()> 확인_;
    델타목록 목록_;
    // The delta's payloads by entry name, with the rows that take each one.
    std::map<QByteArray, std::vector<const 델타파일*>> 자료_;
    std::vector<만들파일> 만들파일_;
    QStringList 지울파일_;
    qint64 풀크기_ = 0;
    qint64 델타크기_ = 0;
    qint64 쓴바이트_ = 0;
    std::function<void(int)> 진행_;
    int 알린진행_ = -1;
};
