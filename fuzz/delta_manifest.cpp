// The release delta as the launcher reads it: any bytes as a manifest, and as a zstd patch
// against a fixed reference. A manifest that reads names only paths that pass the path check,
// each once, and reads back the same once written; a patch either fails or makes exactly the
// size it was asked for.

#include "fuzz/check.h"
#include "platform/error.h"
#include "platform/zstd_patch.h"
#include "update/델타목록.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFiles(const 델타목록& a, const 델타목록& b) {
    if (a.파일들.size() != b.파일들.size() || a.지운것들.size() != b.지운것들.size() ||
        a.버젼 != b.버젼 || a.옛버젼 != b.옛버젼 || a.압축파일명 != b.압축파일명) {
        return false;
    }
    for (size_t i = 0; i < a.파일들.size(); ++i) {
        const 델타파일& x = a.파일들[i];
        const 델타파일& y = b.파일들[i];
        if (x.sha256 != y.sha256 || x.크기 != y.크기 || x.모드 != y.모드 || x.출처 != y.출처 ||
            x.옛sha256 != y.옛sha256 || x.경로 != y.경로) {
            return false;
        }
    }
    for (size_t i = 0; i < a.지운것들.size(); ++i) {
        if (a.지운것들[i].옛sha256 != b.지운것들[i].옛sha256 ||
            a.지운것들[i].경로 != b.지운것들[i].경로) {
            return false;
        }
    }
    return true;
}

void manifest(QByteArrayView input) {
    델타목록 read;
    try {
        read = 델타목록읽기(input);
    } catch (const DorvanError&) {
        return;
    }
    QSet<QString> paths;
    for (const 델타파일& f : read.파일들) {
        FUZZ_CHECK(델타경로거절(f.경로).isEmpty());
        FUZZ_CHECK(!paths.contains(f.경로));
        paths.insert(f.경로);
        FUZZ_CHECK(f.크기 >= 0 && f.모드 >= 0 && f.모드 <= 0777);
        FUZZ_CHECK((f.출처 == 델타파일::패치) == !f.옛sha256.isEmpty());
    }
    for (const 델타지움& g : read.지운것들) {
        FUZZ_CHECK(델타경로거절(g.경로).isEmpty());
        FUZZ_CHECK(!paths.contains(g.경로));
        paths.insert(g.경로);
    }
    FUZZ_CHECK(sameFiles(델타목록읽기(델타목록쓰기(read)), read));
}

void patch(QByteArrayView input) {
    static const QByteArray reference = QByteArray("Dorvan fuzz reference\n").repeated(200);
    constexpr qint64 kSize = 4096;
    static const int out = ::memfd_create("patched", MFD_CLOEXEC);
    FUZZ_CHECK(out >= 0 && ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0);
    bool made = true;
    try {
        zstd_patch::apply(reference, input, out, kSize);
    } catch (const DorvanError&) {
        made = false;
    }
    struct stat st {};
    FUZZ_CHECK(::fstat(out, &st) == 0);
    FUZZ_CHECK(made ? st.st_size == kSize : st.st_size <= kSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    manifest(input);
    patch(input);
    return 0;
}
