#include "update/이어받기.h"

#include "link/압축파일명.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/private_folder.h"
#include "update/업데이트폴더.h"

#include <QStringList>
#include <algorithm>

namespace {

// A record is three short lines; anything longer is not one.
constexpr qsizetype kMaxRecord = 1024;
constexpr qsizetype kMaxVersion = 64;

bool 제어문자있음(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.isNonCharacter()) {
            return true;
        }
    }
    return false;
}

} // namespace

void 받던기록쓰기(const QString& 폴더, const 받던기록& 기록) {
    const QByteArray text = QStringLiteral("name=%1\nsize=%2\nversion=%3\n")
                                .arg(기록.압축파일명)
                                .arg(기록.크기)
                                .arg(기록.버젼)
                                .toUtf8();
    // Not synced: the record is written before the first byte of the transfer, and two syncs
    // there held the transfer up for longer than its own login. A power cut may lose it (or, on
    // some file systems, leave it empty), and a record that is missing or not whole is no
    // record: the next update then fetches the archive from its start, which is safe, only
    // slower. Nor is the part itself synced as it arrives: after a power cut a record that
    // survived may describe a part with holes, whose continued archive then fails the signature
    // check and is fetched once more from the start. A killed launcher loses nothing: the
    // rename has happened.
    replaceFile(폴더 + 받던기록이름, text, Access::OwnerOnly, Lasting::ThroughCrash);
}

std::optional<받던기록> 받던기록읽기(const QString& 폴더) {
    const std::optional<QByteArray> bytes = PrivateFolder(폴더).readFile(받던기록이름, kMaxRecord);
    if (!bytes || bytes->isEmpty() || !bytes->endsWith('\n')) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*bytes);
    if (text.toUtf8() != *bytes) { // not UTF-8
        return std::nullopt;
    }
    const QStringList lines = text.chopped(1).split(u'\n');
    const QStringList keys{QStringLiteral("name="), QStringLiteral("size="),
                           QStringLiteral("version=")};
    if (lines.size() != keys.size()) {
        return std::nullopt;
    }
    QStringList values;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!lines[i].startsWith(keys[i])) {
            return std::nullopt;
        }
        values << lines[i].mid(keys[i].size());
    }
    받던기록 기록;
    기록.압축파일명 = values[0];
    try {
        압축파일명확인(기록.압축파일명);
    } catch (const DorvanError&) {
        return std::nullopt;
    }
    const QString& size = values[1];
    if (size.isEmpty() || size.size() > 18 ||
        !std::all_of(size.begin(), size.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    기록.크기 = size.toLongLong();
    기록.버젼 = values[2];
    if (기록.크기 <= 0 || 기록.버젼.isEmpty() || 기록.버젼.size() > kMaxVersion ||
        제어문자있음(기록.버젼)) {
        return std::nullopt;
    }
    return 기록;
}

bool 받던기록지우기(const QString& 폴더) {
    return tryRemoveEntry(폴더 + 받던기록이름);
}
