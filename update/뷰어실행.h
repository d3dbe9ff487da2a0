#pragma once
// The update decision and the viewer's start, apart from any window.

#include <QString>
#include <QStringList>

// The viewer, in the executable directory.
inline const QString 뷰어파일이름 = QStringLiteral("Merovan.EXE");

// Ordinal order over UTF-16 code units; a prefix sorts first, the empty text before all others.
bool 버젼이앞선다(const QString& 로컬버젼, const QString& 서버버젼);

// An update is needed when the local version sorts before the server's or, failing that, when
// the viewer file does not exist (a directory of that name does not count).
bool 업데이트필요(const QString& 로컬버젼, const QString& 서버버젼, const QString& 뷰어경로);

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

// Starts the viewer directly (no shell) with the command line's words as its arguments, in the
// executable directory, detached so that it outlives the launcher. Throws DorvanError when it
// cannot be started.
void 뷰어시작(const QString& 뷰어경로, const QString& 명령줄, const QString& 작업폴더);
