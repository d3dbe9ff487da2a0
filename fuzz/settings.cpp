// The settings file as the launcher reads it, whatever it holds: every key the launcher reads,
// then the one write it makes (the installed version). The write must read back, and must not
// change what any other key reads as.

#include "fuzz/check.h"
#include "platform/error.h"
#include "shell/설정파일.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

struct 읽은설정 {
    QString 서버;
    QString 업데이트; // the FTP settings, or the error they gave
    QString 공개키;

    bool operator==(const 읽은설정&) const = default;
};

읽은설정 다읽기(const QString& 폴더) {
    읽은설정 r;
    r.서버 = 서버호스트읽기(폴더);
    try {
        const 업데이트설정 ftp = 업데이트설정읽기(폴더);
        r.업데이트 = QStringList{ftp.호스트, QString::number(ftp.포트), ftp.사용자, ftp.암호}.join(
            QLatin1Char('\n'));
        r.공개키 = ftp.공개키;
    } catch (const DorvanError& e) {
        r.업데이트 = QStringLiteral("error: ") + e.message();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const QString 폴더 = dir.path() + QLatin1Char('/');
    {
        QFile file(설정파일경로(폴더));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }

    const 읽은설정 before = 다읽기(폴더);
    const QString 버젼 = 로컬버젼읽기(폴더);
    FUZZ_CHECK(버젼.size() <= 2047);

    const QString 새버젼 = QStringLiteral("1.23.45.67");
    로컬버젼쓰기(폴더, 새버젼);
    FUZZ_CHECK(로컬버젼읽기(폴더) == 새버젼);
    FUZZ_CHECK(다읽기(폴더) == before);
    return 0;
}
