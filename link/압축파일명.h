#pragma once
// What an update archive's name in the version reply may be. The name arrives over the network
// in the clear, but it is only ever the remote name on the update server and a word in the
// signature's trusted comment: the launcher stores the archive under a fixed name of its own, so
// the name never becomes a path on its disk. It may therefore be any text a release is called
// (Hangul and spaces included); refused is only what could still do harm on its way to the
// server or where a person reads it. dorvan-admin holds a release to the same rule, so an
// operator cannot publish a name that every launcher would refuse.

#include <QString>
#include <QStringList>

// The longest name in UTF-8 bytes: an FTP server keeps the archive as a file, whose name may
// have 255 bytes on the usual file systems, and its signature beside it under the name plus
// ".minisig".
inline constexpr qsizetype kMaxArchiveNameBytes = 255 - 8;

// The launcher's own files and folders beside its executable; an archive may not take their
// names, whatever their case.
QStringList 런처고유이름();

// Throws DorvanError with the reason when 압축파일명 is empty, is no valid text, holds a path
// separator ('/' or '\\'), a control character or NUL (a line break would end the FTP
// command), starts with a dot (".", ".." and hidden files), is longer than
// kMaxArchiveNameBytes, or is one of the launcher's own names (런처고유이름() plus 더할이름,
// e.g. the running executable's name), compared without regard to case.
void 압축파일명확인(const QString& 압축파일명, const QStringList& 더할이름 = {});

// The name as a person may see it in a status text or a log line: control characters become
// '?', and a long name is cut with an ellipsis, so a hostile name cannot break a line or fill
// the window.
QString 보일이름(const QString& 이름, qsizetype 최대 = 64);
