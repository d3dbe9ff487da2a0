/*
 * Lists the launcher's own names and checks an archive name against a series of rules, throwing at
 * the first one broken. 보일이름 makes names fit to show, and every error message that quotes the name
 * uses it.
 */
#include "link/압축파일명.h"

#include "platform/error.h"

QStringList 런처고유이름() {
    return {QStringLiteral("ZUL_Dorvan.ini"), QStringLiteral("dorvan"),
            QStringLiteral("dorvan.exe"), QStringLiteral("Merovan.EXE"), QStringLiteral("Log")};
}

void 압축파일명확인(const QString& 압축파일명, const QStringList& 더할이름) {
    if (압축파일명.isEmpty()) {
        throw DorvanError(QStringLiteral("the archive name is empty"));
    }
    // A lone surrogate would reach the server as a replacement character: another name.
    if (!압축파일명.isValidUtf16()) {
        // 보일이름 keeps the message readable: control characters show as '?', and the name is cut at
        // 64 units.
        throw DorvanError(
            QStringLiteral("the archive name \"%1\" is not valid text").arg(보일이름(압축파일명)));
    }
    // The limit is 247 UTF-8 bytes. A three-byte Hangul syllable fits 82 times (246 bytes); 83
    // syllables (249 bytes) are refused.
    if (압축파일명.toUtf8().size() > kMaxArchiveNameBytes) {
        throw DorvanError(
            QStringLiteral("the archive name is longer than %1 bytes").arg(kMaxArchiveNameBytes));
    }
    for (const QChar c : 압축파일명) {
        // The code unit is shown as four hex digits, so a tab reads as U+0009.
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) {
            throw DorvanError(
                QStringLiteral("the archive name \"%1\" holds the character U+%2; a path "
                               "separator or a control character may not be used")
                    .arg(보일이름(압축파일명))
                    .arg(c.unicode(), 4, 16, QLatin1Char('0')));
        }
    }
    // "." and "..", and hidden files, which the launcher keeps for itself.
    if (압축파일명.startsWith(u'.')) {
        throw DorvanError(
            QStringLiteral("the archive name \"%1\" starts with a dot").arg(보일이름(압축파일명)));
    }
    for (const QString& 고유 : 런처고유이름() + 더할이름) {
        // Empty entries in 더할이름 are skipped, so an empty extra name matches nothing.
        if (!고유.isEmpty() && 압축파일명.compare(고유, Qt::CaseInsensitive) == 0) {
            throw DorvanError(QStringLiteral("the archive name \"%1\" is the launcher's own %2")
                                  .arg(보일이름(압축파일명), 고유));
        }
    }
}

QString 보일이름(const QString& 이름, qsizetype 최대) {
    QString 글;
    // The cut counts UTF-16 code units. A 70-unit name keeps 64 of them and gains "…"; line and
    // paragraph separators and format characters become '?' as well.
    for (const QChar c : 이름.left(최대)) {
        글 += (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
                  ? QChar(u'?')
                  : c;
    }
    if (이름.size() > 최대) {
        글 += QStringLiteral("…");
    }
    return 글;
}
