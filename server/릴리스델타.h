#pragma once
// The delta dorvan-admin publishes beside a release's archive: what a launcher that has the
// previous release needs to build the new one (see update/델타목록.h for the format).
//
// Both archives are unpacked by the launcher's own extractor into a work folder, so the delta
// names exactly the files, paths and modes a launcher's install of either archive has, and an
// entry the launcher would refuse (a link, a path out of its folder ...) means no delta.

#include "platform/error.h"
#include "update/델타목록.h"

#include <QByteArray>
#include <QString>
#include <map>

// A release's files as a launcher's install of its archive has them, by their path in it.
struct 풀린파일 {
    QString 실제경로; // where the unpacked copy lies
    QByteArray sha256;
    qint64 크기 = 0;
    int 모드 = 0;
};
using 풀린목록 = std::map<QString, 풀린파일>;

// An archive no launcher would install: an entry its extractor refuses (a link, a path out of
// its folder ...), one that is no plain file, or one that would take the launcher's own names.
class 설치거절 : public DorvanError {
public:
    using DorvanError::DorvanError;
};

// Unpacks 압축파일 into 폴더 (made when missing) with the launcher's own extractor and lists what
// came out. Throws 설치거절 naming the first entry a launcher would refuse, DorvanError when the
// folder cannot be written.
풀린목록 릴리스풀기(const QString& 압축파일, const QString& 폴더);

struct 릴리스델타 {
    QString 파일;  // the delta, in the work folder; empty when there is none
    QString 이름;  // its name on the update server
    QString 까닭;  // why there is none, for the operator
    델타목록 목록; // what it carries
    qint64 크기 = 0;
};

// Makes the delta from the release 옛압축파일 (version 옛버젼) to 새압축파일 (version 새버젼, its
// files 새것 as 릴리스풀기 listed them) in 작업폴더, a folder of the caller's that holds the old
// release unpacked meanwhile. A new file goes as a zstd patch against the old file at its path
// when the patch is at most half its deflated size, otherwise whole. There is no delta (까닭
// says why) when the old version cannot name one, the old archive is one a launcher would
// refuse, or the delta would not be smaller than the new archive. Throws DorvanError when the
// work folder cannot be written.
릴리스델타 델타만들기(const QString& 옛압축파일, const QString& 옛버젼, const QString& 새압축파일,
                      const 풀린목록& 새것, const QString& 새버젼, const QString& 작업폴더);
