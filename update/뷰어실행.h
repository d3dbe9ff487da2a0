#pragma once
// The update decision and the viewer's start, apart from any window.

#include "link/버젼순서.h"

#include <QString>
#include <QStringList>

// The viewer, in the executable directory.
inline const QString 뷰어파일이름 = QStringLiteral("Merovan.EXE");

// An update is needed when the local version sorts before the server's or, failing that, when
// the viewer file does not exist (a directory of that name does not count).
bool 업데이트필요(const QString& 로컬버젼, const QString& 서버버젼, const QString& 뷰어경로);

// What the launcher does after the version reply.
enum class 업데이트판단 {
    실행,       // no update needed: the viewer starts as it is
    받기,       // fetch and install the release the server named
    버젼없음,   // an update is needed, but the server named no version
    잘못된버젼, // an update is needed, but the version is one no signature binds (버젼문제)
    이전버젼,   // the release is older than the one recorded: the installed viewer starts as it is
    뷰어없는이전버젼, // the same with no viewer installed: nothing starts
};
// The textual rule above decides whether an update is needed; a release that the dotted
// numbers place before the recorded one is refused all the same, however the need arose (a
// missing viewer is no reason to bring back an old release with a known fault). A version text
// the launcher cannot bind to a signature is refused before anything is fetched. A refusal is
// written to the update log of 실행경로 (the viewer is 실행경로 + 뷰어파일이름).
업데이트판단 업데이트판단하기(const QString& 실행경로, const QString& 로컬버젼,
                              const QString& 서버버젼);

// The tick counter plus 15 s, wrapping at 2^32.
quint32 실행도장(quint32 틱);

// ID, password and launch stamp joined by single spaces; ID and password lose every leading and
// trailing character of code 32 or below. Nothing is quoted.
QString 뷰어명령줄(const QString& 아이디, const QString& 암호, quint32 틱);

// The command line as the viewer receives its arguments: split at spaces, a run of spaces
// separating like one (as the original platform parses a command line).
QStringList 명령줄인자(const QString& 명령줄);

// Makes the viewer file executable: archives made on Windows carry no Unix modes.
void 실행권한주기(const QString& 뷰어경로);

// Starts the viewer (startProgramDetached: never through a shell) with the command line, in the
// executable directory, detached so that it outlives the launcher. Throws DorvanError when it
// cannot be started.
void 뷰어시작(const QString& 뷰어경로, const QString& 명령줄, const QString& 작업폴더);

// The last step after a login: starts the viewer of 실행경로 for this user, with the launch stamp
// of 틱. After an update (새로설치됨) its file is made executable first.
void 뷰어띄우기(const QString& 실행경로, const QString& 아이디, const QString& 암호, quint32 틱,
                bool 새로설치됨);
