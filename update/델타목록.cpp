/*
 * Writes and reads the release delta's manifest. A manifest is a fixed head row, then rows naming
 * the new version, the installed version and the archive, then one "file" or "gone" row per path.
 * Fields are TAB-separated and every row ends in a newline. 델타목록쓰기 formats a 델타목록 and runs the
 * result through 델타목록읽기, so writer and reader share one set of rules. The reader keeps views into
 * the caller's bytes, turns a field into text only where it stores it, and passes every path
 * through 델타경로거절. Once all rows are read, it sorts the paths' bytes and finds duplicates and
 * file-versus-folder clashes in one sweep. Every refusal comes from 거절, carrying the row number,
 * or 0 for the text as a whole.
 */
#include "update/델타목록.h"

#include "link/압축파일명.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/windows_names.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace {

// The first row must equal this exactly, tab and digit included.
const QByteArray 머리행 = "dorvan-delta\t1";

// Rows read between two calls of the caller's check (a cancel, a deadline).
constexpr qint64 kRowsBetweenChecks = 4096;

// Exactly 64 characters from 0-9 and a-f. Upper-case hex is refused, so two hashes of the same
// bytes always compare equal as text.
bool 해시다움(QByteArrayView hex) {
    return hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A decimal number of digits only (no sign, no spaces), at most 최대; -1 when it is none.
qint64 숫자(QByteArrayView text, qint64 최대, int base = 10) {
    // Twenty digits already exceed any limit passed in, so a longer field is refused before it is
    // scanned.
    if (text.isEmpty() || text.size() > 20) {
        return -1;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c >= '0' + base) {
            return -1;
        }
        value = value * base + (c - '0');
        // The limit is checked after each digit, so the value is at most 2^53 before it is
        // multiplied, and times 10 that still fits in qint64.
        if (value > 최대) {
            return -1;
        }
    }
    return value;
}

