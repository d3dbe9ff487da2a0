/*
 * Makes and applies zstd patch-from patches, with libzstd's functions looked up on first use.
 * make() compresses the new bytes in one frame, using the old bytes as a referenced prefix,
 * long-distance matching, a content checksum and a window from windowLog(). apply() feeds that
 * frame through a fixed buffer into a descriptor, limiting the window with the same windowLog().
 * It checks that the output never passes newSize and that exactly one whole frame was used.
 * checked() turns every zstd error code into a DorvanError.
 */
#include "platform/zstd_patch.h"

#include "platform/error.h"
#include "platform/shared_library.h"

#include <QByteArray>
#include <bit>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <zstd.h>

namespace {

// clang-format off
#define DORVAN_ZSTD_FUNCTIONS(X)                                                                   \
    X(ZSTD_isError)                                                                                \
    X(ZSTD_getErrorName)                                                                           \
    X(ZSTD_compressBound)                                                                          \
    X(ZSTD_createCCtx)                                                                             \
    X(ZSTD_freeCCtx)                                                                               \
    X(ZSTD_CCtx_setParameter)                                                                      \
    X(ZSTD_CCtx_refPrefix)                                                                         \
    X(ZSTD_compress2)                                                                              \
    X(ZSTD_createDCtx)                                                                             \
    X(ZSTD_freeDCtx)                                                                               \
    X(ZSTD_DCtx_setParameter)                                                                      \
    X(ZSTD_DCtx_refPrefix)                                                                         \
    X(ZSTD_decompressStream)                                                                       \
    X(ZSTD_DStreamOutSize)
// clang-format on

struct ZstdLibrary {
    DORVAN_FUNCTION_TABLE(DORVAN_ZSTD_FUNCTIONS)
};

const ZstdLibrary& zstd() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const ZstdLibrary functions =
        SharedLibrary::functions<ZstdLibrary>("libzstd.so.1", QStringLiteral("The delta update"));
    return functions;
}

// zstd's least window (ZSTD_WINDOWLOG_MIN, in its unstable part) and the most a 64-bit build
// allows.
constexpr int kLeastWindowLog = 10;
constexpr int kMostWindowLog = 31;

// Returns code unless zstd calls it an error; throws "<what>: <zstd's reason>" then.
size_t checked(size_t code, const char* what) {
    const ZstdLibrary& z = zstd();
    if (z.ZSTD_isError(code)) {
        throw DorvanError(QStringLiteral("%1: %2").arg(
            QString::fromLatin1(what), QString::fromLatin1(z.ZSTD_getErrorName(code))));
    }
    return code;
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may take only part of the buffer, so the loop carries on from where it stopped and
        // retries a call cut short by a signal.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DorvanError(
                QStringLiteral("Cannot write the patched file: %1").arg(systemError(errno)));
        }
        data += n;
        size -= size_t(n);
    }
}

} // namespace

namespace zstd_patch {

int windowLog(qint64 oldSize, qint64 newSize) {
    // The floor of 1 keeps largest - 1 from wrapping below zero when both files are empty.
    const quint64 largest = quint64(std::max<qint64>({oldSize, newSize, 1}));
    // ceil(log2(largest)) + 1
    const int log = int(std::bit_width(largest - 1)) + 1;
    return std::clamp(log, kLeastWindowLog, kMostWindowLog);
}

QByteArray make(QByteArrayView oldBytes, QByteArrayView newBytes, int level) {
    const ZstdLibrary& z = zstd();
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(z.ZSTD_createCCtx(),
                                                                  z.ZSTD_freeCCtx);
    if (!cctx) {
        throw DorvanError(QStringLiteral("Cannot make a patch: out of memory"));
    }
    const char* what = "Cannot make a patch";
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), what);
    // Long-distance matching looks for matches across the whole large window that spans the old
    // bytes, not only near the current position.
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), what);
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog,
                                     windowLog(oldBytes.size(), newBytes.size())),
            what);
    // The frame's own checksum of what it makes: a patch applied to other bytes than it was
    // made from fails in zstd already, before the caller's hash.
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), what);
    // The prefix is referenced rather than copied, so oldBytes must stay valid until compress2
    // returns; it serves this one frame only.
    checked(z.ZSTD_CCtx_refPrefix(cctx.get(), oldBytes.data(), size_t(oldBytes.size())), what);
    // compressBound is the most one frame can need, so compress2 cannot run out of room; the
    // buffer is cut to the real size below.
    QByteArray patch(qsizetype(z.ZSTD_compressBound(size_t(newBytes.size()))), Qt::Uninitialized);
    const size_t size = checked(z.ZSTD_compress2(cctx.get(), patch.data(), size_t(patch.size()),
                                                 newBytes.data(), size_t(newBytes.size())),
                                what);
    patch.truncate(qsizetype(size));
    return patch;
}

void apply(QByteArrayView oldBytes, QByteArrayView patch, int outFd, qint64 newSize) {
    const ZstdLibrary& z = zstd();
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(z.ZSTD_createDCtx(),
                                                                  z.ZSTD_freeDCtx);
    if (!dctx) {
        throw DorvanError(QStringLiteral("Cannot apply a patch: out of memory"));
    }
    const char* what = "The patch is damaged";
    checked(z.ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                                     windowLog(oldBytes.size(), newSize)),
            what);
    checked(z.ZSTD_DCtx_refPrefix(dctx.get(), oldBytes.data(), size_t(oldBytes.size())), what);

    // One buffer, reused for every call, holds what each decode step produces before it goes to
    // the file.
    QByteArray buffer(qsizetype(z.ZSTD_DStreamOutSize()), Qt::Uninitialized);
    ZSTD_inBuffer in{patch.data(), size_t(patch.size()), 0};
    qint64 written = 0;
    bool frameEnded = false;
    while (!frameEnded) {
        ZSTD_outBuffer out{buffer.data(), size_t(buffer.size()), 0};
        // The return value is 0 once the frame is fully decoded and flushed; otherwise it is
        // nonzero.
        const size_t left = checked(z.ZSTD_decompressStream(dctx.get(), &out, &in), what);
        // Checked before writing, so the file never grows past newSize: with newSize 100 and 90
        // written, a 20-byte chunk throws before any of it is written.
        if (qint64(out.pos) > newSize - written) {
            throw DorvanError(
                QStringLiteral("The patch makes more than the %1 bytes expected").arg(newSize));
        }
        writeAll(outFd, buffer.constData(), out.pos);
        written += qint64(out.pos);
        frameEnded = left == 0;
        // All input used while the output buffer still has room means zstd can go no further, so
        // the frame would end beyond the patch's bytes.
        if (!frameEnded && in.pos == in.size && out.pos < out.size) {
            throw DorvanError(QStringLiteral("The patch is cut short"));
        }
    }
    // Bytes left after the frame ends would be a second frame or trailing data, and neither is
    // allowed.
    if (in.pos != in.size) {
        throw DorvanError(QStringLiteral("The patch holds more than one frame"));
    }
    // This catches a frame that ends short of newSize; the upper bound was already checked for
    // each chunk.
    if (written != newSize) {
        throw DorvanError(QStringLiteral("The patch makes %1 bytes, not the %2 expected")
                              .arg(written)
                              .arg(newSize));
    }
}

} // namespace zstd_patch
