/*
 * Compresses and inflates the part of a frame after its six-byte request code with zlib, builds
 * whole wire frames, and reads a plain frame's body as text. Compression and inflation both copy
 * the code through codeBytes and feed the rest through zlib in 32 KiB steps. Inflation keeps to a
 * size cap, accepts one stream only, and empties the frame on any failure. 전송프레임 joins the pieces:
 * it writes code and body, compresses them, then appends the terminator.
 */
#include "link/ServerUtil.h"
#include "platform/codepage.h"
#include "platform/error.h"

#include <cstring>
#include <zlib.h>

namespace {

// Each output step first grows the result by this much, then shrinks it back to what zlib actually
// wrote.
constexpr size_t kChunk = 32768;

// zs.msg may be null, so it falls back to an empty text; the message carries the zlib step and its
// return code.
[[noreturn]] void zlibFailure(const char* what, int rc, const z_stream& zs) {
    throw DorvanError(QStringLiteral("%1 failed (%2): %3")
                          .arg(QLatin1String(what))
                          .arg(rc)
                          .arg(QLatin1String(zs.msg != nullptr ? zs.msg : "")));
}

// Releases a deflate or inflate state on every path.
struct DeflateGuard {
    z_stream* zs;
    ~DeflateGuard() { deflateEnd(zs); }
};
struct InflateGuard {
    z_stream* zs;
    ~InflateGuard() { inflateEnd(zs); }
};

// The code as the frame carries it: its first six bytes read as text and written back as
// text. Codes are ASCII digits, which the code page keeps as they are, so the round trip through
// the converter is only needed for anything else.
QByteArray codeBytes(const QByteArray& all) {
    // A frame shorter than the code keeps only the bytes it has; a 3-byte frame yields a 3-byte
    // code and no body.
    const QByteArray raw = all.left(kCodeLength);
    for (char ch : raw) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            // One byte at or above 0x80 sends the whole code through decode and encode, and that
            // result replaces the raw bytes.
            return codepage::encode(codepage::decode(raw));
        }
    }
    return raw;
}

} // namespace

void 스트림압축(TStringStream& 스트림) {
    if (스트림.size() == 0) {
        return;
    }
    const QByteArray& all = 스트림.bytes();
    const QByteArray code = codeBytes(all);
    const qsizetype bodyStart = std::min(kCodeLength, all.size());

    z_stream zs{};
    // Window bits 15 with no offset select the zlib wrapper (header plus Adler-32), which is the
    // only format inflateInit2(&zs, 15) below accepts.
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        zlibFailure("deflateInit2", rc, zs);
    }
    // The guard is made only after a successful init, so deflateEnd never runs on a state that was
    // never set up.
    DeflateGuard guard{&zs};

    // Compressed bytes go straight behind the code, 32 KiB of input and output at a time.
    QByteArray result = code;
    result.reserve(code.size() + qsizetype(deflateBound(&zs, uLong(all.size() - bodyStart))));
    qsizetype at = bodyStart;
    for (;;) {
        // A 70000-byte body goes in as 32768, 32768 and 4464 bytes, and Z_FINISH comes with the
        // last piece; an empty body finishes at once with inLen 0.
        const size_t inLen = std::min<size_t>(kChunk, size_t(all.size() - at));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(all.constData() + at));
        zs.avail_in = uInt(inLen);
        at += qsizetype(inLen);
        const int flush = at >= all.size() ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output window means deflate may still have output pending, so it is
        // called again with the same flush.
        do {
            const qsizetype used = result.size();
            result.resize(used + qsizetype(kChunk));
            zs.next_out = reinterpret_cast<Bytef*>(result.data() + used);
            zs.avail_out = uInt(kChunk);
            rc = deflate(&zs, flush);
            result.resize(used + qsizetype(kChunk - zs.avail_out));
            if (rc == Z_STREAM_ERROR) {
                zlibFailure("deflate", rc, zs);
            }
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH) {
            break;
        }
    }
    // This throws before assign, so the stream keeps its original bytes.
    if (rc != Z_STREAM_END) {
        zlibFailure("deflate", rc, zs);
    }
    // `all` refers to this stream's own bytes, so it must not be replaced until compression is
    // done.
    스트림.assign(std::move(result));
}

