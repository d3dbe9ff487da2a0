#pragma once
// The delta dorvan-admin publishes beside a release's archive: what a launcher that has the
// previous release needs to build the new one (see update/델타목록.h for the format).
//
// Both archives are unpacked by the launcher's own extractor into a work folder, so the delta
// names exactly the files, paths and modes a launcher's install of either archive has, and an
// entry the launcher would refuse (a link, a path out of its folder ...) means no delta.

#include "update/델타목록.h"

#include <QString>

struct 릴리스델타 {
    QString 파일;  // the delta, in the work folder; empty when there is none
    QString 이름;  // its name on the update server
    QString 까닭;  // why there is none, for the operator
    델타목록 목록; // what it carries
    qint64 크기 = 0;
};

// Makes the delta from the release 옛압축파일 (version 옛버젼) to 새압축파일 (version 새버젼) in
// 작업폴더, an empty folder of the caller's that holds both unpacked releases meanwhile. A new
// file goes as a zstd patch against the old file at its path when the patch is at most half its
// deflated size, otherwise whole. There is no delta (까닭 says why) when the old version cannot
// name one, either archive cannot be unpacked as a launcher would, a path is refused, or the
// delta would not be smaller than the new archive. Throws DorvanError when the work folder
// cannot be written.
릴리스델타 델타만들기(const QString& 옛압축파일, const QString& 옛버젼, const QString& 새압축파일,
                      const QString& 새버젼, const QString& 작업폴더);
