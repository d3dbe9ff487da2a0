#pragma once
// The release delta's manifest and names, as dorvan-admin writes them and the launcher reads
// them: one code for both ends, so the two never disagree about the format.
//
// A delta takes an installed release to the next one. Its manifest lists every file of the new
// release with its SHA-256, size, mode and where its content comes from (the installed file as
// it is, a whole copy in the delta, or a zstd patch against the installed file), and every file
// of the old release that went away. Nothing in it becomes a path before 델타경로거절 has passed
// it; the reader refuses the whole manifest on the first row that is wrong.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

struct 델타파일 {
    QByteArray sha256; // lower-case hex
    qint64 크기 = 0;
    int 모드 = 0644; // permission bits, at most 0777
    enum 출처 { 같음, 통째, 패치 } 출처 = 같음;
    QByteArray 옛sha256; // the installed file a patch applies to; empty otherwise
    QString 경로;
};

struct 델타지움 {
    QByteArray 옛sha256;
    QString 경로;
};

struct 델타목록 {
    QString 버젼, 옛버젼, 압축파일명;
    std::vector<델타파일> 파일들;
    std::vector<델타지움> 지운것들;
};

// The limits the reader holds a manifest to. A row is some 100 bytes and holds one file of the
// release, so 16 MiB is well over a hundred thousand files; what the reader keeps of it is a few
// times its size in memory.
inline constexpr qint64 kMaxDeltaManifestBytes = 16LL * 1024 * 1024;
inline constexpr qint64 kMaxDeltaManifestRows = 200000;
inline constexpr qint64 kMaxDeltaFileSize = 1LL << 53;
inline constexpr qsizetype kMaxDeltaPathBytes = 4096;

// The delta's name on the update server: 압축파일명 + ".from-" + 옛버젼 + ".delta". Empty when
// there can be none: 옛버젼 is not [0-9A-Za-z][0-9A-Za-z._-]* of at most 64 characters, or the
// name (or its signature's, + ".minisig") would not pass the archive name check.
QString 델타이름(const QString& 압축파일명, const QString& 옛버젼);
// The trusted comment its signature carries: "version=<new> from=<old> file=<delta name>".
QString 델타주석(const QString& 버젼, const QString& 옛버젼, const QString& 델타이름);

// The manifest's text. Throws DorvanError when the manifest could not be read back (a path or
// a field the reader refuses), so the publisher never writes a delta every launcher refuses.
QByteArray 델타목록쓰기(const 델타목록& 목록);
// Reads a manifest, in time and memory linear in its size. Throws DorvanError naming the row
// and why: not UTF-8, a row that is no known kind or has the wrong fields, a hash that is not
// 64 lower-case hex digits, a size or mode out of range, a refused path (델타경로거절), a path
// listed twice or both a file and a folder of another file, or a limit passed. 확인 is called
// every few thousand rows: an exception from it (a cancel, a deadline) comes out unchanged.
델타목록 델타목록읽기(QByteArrayView 글, const std::function<void()>& 확인 = {});

// Why a manifest path is refused, empty when it is fine: empty, absolute, a drive prefix, an
// empty, "." or ".." component, a backslash, a control character, more than 4096 bytes, or a
// component Windows would read as another file or a device (windowsNameProblem).
QString 델타경로거절(QStringView 경로);

// The archive entry that carries a file's content: "data/<sha256>" for a whole file,
// "data/<sha256>.zst" for a patch; empty for a file the delta does not carry.
QString 델타자료이름(const 델타파일& 파일);

// The SHA-256 (lower-case hex) of the whole file open at fd, read from its first byte whatever
// the descriptor's offset. Throws DorvanError when it cannot be read.
QByteArray 파일sha256(int fd);
