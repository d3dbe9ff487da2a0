#pragma once
// What an update archive's name in the version reply may be. The name arrives over the network
// in the clear, so it is held to one plain file name: it is only ever the remote name on the
// update server and a word in the signature's trusted comment, never a path on the launcher's
// disk. dorvan-admin holds a release to the same rule, so an operator cannot publish a name
// that every launcher would refuse.

#include <QString>
#include <QStringList>

inline constexpr qsizetype kMaxArchiveNameBytes = 128;

// The launcher's own files and folders beside its executable; an archive may not take their
// names, whatever their case.
QStringList 런처고유이름();

// Throws DorvanError with the reason unless 압축파일명 is one path component of letters, digits,
// '.', '_' and '-', not starting with a dot, of 1 to 128 bytes, and none of the launcher's own
// names (런처고유이름() plus 더할이름, e.g. the running executable's name), compared without
// regard to case.
void 압축파일명확인(const QString& 압축파일명, const QStringList& 더할이름 = {});

// The name as a person may see it in a status text or a log line: control characters become
// '?', and a long name is cut with an ellipsis, so a hostile name cannot break a line or fill
// the window.
QString 보일이름(const QString& 이름, qsizetype 최대 = 64);
