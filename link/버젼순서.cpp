/*
 * Orders dotted version texts field by field, switching between numeric and text comparison; gives
 * a separate plain code-unit order for the update decision; and names what makes a version text
 * unusable. The three helpers exist only for 버젼숫자비교.
 */
#include "link/버젼순서.h"

#include <QStringList>
#include <algorithm>

namespace {

// An empty field is not numeric, so the middle field of "1..2" compares as text.
bool 숫자칸(QStringView 칸) {
    return !칸.isEmpty() &&
           std::all_of(칸.begin(), 칸.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int 글비교(QStringView 앞, QStringView 뒤) {
    const int r = 앞.compare(뒤, Qt::CaseSensitive);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Digits of any length, without turning them into a number that could overflow.
int 숫자비교(QStringView 앞, QStringView 뒤) {
    // Leading zeros are stripped down to one digit: "007" becomes "7" and "000" becomes "0".
    while (앞.size() > 1 && 앞.front() == u'0') {
        앞 = 앞.sliced(1);
    }
    while (뒤.size() > 1 && 뒤.front() == u'0') {
        뒤 = 뒤.sliced(1);
    }
    // Without leading zeros, the longer digit run is the larger number: "10" against "9" gives 1.
    if (앞.size() != 뒤.size()) {
        return 앞.size() < 뒤.size() ? -1 : 1;
    }
    return 글비교(앞, 뒤);
}

} // namespace

int 버젼숫자비교(const QString& 앞, const QString& 뒤) {
    const QList<QStringView> 앞칸 = QStringView(앞).split(u'.');
    const QList<QStringView> 뒤칸 = QStringView(뒤).split(u'.');
    const qsizetype 공통 = std::min(앞칸.size(), 뒤칸.size());
    for (qsizetype i = 0; i < 공통; ++i) {
        // For "1.10" against "1.a", the pair "10" and "a" is mixed, so it compares as text and '1'
        // sorts before 'a'.
        const int r = 숫자칸(앞칸[i]) && 숫자칸(뒤칸[i]) ? 숫자비교(앞칸[i], 뒤칸[i])
                                                         : 글비교(앞칸[i], 뒤칸[i]);
        if (r != 0) {
            return r;
        }
    }
    // "1.0" against "1.0.0" gives -1.
    return 앞칸.size() == 뒤칸.size() ? 0 : 앞칸.size() < 뒤칸.size() ? -1 : 1;
}

bool 버젼이앞선다(const QString& 로컬버젼, const QString& 서버버젼) {
    // Under this order, "1.10" is before "1.9".
    return std::lexicographical_compare(로컬버젼.cbegin(), 로컬버젼.cend(), 서버버젼.cbegin(),
                                        서버버젼.cend(),
                                        [](QChar a, QChar b) { return a.unicode() < b.unicode(); });
}

QString 버젼문제(const QString& 버젼) {
    if (버젼.isEmpty()) {
        return QStringLiteral("an empty version");
    }
    // Length counts UTF-16 code units.
    if (버젼.size() > kMaxVersionLength) {
        return QStringLiteral("a version longer than %1 characters").arg(kMaxVersionLength);
    }
    // A lone surrogate would reach the signature's comment as a replacement character, which
    // other versions may hold too.
    if (!버젼.isValidUtf16()) {
        return QStringLiteral("a version that is no valid text");
    }
    for (const QChar c : 버젼) {
        if (c.category() == QChar::Other_Control) {
            return QStringLiteral("a version with a control character");
        }
        if (c.isSpace()) {
            return QStringLiteral("a version with white space");
        }
    }
    return {};
}
