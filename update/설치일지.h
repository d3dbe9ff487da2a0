#pragma once
// Putting an unpacked release in place, all or nothing. The files wait in the private update
// folder's staging/ until the unpack is complete; then they are synced, a journal naming every
// file (new or replacing one) and the version is written and synced, each replaced file is
// moved aside into backup/ and the new one moved in, the moves are synced, `Ver` is recorded,
// and only then are the journal and the backups removed: a power cut at any point leaves
// nothing on the disk that the journal or `Ver` names and that is not there whole. A release that
// drops files names them too: each is moved into backup/ like a replaced one, so that it comes back
// with the rest when the install is rolled back, and goes with the backups when it completes. A
// failed move puts the backups back and takes out what was added.
//
// A journal still there at the next start means the launcher was stopped half way: 설치복구
// finishes the install when every new file is already in place and rolls it back otherwise, so
// the viewer is wholly one version and `Ver` names it. The journal lies in a folder only this
// user can write, but it is read as outside input all the same: a row naming anything but a
// plain relative path beneath the launcher's folder, one of the launcher's own names, or a path
// through a symbolic link, is skipped and nothing is done for it.

#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

using 버젼기록함수 = std::function<void(const QString& 버젼)>;

// The new viewer is wholly in place, but its version could not be recorded, or was recorded
// without its folder synced; the text is the writer's own ("Unable to write to <path>", or
// NotSynced's).
class 버젼기록실패 : public DorvanError {
public:
    using DorvanError::DorvanError;
};

// Top-level names beside the executable that an install neither adds, replaces nor removes:
// the launcher's own (settings file, executable, log folder), 더할이름, and the private update
// folder. The viewer is not among them: it is what an install brings.
QStringList 설치금지이름(const QStringList& 더할이름);

// Why 이름 (relative, '/' between folders) may not be installed or removed beneath 실행경로 (with
// its trailing '/'): not a plain relative path, a component Windows would read as another file
// or a device (windowsNameProblem), a first component among 금지이름, or a folder on the way
// that is a symbolic link or no folder. Empty when it may.
QString 설치경로문제(const QString& 실행경로, const QString& 이름, const QStringList& 금지이름);

class 설치일지 {
public:
    // 실행경로 and 폴더 (the private update folder) with their trailing '/'.
    설치일지(QString 실행경로, QString 폴더, QStringList 금지이름);

    QString 일지경로() const { return 폴더_ + QStringLiteral("journal"); }
    QString 풀폴더() const { return 폴더_ + QStringLiteral("staging"); }
    QString 백업폴더() const { return 폴더_ + QStringLiteral("backup"); }
    bool 남아있다() const;

    // Moves everything in staging/ into the launcher's folder, takes away the files 지울파일들
    // names (relative paths, '/' between folders; one that is not there is nothing to take),
    // and records 버젼 with 버젼쓰기. Every move is checked before the first is made (a name the
    // launcher keeps, a folder in a file's way, a path through a symbolic link, a file both to
    // put in and to take away: an error naming it, nothing moved). Throws
    // DorvanError when the install cannot be completed; by then it has been rolled back, or,
    // when even that failed, the journal stays for the next start to finish the roll-back.
    // Throws 버젼기록실패 when every file went in but 버젼쓰기 failed: the install is done and
    // stays, only `Ver` was not written.
    void 바꿔넣기(const QString& 버젼, const 버젼기록함수& 버젼쓰기,
                  const QStringList& 지울파일들 = {});

    enum class 복구결과 { 없음, 마침, 되돌림, 읽을수없음 };
    // Finishes or rolls back an install the journal says was under way; 설명 gets one line for
    // the log. Never throws.
    복구결과 복구(const 버젼기록함수& 버젼쓰기, QString* 설명);

    // Named points on the way (for tests that stop the launcher there): "journal" once the
    // journal is on disk, "moved" after each file put in place, "removed" after each file taken
    // away, "placed" when all are, and "recorded" once `Ver` is written.
    std::function<void(QStringView 지점)> 지나감;

private:
    struct 일지행 {
        enum 종류 { 폴더, 새파일, 바꿀파일, 지울파일 } 종류;
        QString 이름; // relative to the launcher's folder, '/' between folders
    };
    std::vector<일지행> 계획세우기(const QStringList& 지울파일들) const;
    void 일지쓰기(const QString& 버젼, const std::vector<일지행>& 행들) const;
    bool 일지읽기(QString* 버젼, std::vector<일지행>* 행들, int* 거른행) const;
    // Where a row stands: its new file moved in (gone from staging, a file in place), or its
    // file taken away (nothing in its place).
    bool 옮겨짐(const 일지행& 행) const;
    // Puts back what the rows changed; false when something could not be put back.
    bool 되돌리기(const std::vector<일지행>& 행들) const;
    void 일지지우기() const;
    void 지점(QStringView 이름) const;

    QString 실행경로_;
    QString 폴더_;
    QStringList 금지이름_;
};

// At the launcher's start, before anything reads `Ver`: finishes or rolls back an install left
// by a stopped launcher and writes one line about it to the update log. Does nothing when there
// is none. Never throws.
void 설치복구(const QString& 실행경로, const QStringList& 더할이름, const 버젼기록함수& 버젼쓰기);
