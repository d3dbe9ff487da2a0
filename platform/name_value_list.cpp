/*
 * Keeps the lines in order, each ideally "name=value". Lookups scan for the first line whose text
 * before its first '=' matches the name in any letter case, and setText and text convert between
 * the lines and CR LF text.
 */
#include "platform/name_value_list.h"

// Lines without '=' never match, and the first match wins, so a later line with the same name is
// never seen.
qsizetype NameValueList::indexOfName(const QString& name) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString& line = lines_[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void NameValueList::setValue(const QString& name, const QString& value) {
    const qsizetype i = indexOfName(name);
    // Only the first matching line is removed; a duplicate after it then becomes visible.
    if (value.isEmpty()) {
        if (i >= 0) {
            lines_.removeAt(i);
        }
        return;
    }
    // The name is stored in the caller's letter case, even when replacing a line spelled
    // differently.
    QString line = name + QLatin1Char('=') + value;
    if (i >= 0) {
        lines_[i] = std::move(line);
    } else {
        lines_.append(std::move(line));
    }
}

QString NameValueList::value(const QString& name) const {
    const qsizetype i = indexOfName(name);
    if (i < 0) {
        return {};
    }
    const QString& line = lines_[i];
    // "Key=a=b" yields "a=b".
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

QString NameValueList::text() const {
    QString out;
    for (const QString& line : lines_) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

void NameValueList::setText(const QString& text) {
    lines_.clear();
    QStringView rest(text);
    const qsizetype nul = rest.indexOf(QChar(0));
    if (nul >= 0) {
        rest = rest.first(nul);
    }
    qsizetype start = 0;
    while (start < rest.size()) {
        qsizetype i = start;
        while (i < rest.size() && rest[i] != QLatin1Char('\r') && rest[i] != QLatin1Char('\n')) {
            ++i;
        }
        lines_.append(rest.mid(start, i - start).toString());
        // CR LF counts as one break, so "a\r\n\r\nb" gives "a", "", "b", and a final break adds no
        // empty line.
        if (i < rest.size() && rest[i] == QLatin1Char('\r') && i + 1 < rest.size() &&
            rest[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
}
