/*
 * Checks one file-name component, or each component of a '/'-separated path, against what Windows
 * would refuse or read differently: control and reserved characters, trailing dots or spaces,
 * device names with or without an extension, and short-name patterns. Each check returns a phrase
 * for the first problem it finds and an empty string otherwise. windowsPathProblem stops at its
 * first failing component.
 */
#include "platform/windows_names.h"

#include <array>

namespace {

// The device names Windows opens in every folder, with any extension; the digits include the
// superscripts Windows reads as ports too.
bool isDeviceName(QStringView stem) {
    static const std::array<QStringView, 6> kPlain = {u"CON", u"PRN",    u"AUX",
                                                      u"NUL", u"CONIN$", u"CONOUT$"};
    for (const QStringView name : kPlain) {
        if (stem.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // Past the plain names, only a three-letter port prefix plus one digit remains, so any other
    // length is no device. For example, "COM10" has five characters and passes.
    if (stem.size() != 4) {
        return false;
    }
    const QStringView port = stem.first(3);
    if (port.compare(u"COM", Qt::CaseInsensitive) != 0 &&
        port.compare(u"LPT", Qt::CaseInsensitive) != 0) {
        return false;
    }
    const char16_t digit = stem[3].unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' ||
           digit == u'\u00b3';
}

} // namespace

QString windowsNameProblem(QStringView component) {
    if (component.isEmpty() || component == u"." || component == u"..") {
        return {};
    }
    for (const QChar c : component) {
        // Control characters are checked before the switch, so a tab or a NUL gets this message
        // rather than a character-specific one.
        if (c.unicode() < 0x20) {
            return QStringLiteral("a name with a control character");
        }
        switch (c.unicode()) {
        case u'\\':
            return QStringLiteral("a name with a backslash, a folder separator on Windows");
        case u':':
            return QStringLiteral("a name with a colon, a drive or a data stream on Windows");
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return QStringLiteral("a name with the character %1, which Windows does not allow")
                .arg(c);
        default:
            break;
        }
    }
    if (component.endsWith(u'.') || component.endsWith(u' ')) {
        return QStringLiteral("a name ending in a dot or a space, which Windows drops");
    }
    // "NUL.txt" and "nul .txt" are the device as much as "NUL" is.
    QStringView stem = component.left(component.indexOf(u'.'));
    // Worked example: for "nul .txt", indexOf gives 4, left(4) gives "nul ", and chopping the
    // space leaves "nul", a device. With no dot, indexOf is -1 and left(-1) keeps the whole
    // component.
    while (stem.endsWith(u' ')) {
        stem.chop(1);
    }
    if (isDeviceName(stem)) {
        return QStringLiteral("a device name on Windows");
    }
    // A tilde followed by a digit anywhere counts, as in "ab~1" or "x~9y". A tilde in the last
    // place has no next character and passes.
    for (qsizetype i = 0; i + 1 < component.size(); ++i) {
        if (component[i] == u'~' && component[i + 1].unicode() >= u'0' &&
            component[i + 1].unicode() <= u'9') {
            return QStringLiteral("a short name, which Windows may read as another file's");
        }
    }
    return {};
}

QString windowsPathProblem(QStringView path) {
    // SkipEmptyParts means "a//b" and a leading or trailing slash check only "a" and "b".
    for (const QStringView part : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        QString problem = windowsNameProblem(part);
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}
