#include "platform/codepage.h"
#include "platform/error.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <windows.h>

namespace codepage {
namespace {

QMutex gNameLock;
QByteArray gName = kDefault;
std::atomic<UINT> gCodePage{CP_ACP};

// The code page a name stands for: "ACP" the machine's ANSI code page, "CP<number>" that one.
std::optional<UINT> codePageOf(const QByteArray& name) {
    if (name.compare("ACP", Qt::CaseInsensitive) == 0) {
        return CP_ACP;
    }
    if (!name.startsWith("CP") && !name.startsWith("cp")) {
        return std::nullopt;
    }
    bool ok = false;
    const uint number = name.mid(2).toUInt(&ok);
    if (!ok || !::IsValidCodePage(number)) {
        return std::nullopt;
    }
    return number;
}

// Bytes to UTF-16; nothing when a byte is not valid in the code page.
std::optional<QString> strictText(UINT cp, const char* bytes, int size) {
    const int units = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    QString text(units, Qt::Uninitialized);
    ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, size,
                          reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
}

} // namespace

QByteArray current() {
    QMutexLocker lock(&gNameLock);
    return gName;
}

void setCurrent(const QByteArray& name) {
    const std::optional<UINT> cp = codePageOf(name);
    if (!cp) {
        throw DorvanError(QStringLiteral("Unknown code page: %1").arg(QString::fromLatin1(name)));
    }
    QMutexLocker lock(&gNameLock);
    gName = name;
    gCodePage.store(*cp);
}

void load() {
    // The system's converters are part of it and always loaded.
}

QByteArray encode(QStringView text) {
    QByteArray out;
    if (text.isEmpty()) {
        return out;
    }
    const UINT cp = gCodePage.load();
    // No best fit: a character the code page cannot hold becomes '?', never a look-alike
    // (which would make another name or password of it). UTF-8 takes neither option.
    const bool utf8 = cp == CP_UTF8 || (cp == CP_ACP && ::GetACP() == CP_UTF8);
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "?";
    // One '?' for each character the code page cannot hold, a character beyond the BMP
    // included: the system would give one for each of its two UTF-16 units. Only UTF-8 and
    // GB18030 hold such characters at all.
    QString units = text.toString();
    if (!utf8 && cp != 54936) {
        units.clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i;
                units += u'?';
            } else {
                units += c.isSurrogate() ? QChar(u'?') : c;
            }
        }
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(units.utf16());
    const int size =
        ::WideCharToMultiByte(cp, flags, wide, int(units.size()), nullptr, 0, fallback, nullptr);
    if (size <= 0) {
        out.fill('?', units.size());
        return out;
    }
    out.resize(size);
    ::WideCharToMultiByte(cp, flags, wide, int(units.size()), out.data(), size, fallback, nullptr);
    return out;
}

namespace {

// Bytes to text, a '?' for each byte that starts no valid character, and on from the next.
QString lenientText(UINT cp, QByteArrayView bytes) {
    if (std::optional<QString> whole = strictText(cp, bytes.data(), int(bytes.size()))) {
        return *whole;
    }
    CPINFO info{};
    const bool doubleByte = ::GetCPInfo(cp, &info) && info.MaxCharSize == 2;
    QString text;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A character is one byte or, for a lead byte of a double-byte code page, two.
        const bool lead =
            doubleByte && ::IsDBCSLeadByteEx(cp, BYTE(bytes[at])) && at + 1 < bytes.size();
        const int width = lead ? 2 : 1;
        if (std::optional<QString> one = strictText(cp, bytes.data() + at, width)) {
            text += *one;
            at += width;
        } else {
            text += u'?';
            ++at;
        }
    }
    return text;
}

} // namespace

QString decode(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    return lenientText(gCodePage.load(), bytes);
}

std::optional<QString> decodeExact(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return QString();
    }
    std::optional<QString> text = strictText(gCodePage.load(), bytes.data(), int(bytes.size()));
    // Only text that turns back into the very same bytes: then no two byte strings can ever
    // give one text.
    if (!text || encode(*text) != bytes) {
        return std::nullopt;
    }
    return text;
}

} // namespace codepage