void 스트림압축풀기(TStringStream& 스트림) noexcept {
    스트림압축풀기(스트림, kMaxPlainBody);
}

압축풀기결과 스트림압축풀기(TStringStream& 스트림, qsizetype 최대본문) noexcept {
    if (스트림.size() == 0) {
        return 압축풀기결과::성공;
    }
    최대본문 = std::min(최대본문, kMaxPlainBody);
    const auto fail = [&스트림](압축풀기결과 why) {
        스트림.clear();
        return why;
    };
    try {
        const QByteArray& all = 스트림.bytes();
        const qsizetype bodyStart = std::min(kCodeLength, all.size());
        QByteArray result = codeBytes(all);

        z_stream zs{};
        // Raw deflate and gzip data fail here or on the first inflate, as 손상.
        if (inflateInit2(&zs, 15) != Z_OK) {
            return fail(압축풀기결과::손상);
        }
        InflateGuard guard{&zs};

        const qsizetype codeSize = result.size();
        // The guess is four times the compressed size plus 64, capped at the limit: 1000
        // compressed bytes reserve 4064.
        result.reserve(codeSize + std::min<qsizetype>(4 * (all.size() - bodyStart) + 64, 최대본문));
        qsizetype at = bodyStart;
        int rc = Z_OK;
        bool ok = false;
        // A frame that holds only a code never enters the loop, so ok stays false and the frame
        // counts as 손상.
        while (at < all.size()) {
            const size_t inLen = std::min<size_t>(kChunk, size_t(all.size() - at));
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(all.constData() + at));
            zs.avail_in = uInt(inLen);
            at += qsizetype(inLen);
            do {
                const qsizetype used = result.size();
                result.resize(used + qsizetype(kChunk));
                zs.next_out = reinterpret_cast<Bytef*>(result.data() + used);
                zs.avail_out = uInt(kChunk);
                rc = inflate(&zs, Z_NO_FLUSH);
                result.resize(used + qsizetype(kChunk - zs.avail_out));
                // Z_BUF_ERROR only means no progress was possible with these buffers, so more
                // input is read.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    // Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR: not a body of ours.
                    return fail(압축풀기결과::손상);
                }
                // The check runs after each step, so the result can grow up to one chunk past the
                // cap before it is dropped.
                if (result.size() - codeSize > 최대본문) {
                    return fail(압축풀기결과::너무큼);
                }
            } while (zs.avail_out == 0 && rc != Z_STREAM_END);
            if (rc == Z_STREAM_END) {
                // Exactly one stream: anything after its end makes the body unreadable.
                ok = zs.avail_in == 0 && at >= all.size();
                break;
            }
        }
        if (!ok) {
            return fail(압축풀기결과::손상);
        }
        스트림.assign(std::move(result));
        return 압축풀기결과::성공;
    } catch (...) {
        return fail(압축풀기결과::손상);
    }
}

QByteArray 전송프레임(const QString& 코드, const QString& 본문) {
    TStringStream 스트림;
    스트림.writeString(코드);
    스트림.writeString(본문);
    스트림압축(스트림);
    QByteArray 프레임 = 스트림.takeBytes();
    // The terminator goes after compression, so it lies outside the zlib stream.
    프레임.append(kFrameTerminator, kTerminatorLength);
    return 프레임;
}

QString 본문텍스트(const TStringStream& 스트림) {
    const QByteArray& all = 스트림.bytes();
    if (all.size() <= kCodeLength) {
        return {};
    }
    QByteArrayView body(all.constData() + kCodeLength, all.size() - kCodeLength);
    // The text stops at the first NUL: the body "a=1\0junk" reads as "a=1".
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0) {
        body = body.first(nul);
    }
    return codepage::decode(body);
}

std::optional<QString> 엄격한본문텍스트(const TStringStream& 스트림) {
    const QByteArray& all = 스트림.bytes();
    if (all.size() <= kCodeLength) {
        // A frame of only the code gives an empty text rather than nothing; only a NUL gives
        // nullopt.
        return QString();
    }
    const QByteArrayView body(all.constData() + kCodeLength, all.size() - kCodeLength);
    if (body.contains('\0')) {
        return std::nullopt;
    }
    return codepage::decodeExact(body);
}