// The exact inverse of how the reader parses the source field ("same", "whole", "patch:<hash>").
QString 출처글(const 델타파일& 파일) {
    switch (파일.출처) {
    case 델타파일::같음:
        return QStringLiteral("same");
    case 델타파일::통째:
        return QStringLiteral("whole");
    case 델타파일::패치:
        return QStringLiteral("patch:") + QString::fromLatin1(파일.옛sha256);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// Row 0 stands for the text as a whole (its size, encoding or final line end).
[[noreturn]] void 거절(qint64 행, const QString& 왜) {
    throw DorvanError(
        QStringLiteral("The delta's manifest is refused at row %1: %2").arg(행).arg(왜));
}

// A row's TAB-separated fields, which must be exactly 개수 (at most 6).
using 칸 = std::array<QByteArrayView, 6>;
// Every TAB splits a field, so a trailing TAB adds an empty last field that still counts. Fields
// past the sixth are counted but not stored, so a row with seven fields is reported as "7 fields
// where 6 belong" rather than cut short.
칸 칸들(QByteArrayView row, qsizetype 개수, qint64 행) {
    칸 fields;
    qsizetype count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype tab = row.indexOf('\t', from);
        if (count < qsizetype(fields.size())) {
            fields[size_t(count)] = row.sliced(from, (tab < 0 ? row.size() : tab) - from);
        }
        ++count;
        if (tab < 0) {
            break;
        }
        from = tab + 1;
    }
    if (count != 개수) {
        거절(행, QStringLiteral("%1 fields where %2 belong").arg(count).arg(개수));
    }
    return fields;
}

QString 글(QByteArrayView bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace

// Example: "app.zip" and "1.2" give "app.zip.from-1.2.delta". If either the archive name or the
// derived name fails 압축파일명확인, the result is empty instead of an exception.
QString 델타이름(const QString& 압축파일명, const QString& 옛버젼) {
    static const QRegularExpression 버젼꼴(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,63}$"));
    if (!버젼꼴.match(옛버젼).hasMatch()) {
        return {};
    }
    const QString 이름 = 압축파일명 + QStringLiteral(".from-") + 옛버젼 + QStringLiteral(".delta");
    try {
        압축파일명확인(압축파일명);
        압축파일명확인(이름);
    } catch (const DorvanError&) {
        return {};
    }
    return 이름;
}

// A single multi-argument arg fills all three markers in one pass, so a '%' inside a value is
// never read as a marker.
QString 델타주석(const QString& 버젼, const QString& 옛버젼, const QString& 델타이름) {
    return QStringLiteral("version=%1 from=%2 file=%3").arg(버젼, 옛버젼, 델타이름);
}

// The checks run in order and the first problem found is returned. Validity comes first, because
// every later test reads the characters.
QString 델타경로거절(QStringView 경로) {
    if (경로.isEmpty()) {
        return QStringLiteral("an empty path");
    }
    if (!경로.isValidUtf16()) {
        return QStringLiteral("a path that is no valid text");
    }
    if (경로.startsWith(u'/')) {
        return QStringLiteral("an absolute path");
    }
    // Only an ASCII letter followed by a colon counts as a drive prefix. "C:x" is refused here,
    // while "가:x" is left to windowsPathProblem.
    if (경로.size() >= 2 && 경로[1] == u':' && 경로[0].unicode() < 0x80 && 경로[0].isLetter()) {
        return QStringLiteral("a path with a drive prefix");
    }
    for (const QChar c : 경로) {
        if (c == u'\\') {
            return QStringLiteral("a path with a backslash");
        }
        if (c.category() == QChar::Other_Control) {
            return QStringLiteral("a path with a control character");
        }
    }
    // The limit is counted in UTF-8 bytes, not in characters: a Hangul syllable counts as 3.
    if (경로.toUtf8().size() > kMaxDeltaPathBytes) {
        return QStringLiteral("a path longer than %1 bytes").arg(kMaxDeltaPathBytes);
    }
    // tokenize keeps empty parts, so "a//b" and a trailing "a/" both yield an empty component and
    // are refused.
    for (const QStringView part : 경로.tokenize(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..") {
            return QStringLiteral("a path with an empty, \".\" or \"..\" component");
        }
    }
    // Last comes the Windows name check, whose answer is empty when it finds nothing.
    return windowsPathProblem(경로);
}

// The entry name depends only on the new content's hash, so two rows with the same content name
// the same entry.
QString 델타자료이름(const 델타파일& 파일) {
    switch (파일.출처) {
    case 델타파일::같음:
        return {};
    case 델타파일::통째:
        return QStringLiteral("data/") + QString::fromLatin1(파일.sha256);
    case 델타파일::패치:
        return QStringLiteral("data/") + QString::fromLatin1(파일.sha256) + QStringLiteral(".zst");
    }
    return {};
}

QByteArray 델타목록쓰기(const 델타목록& 목록) {
    QString text = QString::fromLatin1(머리행) + u'\n';
    text += QStringLiteral("version\t%1\nfrom\t%2\narchive\t%3\n")
                .arg(목록.버젼, 목록.옛버젼, 목록.압축파일명);
    // The mode is written in octal without a leading zero (0644 becomes "644"), which is the form
    // the reader parses back in base 8. The hash, number and octal digits inserted by the first
    // three arg calls contain no '%'. The source and the path go in one final call, so a '%' in a
    // path is left as it is.
    for (const 델타파일& 파일 : 목록.파일들) {
        text += QStringLiteral("file\t%1\t%2\t%3\t%4\t%5\n")
                    .arg(QString::fromLatin1(파일.sha256))
                    .arg(파일.크기)
                    .arg(파일.모드, 0, 8)
                    .arg(출처글(파일), 파일.경로);
    }
    for (const 델타지움& 지움 : 목록.지운것들) {
        text += QStringLiteral("gone\t%1\t%2\n").arg(QString::fromLatin1(지움.옛sha256), 지움.경로);
    }
    QByteArray bytes = text.toUtf8();
    델타목록읽기(bytes); // throws on what a launcher would refuse
    return bytes;
}

// The reader checks, in order: size, UTF-8, final newline, each row, then the sorted paths. It
// stops at the first refusal.
델타목록 델타목록읽기(QByteArrayView 바이트, const std::function<void()>& 확인) {
    if (바이트.size() > kMaxDeltaManifestBytes) {
        거절(0, QStringLiteral("more than %1 bytes").arg(kMaxDeltaManifestBytes));
    }
    // One pass over the bytes, nothing decoded whole: the text is checked here, and each field
    // becomes text only where it is kept.
    if (!바이트.isValidUtf8()) {
        거절(0, QStringLiteral("not UTF-8 text"));
    }
    // Because the last byte is a newline, the indexOf('\n') in the loop below never returns -1 for
    // any row.
    if (!바이트.endsWith('\n')) {
        거절(0, QStringLiteral("the last row has no line end"));
    }
    델타목록 목록;
    // Every path as the bytes of its row, for the checks across rows once all are read.
    struct 경로자리 {
        QByteArrayView 바이트;
        qint64 행;
        bool 파일;
    };
    // These hold views into the caller's bytes, which stay valid for the whole call.
    std::vector<경로자리> 경로들;
    qint64 행 = 0;
    qsizetype from = 0;
    while (from < 바이트.size()) {
        const qsizetype end = 바이트.indexOf('\n', from);
        const QByteArrayView row = 바이트.sliced(from, end - from);
        from = end + 1;
        ++행;
        // The limit is checked as each row is read, so an oversized text stops at its 200001st
        // row.
        if (행 > kMaxDeltaManifestRows) {
            거절(행, QStringLiteral("more than %1 rows").arg(kMaxDeltaManifestRows));
        }
        // The check runs on rows 4096, 8192 and so on, and once before and once after the sort.
        if (확인 && 행 % kRowsBetweenChecks == 0) {
            확인();
        }
        const qsizetype tab = row.indexOf('\t');
        // A row with no TAB is its own kind and matches nothing below, so it is refused.
        const QByteArrayView kind = tab < 0 ? row : row.first(tab);
        // The head: its four rows in this order, each once.
        if (행 == 1) {
            if (row != 머리행) {
                거절(행, QStringLiteral("not a delta manifest of format 1"));
            }
            continue;
        }
        static const char* const 머리이름[] = {"version", "from", "archive"};
        // Rows 2 to 4 map to 머리이름[0] to [2], and each must be exactly a name and one non-empty
        // value.
        if (행 <= 4) {
            if (kind != 머리이름[행 - 2]) {
                거절(행, QStringLiteral("\"%1\" expected").arg(QLatin1String(머리이름[행 - 2])));
            }
            const QString value = 글(칸들(row, 2, 행)[1]);
            if (value.isEmpty()) {
                거절(행, QStringLiteral("an empty %1").arg(QLatin1String(머리이름[행 - 2])));
            }
            (행 == 2 ? 목록.버젼 : 행 == 3 ? 목록.옛버젼 : 목록.압축파일명) = value;
            continue;
        }
        QByteArrayView 경로바이트;
        const QString* 경로 = nullptr;
        // The six fields of a file row are: kind, hash, size, octal mode, source and path.
        if (kind == "file") {
            const 칸 f = 칸들(row, 6, 행);
            델타파일 파일;
            if (!해시다움(f[1])) {
                거절(행, QStringLiteral("a SHA-256 that is not 64 lower-case hex digits"));
            }
            파일.sha256 = f[1].toByteArray();
            파일.크기 = 숫자(f[2], kMaxDeltaFileSize);
            if (파일.크기 < 0) {
                거절(행, QStringLiteral("a size that is no number from 0 to 2^53"));
            }
            // The limit 0777 is 511, so "1000" or any digit 8 or 9 is refused.
            파일.모드 = int(숫자(f[3], 0777, 8));
            if (파일.모드 < 0) {
                거절(행, QStringLiteral("a mode that is no octal number from 0 to 777"));
            }
            if (f[4] == "same") {
                파일.출처 = 델타파일::같음;
            } else if (f[4] == "whole") {
                파일.출처 = 델타파일::통째;
            } else if (f[4].startsWith("patch:") && 해시다움(f[4].sliced(6))) {
                파일.출처 = 델타파일::패치;
                파일.옛sha256 = f[4].sliced(6).toByteArray();
            } else {
                거절(행, QStringLiteral("a source that is not same, whole or patch:<sha256>"));
            }
            파일.경로 = 글(f[5]);
            경로바이트 = f[5];
            목록.파일들.push_back(std::move(파일));
            // This points at the element just pushed, and is used before the next push_back can
            // move the vector's storage.
            경로 = &목록.파일들.back().경로;
        } else if (kind == "gone") {
            const 칸 f = 칸들(row, 3, 행);
            if (!해시다움(f[1])) {
                거절(행, QStringLiteral("a SHA-256 that is not 64 lower-case hex digits"));
            }
            경로바이트 = f[2];
            목록.지운것들.push_back({f[1].toByteArray(), 글(f[2])});
            경로 = &목록.지운것들.back().경로;
        } else {
            거절(행, QStringLiteral("an unknown row"));
        }
        // The path is checked as text only after it has been stored, and the whole manifest fails
        // on the first bad one.
        const QString 왜 = 델타경로거절(*경로);
        if (!왜.isEmpty()) {
            거절(행, 왜);
        }
        경로들.push_back({경로바이트, 행, kind == "file"});
    }
    // The counter holds the number of rows read, so a text holding only the first row stops here
    // with 1.
    if (행 < 4) {
        거절(행, QStringLiteral("the head is cut short"));
    }
    // Sorted with '/' before every other byte, a path's descendants come right after it: a path
    // listed twice lies next to itself, and a file that is also a folder of another file is
    // followed, among the files, by that file. No byte of a path is NUL (a control character),
    // so '/' can take its place in the order. Different UTF-8 bytes are different texts.
    const auto 순서 = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)); };
    if (확인) {
        확인();
    }
    // Placing '/' lowest makes "a", "a/b", "a-b" sort in that order, so a path's descendants
    // follow it directly. Byte order alone would put "a-b" between them. Equal paths are ordered
    // by row, so the later row is the one reported as listed twice.
    std::sort(경로들.begin(), 경로들.end(), [&](const 경로자리& a, const 경로자리& b) {
        const qsizetype n = std::min(a.바이트.size(), b.바이트.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (a.바이트[i] != b.바이트[i]) {
                return 순서(a.바이트[i]) < 순서(b.바이트[i]);
            }
        }
        return a.바이트.size() < b.바이트.size() ||
               (a.바이트.size() == b.바이트.size() && a.행 < b.행);
    });
    if (확인) {
        확인();
    }
    // 앞파일 is the last file row seen in sorted order. Gone rows still count for duplicates but not
    // for the folder test.
    const 경로자리* 앞파일 = nullptr;
    for (size_t i = 0; i < 경로들.size(); ++i) {
        const 경로자리& 이것 = 경로들[i];
        if (i > 0 && 경로들[i - 1].바이트 == 이것.바이트) {
            거절(이것.행, QStringLiteral("a path listed twice"));
        }
        if (!이것.파일) {
            continue;
        }
        // Example: the file "a" followed by the file "a/b". "a/b" starts with "a" and its next
        // byte is '/', so "a" is named as both a file and a folder.
        if (앞파일 && 이것.바이트.size() > 앞파일->바이트.size() &&
            이것.바이트.startsWith(앞파일->바이트) && 이것.바이트[앞파일->바이트.size()] == '/') {
            throw DorvanError(
                QStringLiteral("The delta's manifest is refused: %1 is both a file and a "
                               "folder")
                    .arg(보일이름(글(앞파일->바이트))));
        }
        앞파일 = &이것;
    }
    return 목록;
}

QByteArray 파일sha256(int fd) {
    return fileSha256Hex(fd);
}
