#pragma once
// What a cut transfer of an update archive leaves for the next update: the part of the archive
// that arrived (the private folder's archive file) and a small record of what it is part of,
// so that the next update of the same release asks the server only for the rest.
//
// The record lies in the private folder, but it is read back at a later start, after whatever
// may have happened to the folder in between: it is read as outside input. A record that is
// not exactly what this launcher writes is no record, and the transfer starts from zero.

#include <QString>
#include <optional>

struct 받던기록 {
    QString 압축파일명; // the archive's name on the server, as the version reply named it
    qint64 크기 = 0;    // the size the server announced for it
    QString 버젼;       // the release it belongs to
};

// Writes the record into the private folder 폴더 (with its trailing '/'), replacing one that is
// there: a temporary file renamed over the record, so that a crash leaves the old record or the
// new one, never a mix. It is not synced (see the definition). Throws DorvanError when it
// cannot.
void 받던기록쓰기(const QString& 폴더, const 받던기록& 기록);

// The record in 폴더, or nothing when there is none or it is not one this launcher could have
// written (a link, another user's file, too long, a missing or extra line, a size that is no
// positive number, a name that is no plain archive name).
std::optional<받던기록> 받던기록읽기(const QString& 폴더);

// Removes the record; false when one is there and cannot be removed.
bool 받던기록지우기(const QString& 폴더);
