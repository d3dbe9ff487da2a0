#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/openssl_library.h"
#include "platform/windows_error.h"

#include <io.h>
#include <memory>
#include <windows.h>

QByteArray fileSha256Hex(int fd) {
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: a delta
    // hashes every installed file it keeps. The library is opened here, not at start.
    const OpenSslLibrary& ssl = libssl();
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(ssl.EVP_MD_CTX_new(),
                                                                 ssl.EVP_MD_CTX_free);
    if (!ctx || ssl.EVP_DigestInit_ex(ctx.get(), ssl.EVP_sha256(), nullptr) != 1) {
        throw DorvanError(QStringLiteral("Cannot compute a SHA-256"));
    }
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // A read at an offset moves the position of a handle opened for synchronous use, so the
    // position is put back afterwards, as the caller left it.
    LARGE_INTEGER position{};
    if (file == INVALID_HANDLE_VALUE ||
        !::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        throw DorvanError(QStringLiteral("Cannot read a file to hash it: %1")
                              .arg(windowsError(::GetLastError())));
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    quint64 offset = 0;
    DWORD error = ERROR_SUCCESS;
    while (true) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset & 0xffffffff);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD n = 0;
        if (!::ReadFile(file, buffer.data(), DWORD(buffer.size()), &n, &at)) {
            error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) {
                error = ERROR_SUCCESS;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        ssl.EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
        offset += n;
    }
    ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    if (error != ERROR_SUCCESS) {
        throw DorvanError(
            QStringLiteral("Cannot read a file to hash it: %1").arg(windowsError(error)));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ssl.EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}
