#pragma once
// The name=value string list of the original's run-time library: request bodies are written
// with it and reply bodies read. Its rules (names without regard to case, an empty value
// removes the line) are what both ends of the server link rely on.

#include <QList>
#include <QString>

class NameValueList {
public:
    // An empty value removes the name; a name already present (any letter case) keeps its
    // place and takes the new value; otherwise the line is appended.
    void setValue(const QString& name, const QString& value);
    // The text after the first '=' of the first line whose part before it equals the name
    // without regard to case; the empty text when there is none.
    QString value(const QString& name) const;

    // Each line followed by CR LF, the last one included.
    QString text() const;
    // Splits at CR LF, lone CR and lone LF; a NUL character ends the text.
    void setText(const QString& text);
    void clear() { lines_.clear(); }
    const QList<QString>& lines() const { return lines_; }

private:
    qsizetype indexOfName(const QString& name) const;
    QList<QString> lines_;
};
