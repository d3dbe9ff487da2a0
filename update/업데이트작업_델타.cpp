// The update by the release's delta: where it is tried, the order of its stages, and the rule
// that anything but a cancel, the deadline, a failed connection or an install left for the next
// start falls back to the whole archive (see 업데이트작업::실행). The delta's own work is
// 델타적용's.

#include "link/압축파일명.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"
#include "update/델타목록.h"
#include "update/델타적용.h"
#include "update/서명확인.h"
#include "update/업데이트작업.h"

#include <memory>

bool 업데이트작업::델타로받기(const QString& 압축파일명, const QString& 버젼) {
    const QString& 옛버젼 = 설정_.설치된버젼;
    const QString 델타 =
        옛버젼.isEmpty() || 옛버젼 == 버젼 ? QString() : 델타이름(압축파일명, 옛버젼);
    // A cut transfer of this very archive is continued rather than thrown away for a delta.
    const std::optional<받던기록> 전 = 받던기록읽기(폴더_.경로());
    if (델타.isEmpty() || (전 && 전->압축파일명 == 압축파일명 && 전->버젼 == 버젼)) {
        return false;
    }
    try {
        델타설치(압축파일명, 버젼, 델타);
        return true;
    } catch (const 업데이트실패& e) {
        // The whole archive cannot do better after a cancel, past the deadline or without a
        // connection to the server (trying again would only double the wait), and must not
        // start while an install it could not roll back waits for the next start.
        if (e.단계() == 업데이트단계::취소 || e.단계() == 업데이트단계::연결 || 마감지남_ ||
            설치일지(설정_.실행경로, 폴더_.경로(), {}).남아있다()) {
            throw;
        }
        ftp_.onData = nullptr;
        폴더_.치우기(true);
        // A server without the delta, or with one no smaller than the archive, is the usual
        // case for a first release or a large change, not a failure.
        const QString 까닭 = 델타단계_.isEmpty()
                                 ? e.message()
                                 : QStringLiteral("failed at %1: %2").arg(델타단계_, e.message());
        기록(압축파일명, 버젼,
             QStringLiteral("fetches the whole archive: the delta %1 %2")
                 .arg(보일이름(델타, 128), 까닭));
        return false;
    }
}

void 업데이트작업::델타설치(const QString& 압축파일명, const QString& 버젼, const QString& 델타) {
    델타단계_ = QStringLiteral("connect");
    연결하기();
    델타받기(압축파일명, 델타);
    지점(u"fetched");
    델타단계_ = QStringLiteral("signature");
    const QByteArray 서명 = 서명받기(델타);
    try {
        서명주석확인(서명, 해시_, 델타, 설정_.공개키, 델타주석(버젼, 설정_.설치된버젼, 델타));
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
    지점(u"verified");

    단계_ = 업데이트단계::풀기;
    if (풀기시작) {
        풀기시작();
    }
    델타적용 적용(설정_.실행경로, 폴더_.경로(), 설치금지이름(설정_.고유이름), [this] { 확인(); });
    적용.파일마다 = [this] { 지점(u"built"); };
    const int fd = int(폴더_.델타파일()->handle());
    try {
        델타단계_ = QStringLiteral("manifest");
        적용.목록읽기(fd, 델타, 버젼, 설정_.설치된버젼, 압축파일명);
        델타단계_ = QStringLiteral("installed files");
        적용.설치본확인();
        델타단계_ = QStringLiteral("build");
        공간확인(적용.풀크기(), 적용.풀항목수());
        폴더_.풀폴더만들기();
        적용.풀폴더짓기(fd, 풀기_.onProgress);
        델타단계_ = QStringLiteral("install");
        설치하기(압축파일명, 버젼, 적용.지울파일들());
    } catch (const 업데이트실패&) {
        throw;
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
}

void 업데이트작업::델타받기(const QString& 압축파일명, const QString& 델타) {
    단계_ = 업데이트단계::받기;
    델타단계_ = QStringLiteral("size");
    try {
        if (받기시작) {
            받기시작();
        }
        폴더_.준비();
        const qint64 압축크기 = ftp_.size(압축파일명);
        const qint64 크기 = ftp_.size(델타);
        if (크기 < 0) {
            델타단계_.clear();
            실패(QStringLiteral("is not on the server"));
        }
        if (압축크기 >= 0 && 크기 >= 압축크기) {
            델타단계_.clear();
            실패(QStringLiteral("is not smaller than the archive (%1 of %2 bytes)")
                     .arg(크기)
                     .arg(압축크기));
        }
        if (크기 > 설정_.최대크기) {
            실패(QStringLiteral("the server announces %1 bytes, more than the %2 allowed")
                     .arg(크기)
                     .arg(설정_.최대크기));
        }
        // As for the archive: a delta that cannot fit is not begun (and the archive, larger
        // still, is then refused by the same check before its transfer).
        if (const std::optional<qint64> 빈곳 = 받을공간부족(크기)) {
            델타단계_ = QStringLiteral("space");
            실패(QStringLiteral("the delta needs %1 bytes, and only %2 are free")
                     .arg(크기)
                     .arg(*빈곳));
        }
        if (크기알림) {
            크기알림(크기);
        }
        델타단계_ = QStringLiteral("download");
        ftp_.disconnect();
        ftp_.connect();
        ftp_.setBinary();
        QFile& 파일 = 폴더_.델타파일만들기();
        auto 해시 = std::make_unique<minisign::BackgroundPrehasher>();
        ftp_.onData = [&해시](const char* data, qint64 size) {
            해시->update(QByteArrayView(data, size));
        };
        ftp_.get(델타, 파일, 크기);
        ftp_.onData = nullptr;
        if (파일.size() != 크기) {
            실패(QStringLiteral("the transfer ended after %1 of the %2 bytes announced")
                     .arg(파일.size())
                     .arg(크기));
        }
        해시_ = 해시->result();
    } catch (const 업데이트실패&) {
        throw;
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
}
