#include "platform/codepage.h"

#include "platform/error.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <vector>

namespace codepage {
namespace {

QMutex gNameLock;
QByteArray gName = kDefault;
std::atomic<int> gGeneration{0};

QByteArray nameNow() {
    QMutexLocker lock(&gNameLock);
    return gName;
}

// One converter pair per thread; iconv handles must not be shared between threads.
struct Converters {
    int generation = -1;
    iconv_t toBytes = reinterpret_cast<iconv_t>(-1);
    iconv_t toText = reinterpret_cast<iconv_t>(-1);

    ~Converters() { close(); }
    void close() {
        if (toBytes != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(toBytes);
        }
        if (toText != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(toText);
        }
        toBytes = toText = reinterpret_cast<iconv_t>(-1);
    }
    void refresh() {
        int gen = gGeneration.load();
        if (gen == generation && toBytes != reinterpret_cast<iconv_t>(-1)) {
            return;
        }
        close();
        const QByteArray name = nameNow();
        toBytes = iconv_open(name.constData(), "UTF-32LE");
        toText = iconv_open("UTF-16LE", name.constData());
        generation = gen;
    }
};

DorvanError 모르는코드페이지(const QByteArray& name) {
    return DorvanError(QStringLiteral("Unknown code page: %1").arg(QString::fromLatin1(name)));
}

Converters& converters() {
    thread_local Converters c;
    c.refresh();
    return c;
}

} // namespace

QByteArray current() {
    return nameNow();
}

void setCurrent(const QByteArray& name) {
    iconv_t probe = iconv_open(name.constData(), "UTF-32LE");
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        throw 모르는코드페이지(name);
    }
    iconv_close(probe);
    {
        QMutexLocker lock(&gNameLock);
        gName = name;
    }
    ++gGeneration;
}

void load() {
    const Converters& c = converters();
    if (c.toBytes == reinterpret_cast<iconv_t>(-1) || c.toText == reinterpret_cast<iconv_t>(-1)) {
        throw 모르는코드페이지(nameNow());
    }
}

QByteArray encode(QStringView text) {
    QByteArray out;
    if (text.isEmpty()) {
        return out;
    }
    // UTF-32 gives one unit per character, so a character iconv refuses is skipped exactly.
    // Lone surrogates become U+FFFD here and then '?' below.
    const QList<uint> ucs4 = text.toUcs4();
    Converters& c = converters();
    if (c.toBytes == reinterpret_cast<iconv_t>(-1)) {
        out.fill('?', ucs4.size());
        return out;
    }
    iconv(c.toBytes, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<uint*>(ucs4.constData()));
    size_t inLeft = size_t(ucs4.size()) * 4;
    out.resize(qsizetype(inLeft / 2 + 16));
    size_t written = 0;
    while (inLeft > 0) {
        char* o = out.data() + written;
        size_t oLeft = size_t(out.size()) - written;
        size_t r = iconv(c.toBytes, &in, &inLeft, &o, &oLeft);
        written = size_t(o - out.data());
        if (r != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
        } else {
            // EILSEQ (no such character in the code page) or a malformed unit.
            if (written + 1 > size_t(out.size())) {
                out.resize(out.size() * 2 + 16);
            }
            out[qsizetype(written++)] = '?';
            in += 4;
            inLeft -= 4;
            iconv(c.toBytes, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(qsizetype(written));
    return out;
}

namespace {

// True when the bytes convert with no error at all.
bool convertsCleanly(iconv_t cd, const char* from, size_t size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char16_t> scratch(size + 4);
    char* in = const_cast<char*>(from);
    char* o = reinterpret_cast<char*>(scratch.data());
    size_t oLeft = scratch.size() * 2;
    return iconv(cd, &in, &size, &o, &oLeft) != size_t(-1) && size == 0;
}

// Bytes to UTF-16 through the current code page. A byte sequence the code page does not hold
// (EILSEQ, or EINVAL: a lead byte at the end) becomes one '?' per bad byte and the conversion
// goes on, or, when strict, ends it with nothing.
std::optional<QString> toText(QByteArrayView bytes, bool strict) {
    Converters& c = converters();
    if (c.toText == reinterpret_cast<iconv_t>(-1)) {
        if (strict) {
            return std::nullopt;
        }
        return QString::fromLatin1(bytes);
    }
    iconv(c.toText, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    // One byte never gives more than one UTF-16 unit in a double-byte code page, and '?'
    // replacements keep that bound.
    std::vector<char16_t> buf(inLeft + 4);
    char* o = reinterpret_cast<char*>(buf.data());
    size_t oLeft = buf.size() * 2;
    const auto grow = [&] {
        const size_t used = size_t(o - reinterpret_cast<char*>(buf.data()));
        buf.resize(buf.size() * 2);
        o = reinterpret_cast<char*>(buf.data()) + used;
        oLeft = buf.size() * 2 - used;
    };
    while (inLeft > 0) {
        char* const callStart = in;
        size_t r = iconv(c.toText, &in, &inLeft, &o, &oLeft);
        if (r != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            grow();
            continue;
        }
        if (strict) {
            return std::nullopt;
        }
        if (oLeft < 2) {
            grow();
        }
        const char16_t q = u'?';
        std::memcpy(o, &q, 2);
        o += 2;
        oLeft -= 2;
        // glibc's CP949 converter steps over some unassigned pairs (A2 E8) before it reports
        // them. The bytes it took in this call convert cleanly only when it stopped in front
        // of the bad byte, which is then the one to skip; skipping another would lose a
        // character, or run past the end when the pair was the last one.
        if (convertsCleanly(c.toText, callStart, size_t(in - callStart))) {
            ++in;
            --inLeft;
        }
        iconv(c.toText, nullptr, nullptr, nullptr, nullptr);
    }
    const size_t units = size_t(o - reinterpret_cast<char*>(buf.data())) / 2;
    return QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(units));
}

} // namespace

QString decode(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    return *toText(bytes, false);
}

std::optional<QString> decodeExact(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return QString();
    }
    std::optional<QString> text = toText(bytes, true);
    // Only text that turns back into the very same bytes: then no two byte strings can ever
    // give one text.
    if (!text || encode(*text) != bytes) {
        return std::nullopt;
    }
    return text;
}

} // namespace codepage
