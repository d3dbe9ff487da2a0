#include "platform/error.h"
#include "platform/library_files.h"
#include "platform/shared_library.h"
#include "platform/windows_error.h"
#include "platform/zstd_patch.h"

#include <QByteArray>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <io.h>
#include <memory>
#include <optional>
#include <windows.h>
#include <zstd.h>

// The Windows twin of zstd_patch.cpp: the same patches, the output file sized and mapped through
// the system's own calls.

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
    X(ZSTD_findFrameCompressedSize)                                                                \
    X(ZSTD_getFrameContentSize)                                                                    \
    X(ZSTD_decompressDCtx)
// clang-format on

struct ZstdLibrary {
    DORVAN_FUNCTION_TABLE(DORVAN_ZSTD_FUNCTIONS)
};

const ZstdLibrary& zstd() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const ZstdLibrary functions =
        SharedLibrary::functions<ZstdLibrary>(kZstdLibraryFile, QStringLiteral("The delta update"));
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

// The file at fd made exactly `size` bytes long (NTFS allocates what a file grows by, so that a
// full disk is an error here, not a fault on a mapped page later) and mapped for writing.
class MappedOutput {
public:
    MappedOutput(int fd, qint64 size) : size_(size) {
        if (const errno_t err = ::_chsize_s(fd, size); err != 0) {
            throw DorvanError(
                QStringLiteral("Cannot write the patched file: %1").arg(systemError(err)));
        }
        const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        const HANDLE mapping =
            file == INVALID_HANDLE_VALUE
                ? nullptr
                : ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        if (mapping == nullptr) {
            fail(::GetLastError());
        }
        // The view holds the file on its own.
        void* address = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size_t(size));
        const DWORD error = ::GetLastError();
        ::CloseHandle(mapping);
        if (address == nullptr) {
            fail(error);
        }
        address_ = address;
    }
    ~MappedOutput() { ::UnmapViewOfFile(address_); }
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;
    void* data() const { return address_; }

private:
    [[noreturn]] static void fail(DWORD error) {
        throw DorvanError(
            QStringLiteral("Cannot write the patched file: %1").arg(windowsError(error)));
    }
    void* address_ = nullptr;
    qint64 size_;
};

} // namespace

namespace zstd_patch {

int windowLog(qint64 oldSize, qint64 newSize) {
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
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), what);
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog,
                                     windowLog(oldBytes.size(), newBytes.size())),
            what);
    // The frame's own checksum of what it makes: a patch applied to other bytes than it was
    // made from fails in zstd already, before the caller's hash.
    checked(z.ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), what);
    checked(z.ZSTD_CCtx_refPrefix(cctx.get(), oldBytes.data(), size_t(oldBytes.size())), what);
    QByteArray patch(qsizetype(z.ZSTD_compressBound(size_t(newBytes.size()))), Qt::Uninitialized);
    const size_t size = checked(z.ZSTD_compress2(cctx.get(), patch.data(), size_t(patch.size()),
                                                 newBytes.data(), size_t(newBytes.size())),
                                what);
    patch.truncate(qsizetype(size));
    return patch;
}

void apply(QByteArrayView oldBytes, QByteArrayView patch, int outFd, qint64 newSize) {
    const ZstdLibrary& z = zstd();
    const char* what = "The patch is damaged";
    // One frame, whole: a second frame would be decoded without the reference.
    if (checked(z.ZSTD_findFrameCompressedSize(patch.data(), size_t(patch.size())), what) !=
        size_t(patch.size())) {
        throw DorvanError(QStringLiteral("The patch holds more than one frame"));
    }
    const unsigned long long stated =
        z.ZSTD_getFrameContentSize(patch.data(), size_t(patch.size()));
    if (stated == ZSTD_CONTENTSIZE_ERROR) {
        throw DorvanError(QStringLiteral("The patch is damaged"));
    }
    if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != quint64(newSize)) {
        throw DorvanError(QStringLiteral("The patch makes %1 bytes, not the %2 expected")
                              .arg(stated)
                              .arg(newSize));
    }
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(z.ZSTD_createDCtx(),
                                                                  z.ZSTD_freeDCtx);
    if (!dctx) {
        throw DorvanError(QStringLiteral("Cannot apply a patch: out of memory"));
    }
    checked(z.ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                                     windowLog(oldBytes.size(), newSize)),
            what);
    checked(z.ZSTD_DCtx_refPrefix(dctx.get(), oldBytes.data(), size_t(oldBytes.size())), what);
    // Decoded in one pass straight into the mapped file: zstd's streaming decoder would keep a
    // window as large as the file on the heap, the one pass uses the output as its window.
    char none[1];
    std::optional<MappedOutput> out;
    if (newSize > 0) {
        out.emplace(outFd, newSize);
    } else if (const errno_t err = ::_chsize_s(outFd, 0); err != 0) {
        throw DorvanError(
            QStringLiteral("Cannot write the patched file: %1").arg(systemError(err)));
    }
    const size_t made = checked(z.ZSTD_decompressDCtx(dctx.get(), out ? out->data() : none,
                                                      out ? size_t(newSize) : sizeof none,
                                                      patch.data(), size_t(patch.size())),
                                what);
    if (qint64(made) != newSize) {
        throw DorvanError(
            QStringLiteral("The patch makes %1 bytes, not the %2 expected").arg(made).arg(newSize));
    }
}

} // namespace zstd_patch
