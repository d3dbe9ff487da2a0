/*
 * Implements ProfileFile over the raw bytes. splitLines cuts the file into lines that keep their
 * own breaks, and each line is decoded through codepage to spot "[section]" headers and
 * "key=value" lines. Names compare without regard to case. readString scans for the first section
 * of the name and the first key in it. writeString uses the same scan to find where to edit,
 * rejoins all lines byte for byte, and hands the result to replaceFileDurably. Each call reads the
 * file again; the only state kept is the path.
 */
#include "platform/profile_file.h"

#include "platform/codepage.h"
#include "platform/durable_file.h"
#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <vector>

namespace {

// One physical line: its bytes without the line break, and the break as it was in the file.
struct Line {
    QByteArray content;
    // Empty only for a last line that has no break after it.
    QByteArray ending;
};

// A break is "\r\n", a lone "\r" or a lone "\n": "a\r\nb\rc" gives "a" with "\r\n", "b" with "\r",
// and "c" with no ending. Empty data gives no lines.
std::vector<Line> splitLines(const QByteArray& data) {
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype i = start;
        while (i < data.size() && data[i] != '\n' && data[i] != '\r') {
            ++i;
        }
        Line line{data.mid(start, i - start), {}};
        if (i < data.size()) {
            // "\n\r" counts as two breaks, because only "\r" followed by "\n" takes two bytes.
            qsizetype brk = (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
            line.ending = data.mid(i, brk);
            i += brk;
        }
        lines.push_back(std::move(line));
        start = i;
    }
    return lines;
}

// "[name]" with optional blanks around; nullopt for any other line.
std::optional<QString> sectionName(const QString& text) {
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    // Text after the first ']' is ignored, and the name is trimmed: "[ Main ] ;x" gives "Main".
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) {
        return std::nullopt;
    }
    return t.mid(1, close - 1).trimmed();
}

struct KeyLine {
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& text) {
    // The first '=' splits, so a value may hold more of them: " url = a=b " gives key "url" and
    // value "a=b".
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        return std::nullopt;
    }
    KeyLine kl{text.left(eq).trimmed(), text.mid(eq + 1).trimmed()};
    // A value written in matching quotes reads without them.
    if (kl.value.size() >= 2 &&
        ((kl.value.startsWith(QLatin1Char('"')) && kl.value.endsWith(QLatin1Char('"'))) ||
         (kl.value.startsWith(QLatin1Char('\'')) && kl.value.endsWith(QLatin1Char('\''))))) {
        // Quotes are removed only when both ends match: "'x'" reads as x, while "'x\"" stays as
        // written.
        kl.value = kl.value.mid(1, kl.value.size() - 2);
    }
    return kl;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // An unopenable file gives no bytes, hence no lines, so readString falls back to the
        // default.
        return {};
    }
    return f.readAll();
}

} // namespace

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    const std::vector<Line> lines = splitLines(readAll(path_));
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : lines) {
        const QString text = codepage::decode(line.content);
        if (auto name = sectionName(text)) {
            if (inSection) {
                break; // the first section of that name is the one that counts
            }
            inSection = !sectionSeen && sameName(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The first matching key wins, and a 3000-character value returns its first 2047
        // characters.
        if (auto kl = keyLine(text); kl && sameName(kl->key, key)) {
            return kl->value.left(kMaxValueLength);
        }
    }
    return defaultValue;
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString fullPath = QFileInfo(path_).absoluteFilePath();
    // Every failure below except NotSynced ends in this one message.
    const auto fail = [&] {
        throw DorvanError(QStringLiteral("Unable to write to %1").arg(fullPath));
    };

    QByteArray original;
    const bool exists = QFileInfo::exists(fullPath);
    if (exists) {
        QFile f(fullPath);
        if (!f.open(QIODevice::ReadOnly)) {
            fail();
        }
        original = f.readAll();
        // A read-only file stays as it is, as it would on its own.
        if (!(QFileInfo(fullPath).permissions() & QFileDevice::WriteOwner)) {
            fail();
        }
    }
    std::vector<Line> lines = splitLines(original);
    const QByteArray crlf("\r\n");

    // Locate the first section of that name, and the key inside it.
    qsizetype sectionAt = -1;
    // Starts at the header line, so a key added to an empty section goes right after the header.
    qsizetype lastEntry = -1; // last non-blank line of the section
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QString text = codepage::decode(lines[size_t(i)].content);
        if (auto name = sectionName(text)) {
            if (sectionAt >= 0) {
                break;
            }
            if (sameName(*name, section)) {
                sectionAt = lastEntry = i;
            }
            continue;
        }
        if (sectionAt < 0) {
            continue;
        }
        if (!text.trimmed().isEmpty()) {
            // Blank lines do not move lastEntry, so a new key lands after the last entry and above
            // trailing blank lines.
            lastEntry = i;
        }
        // keyAt < 0 keeps the first matching key; later duplicates stay as they are.
        if (auto kl = keyLine(text); kl && keyAt < 0 && sameName(kl->key, key)) {
            keyAt = i;
        }
    }

    // Key and value are written as given, with no quoting or trimming.
    const QByteArray entry = codepage::encode(QString(key + QLatin1Char('=') + value));
    if (keyAt >= 0) {
        // Only the content is swapped; the line keeps its original break.
        lines[size_t(keyAt)].content = entry;
    } else if (sectionAt >= 0) {
        Line& before = lines[size_t(lastEntry)];
        // A final line with no break gets "\r\n", so the new entry does not join it.
        if (before.ending.isEmpty()) {
            before.ending = crlf;
        }
        lines.insert(lines.begin() + lastEntry + 1, Line{entry, crlf});
    } else {
        if (!lines.empty() && lines.back().ending.isEmpty()) {
            lines.back().ending = crlf;
        }
        // A missing section is appended at the end, so a new file holds "[s]\r\nkey=value\r\n".
        lines.push_back(
            Line{codepage::encode(QString(QLatin1Char('[') + section + QLatin1Char(']'))), crlf});
        lines.push_back(Line{entry, crlf});
    }

    QByteArray out;
    out.reserve(original.size() + entry.size() + 16);
    for (const Line& line : lines) {
        out += line.content;
        out += line.ending;
    }

    // A settings file that is a link to one kept elsewhere stays a link: the file it names is
    // the one replaced.
    QFileInfo target(fullPath);
    // At most 40 hops guard against a link loop; if the target is still a link after that, the
    // link path itself is replaced.
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth) {
        target.setFile(target.symLinkTarget());
    }
    try {
        replaceFileDurably(target.isSymLink() ? fullPath : target.absoluteFilePath(), out,
                           Access::Usual);
    } catch (const NotSynced&) {
        throw;
    } catch (const DorvanError&) {
        fail();
    }
}
