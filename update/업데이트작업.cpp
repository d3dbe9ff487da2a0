#include "update/업데이트작업.h"

#include "link/버젼순서.h"
#include "link/압축파일명.h"
#include "platform/daily_log.h"
#include "platform/disk_space.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"
#include "update/뷰어실행.h"
#include "update/서명확인.h"
#include "update/이어받기.h"

#include <QBuffer>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QString 서명확장자 = QStringLiteral(".minisig");

// Room kept for the install journal and the folders it makes in the private folder.
constexpr qint64 kJournalRoom = 256 * 1024;

// How often 계속 is asked: often enough that a click on cancel is seen at once.
constexpr qint64 kAskEveryMs = 50;

qint64 지금() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clears the hooks the update set on the caller's components, however it ends.
template <typename T> class 잠시설정 {
public:
    잠시설정(T& 자리, T 값) : 자리_(자리) { 자리_ = std::move(값); }
    ~잠시설정() { 자리_ = nullptr; }
    잠시설정(const 잠시설정&) = delete;
    잠시설정& operator=(const 잠시설정&) = delete;

private:
    T& 자리_;
};

// Takes a progress event away for a while and gives it back, however the while ends.
class 잠시빼기 {
public:
    explicit 잠시빼기(std::function<void(qint64)>& 자리)
        : 자리_(자리), 원래_(std::exchange(자리, nullptr)) {}
    ~잠시빼기() { 자리_ = std::move(원래_); }
    잠시빼기(const 잠시빼기&) = delete;
    잠시빼기& operator=(const 잠시빼기&) = delete;

private:
    std::function<void(qint64)>& 자리_;
    std::function<void(qint64)> 원래_;
};

// A part kept from a cut transfer is dropped after this long: a server that stalls on purpose
// must not leave it behind for good.
constexpr qint64 kKeptPartDays = 7;

} // namespace

QString 단계이름(업데이트단계 단계) {
    switch (단계) {
    case 업데이트단계::이름확인:
        return QStringLiteral("name");
    case 업데이트단계::버젼확인:
        return QStringLiteral("version");
    case 업데이트단계::연결:
        return QStringLiteral("connect");
    case 업데이트단계::받기:
        return QStringLiteral("download");
    case 업데이트단계::공간:
        return QStringLiteral("space");
    case 업데이트단계::서명확인:
        return QStringLiteral("signature");
    case 업데이트단계::풀기:
        return QStringLiteral("unpack");
    case 업데이트단계::취소:
        return QStringLiteral("cancelled");
    }
    return {};
}

업데이트작업::업데이트작업(업데이트설정 설정, FtpClient& ftp, ZipExtractor& 풀기)
    : 설정_(std::move(설정)), ftp_(ftp), 풀기_(풀기), 폴더_(설정_.실행경로) {}

void 업데이트작업::실패(const QString& 이유) const {
    throw 업데이트실패(단계_, 이유);
}

void 업데이트작업::확인() {
    const qint64 now = 지금();
    if (now > 마감_) {
        마감지남_ = true;
        실패(QStringLiteral("the update took longer than %1 s").arg(설정_.제한시간초));
    }
    if (계속 && (마지막확인_ < 0 || now - 마지막확인_ >= kAskEveryMs)) {
        마지막확인_ = now;
        if (!계속()) {
            throw 업데이트실패(업데이트단계::취소, QStringLiteral("cancelled by the user"));
        }
    }
}

void 업데이트작업::기록(const QString& 압축파일명, const QString& 버젼, const QString& 줄) const {
    // The reason may quote the server: one line, control characters shown as '?'.
    appendDailyLog(설정_.실행경로, QStringLiteral("Update"),
                   QStringLiteral("update of %1 (version %2) %3")
                       .arg(보일이름(압축파일명, 128), 보일이름(버젼, 64), 보일이름(줄, 2048)));
}

QString 업데이트작업::실행(const QString& 압축파일명, const QString& 버젼) {
    마감_ = 지금() + qint64(설정_.제한시간초) * 1000;
    받던것_ = 받던것::그대로;
    이어받음_ = false;
    마감지남_ = false;
    버젼기록오류_.clear();
    잠시설정<std::function<void()>> 기다리며(ftp_.onWait, [this] { 확인(); });
    잠시설정<std::function<void()>> 풀며(풀기_.onBlock, [this] { 확인(); });
    try {
        단계_ = 업데이트단계::이름확인;
        try {
            압축파일명확인(압축파일명, 설정_.고유이름);
        } catch (const DorvanError& e) {
            실패(e.message());
        }
        // The signature's comment binds this version only when it cannot be read as another
        // release's; the decision refuses such a version already, this is for any other caller.
        단계_ = 업데이트단계::버젼확인;
        if (const QString 문제 = 버젼문제(버젼); !문제.isEmpty()) {
            실패(문제);
        }
        // An install that a stopped launcher left half done is settled before anything else
        // touches the private folder (the start settles it too; this is for when it could not).
        설치복구(설정_.실행경로, 설정_.고유이름, 설정_.버젼쓰기);
        받던것만료(설정_.실행경로, 받던기록{압축파일명, 0, 버젼});
        if (델타로받기(압축파일명, 버젼)) {
            return 폴더_.치우기();
        }
        받기(압축파일명, 버젼, false);
        지점(u"fetched");
        try {
            서명검사(서명받기(압축파일명), 압축파일명, 버젼);
        } catch (const 업데이트실패& e) {
            // Bytes kept from an earlier transfer may have been damaged on the disk since, or
            // the server may hold another file under the same name, size and version now: one
            // more transfer, whole, before the release counts as broken.
            if (!이어받음_ || e.단계() != 업데이트단계::서명확인) {
                throw;
            }
            기록(압축파일명, 버젼,
                 QStringLiteral("continued from an earlier transfer failed the check (%1); "
                                "fetching it again from the start")
                     .arg(e.message()));
            받기(압축파일명, 버젼, true);
            서명검사(서명받기(압축파일명), 압축파일명, 버젼);
        }
        지점(u"verified");
        풀어넣기(압축파일명, 버젼);
    } catch (const 업데이트실패& e) {
        ftp_.onData = nullptr;
        풀기_.close();
        // Nothing of a failed update stays but its line in the log, and the part of an archive
        // whose transfer was cut, for the next update to continue.
        bool 남기기 = 받던것_ == 받던것::그대로;
        if (받던것_ == 받던것::받는중 && 폴더_.압축파일()) {
            const qint64 받은만큼 = 폴더_.압축파일()->size();
            남기기 = 받은만큼 > 0 && 받은만큼 < 알린크기_;
        }
        폴더_.치우기(남기기);
        기록(압축파일명, 버젼,
             QStringLiteral("failed at %1: %2").arg(단계이름(e.단계()), e.message()));
        throw;
    }
    return 폴더_.치우기();
}

void 업데이트작업::연결하기() {
    단계_ = 업데이트단계::연결;
    ftp_.setHost(설정_.호스트);
    ftp_.setPort(설정_.포트);
    ftp_.setUsername(설정_.사용자);
    ftp_.setPassword(설정_.암호);
    try {
        if (ftp_.connected()) {
            ftp_.quit();
        }
        ftp_.connect();
    } catch (const 업데이트실패&) {
        throw;
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
    if (!ftp_.connected()) {
        실패(QStringLiteral("not connected after the login"));
    }
}

void 업데이트작업::받기(const QString& 압축파일명, const QString& 버젼, bool 처음부터) {
    연결하기();
    단계_ = 업데이트단계::받기;
    try {
        if (받기시작) {
            받기시작();
        }
        폴더_.준비();
        const qint64 크기 = ftp_.size(압축파일명);
        알린크기_ = 크기;
        if (크기알림) {
            크기알림(크기);
        }
        if (크기 > 설정_.최대크기) {
            실패(QStringLiteral("the server announces %1 bytes, more than the %2 allowed")
                     .arg(크기)
                     .arg(설정_.최대크기));
        }
        ftp_.disconnect();
        ftp_.connect();
        ftp_.setBinary();

        // What an earlier transfer of this very release left is continued; anything else
        // starts from zero. Without an announced size nothing says what the part belongs to.
        QFile* 압축파일 = nullptr;
        if (!처음부터 && 크기 > 0) {
            const std::optional<받던기록> 전 = 받던기록읽기(폴더_.경로());
            if (전 && 전->압축파일명 == 압축파일명 && 전->크기 == 크기 && 전->버젼 == 버젼) {
                압축파일 = 폴더_.받던압축파일열기();
                if (압축파일 && (압축파일->size() <= 0 || 압축파일->size() >= 크기)) {
                    압축파일 = nullptr;
                }
            }
        }
        if (!압축파일) {
            폴더_.받던것지우기();
            압축파일 = &폴더_.압축파일만들기();
        }
        // An archive that cannot fit is not begun: the user learns why at once, rather than
        // from a transfer that breaks when the disk runs full. A part already kept stays.
        if (크기 > 0) {
            const qint64 남은크기 = 크기 - 압축파일->size();
            if (const std::optional<qint64> 빈곳 = 받을공간부족(남은크기)) {
                받던것_ = 압축파일->size() > 0 ? 받던것::그대로 : 받던것::지움;
                단계_ = 업데이트단계::공간;
                실패(QStringLiteral("the archive needs %1 more bytes, and only %2 are free")
                         .arg(남은크기)
                         .arg(*빈곳));
            }
        }
        // Written before the first byte, so that even a launcher killed during the transfer
        // leaves a part the next one can continue. Without it the update still runs, but a
        // part would be nobody's.
        받던것_ = 받던것::지움;
        if (크기 > 0) {
            try {
                받던기록쓰기(폴더_.경로(), {압축파일명, 크기, 버젼});
                받던것_ = 받던것::받는중;
            } catch (const DorvanError& e) {
                기록(압축파일명, 버젼,
                     QStringLiteral("cannot keep a record to continue a cut transfer: %1")
                         .arg(e.message()));
            }
        }

        // The signature check needs the archive's hash: taken on the way in, it costs no second
        // reading of the file, and on a thread of its own it does not slow the transfer down.
        // The kept bytes go in first, read back from the disk: the hash is the whole file's.
        auto 해시 = std::make_unique<minisign::BackgroundPrehasher>();
        const qint64 이어받을길이 = 받던것해시하기(*해시, *압축파일);
        ftp_.onData = [&해시](const char* data, qint64 size) {
            해시->update(QByteArrayView(data, size));
        };
        const qint64 한도 = 크기 >= 0 ? 크기 : 설정_.최대크기;
        if (이어받을길이 > 0) {
            기록(압축파일명, 버젼,
                 QStringLiteral("continues an earlier transfer at %1 of %2 bytes")
                     .arg(이어받을길이)
                     .arg(크기));
            try {
                ftp_.get(압축파일명, *압축파일, 한도 - 이어받을길이, 이어받을길이);
                이어받음_ = true;
            } catch (const FtpResumeRefused& e) {
                // A server that cannot start part way sends the whole file.
                기록(압축파일명, 버젼,
                     QStringLiteral("the server cannot continue a transfer (%1); fetching from "
                                    "the start")
                         .arg(e.message()));
                if (!압축파일->resize(0) || !압축파일->seek(0)) {
                    실패(QStringLiteral("Cannot write %1: %2")
                             .arg(압축파일->fileName(), 압축파일->errorString()));
                }
                해시 = std::make_unique<minisign::BackgroundPrehasher>();
                if (!ftp_.connected()) {
                    ftp_.disconnect();
                    ftp_.connect();
                    ftp_.setBinary();
                }
                ftp_.get(압축파일명, *압축파일, 한도);
            }
        } else {
            ftp_.get(압축파일명, *압축파일, 한도);
        }
        ftp_.onData = nullptr;
        // Whole, or at least no part to continue: from here a failure removes the archive.
        받던것_ = 받던것::지움;
        받던기록지우기(폴더_.경로());
        if (크기 >= 0 && 압축파일->size() != 크기) {
            실패(QStringLiteral("the transfer ended after %1 of the %2 bytes announced")
                     .arg(압축파일->size())
                     .arg(크기));
        }
        해시_ = 해시->result();
    } catch (const 업데이트실패&) {
        throw;
    } catch (const FtpTooLong& e) {
        // What a server sent past its own announcement is no part of the file to continue.
        받던것_ = 받던것::지움;
        실패(e.message());
    } catch (const FtpWriteFailed& e) {
        // A disk that is full is given its room back rather than kept full for a later
        // update.
        받던것_ = 받던것::지움;
        실패(e.message());
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
}

qint64 업데이트작업::받던것해시하기(minisign::BackgroundPrehasher& 해시, QFile& 압축파일) {
    const qint64 길이 = 압축파일.size();
    if (길이 <= 0) {
        return 0;
    }
    if (!압축파일.seek(0)) {
        실패(QStringLiteral("Cannot read %1: %2").arg(압축파일.fileName(), 압축파일.errorString()));
    }
    QByteArray 조각(minisign::BackgroundPrehasher::kBlockBytes, Qt::Uninitialized);
    qint64 읽은만큼 = 0;
    while (읽은만큼 < 길이) {
        확인();
        const qint64 n = 압축파일.read(조각.data(), std::min<qint64>(조각.size(), 길이 - 읽은만큼));
        if (n <= 0) {
            실패(QStringLiteral("Cannot read %1: %2")
                     .arg(압축파일.fileName(), 압축파일.errorString()));
        }
        해시.update(QByteArrayView(조각.constData(), n));
        읽은만큼 += n;
    }
    // New bytes are written after the kept ones.
    if (!압축파일.seek(길이)) {
        실패(
            QStringLiteral("Cannot write %1: %2").arg(압축파일.fileName(), 압축파일.errorString()));
    }
    return 길이;
}

QByteArray 업데이트작업::서명받기(const QString& 압축파일명) {
    // The signature travels beside the archive. Its few bytes do not move the bar; a server
    // that has none fails the check, which is what a missing signature means.
    단계_ = 업데이트단계::서명확인;
    QBuffer 서명;
    서명.open(QIODevice::WriteOnly);
    {
        잠시빼기 시작처리(ftp_.onWorkBegin);
        잠시빼기 진행처리(ftp_.onWork);
        try {
            ftp_.get(압축파일명 + 서명확장자, 서명, minisign::kMaxSignatureFile);
        } catch (const 업데이트실패&) {
            throw;
        } catch (const std::exception& e) {
            실패(QStringLiteral("no signature: %1").arg(errorText(e)));
        }
    }
    ftp_.quit();
    return 서명.data();
}

void 업데이트작업::서명검사(const QByteArray& 서명, const QString& 압축파일명,
                            const QString& 버젼) {
    // Nothing that the publisher did not sign for this version and this name is unpacked.
    단계_ = 업데이트단계::서명확인;
    try {
        업데이트서명확인(서명, 해시_, 압축파일명, 설정_.공개키, 버젼, 압축파일명);
    } catch (const std::exception& e) {
        실패(errorText(e));
    }
}

void 업데이트작업::지점(QStringView 이름) const {
    if (지나감) {
        지나감(이름);
    }
}

std::optional<qint64> 업데이트작업::받을공간부족(qint64 바이트) const {
    const DiskSpace 공간 = diskSpace(폴더_.경로());
    if (공간.freeBytes < 바이트 + kJournalRoom) {
        return 공간.freeBytes;
    }
    return std::nullopt;
}

void 업데이트작업::공간확인(qint64 크기, qint64 항목수) const {
    if (크기 > 설정_.최대풀크기) {
        실패(QStringLiteral("the release unpacks to %1 bytes, more than the %2 allowed")
                 .arg(크기)
                 .arg(설정_.최대풀크기));
    }
    // Where the room goes: the unpack writes every byte into staging/, which lies inside the
    // launcher's folder and so on its file system. The moves into place that follow are renames
    // and take no room. A replaced file is moved aside into backup/ and kept there until every
    // new file is in place (it is what a roll-back puts back), so the room it frees comes only
    // after the whole release is on disk: at the peak the file system holds the old viewer and
    // the new one together. The need is therefore the whole unpacked size on top of what is
    // there now, with up to one block per entry for the rounding of each file and folder, and
    // a little for the journal. The archive itself is already on disk and counted as used.
    DiskSpace 공간;
    try {
        공간 = diskSpace(설정_.실행경로);
    } catch (const DorvanError& e) {
        실패(e.message());
    }
    const qint64 필요 = 크기 + 항목수 * 공간.blockSize + kJournalRoom;
    if (공간.freeBytes < 필요) {
        실패(QStringLiteral("the release needs %1 bytes to unpack, and only %2 are free")
                 .arg(필요)
                 .arg(공간.freeBytes));
    }
    if (공간.freeFiles >= 0 && 공간.freeFiles < 항목수 + 4) {
        실패(QStringLiteral("the release needs %1 files, and only %2 more can be made")
                 .arg(항목수)
                 .arg(공간.freeFiles));
    }
}

void 업데이트작업::풀어넣기(const QString& 압축파일명, const QString& 버젼) {
    단계_ = 업데이트단계::풀기;
    if (풀기시작) {
        풀기시작();
    }
    잠시설정<std::function<void(qint64, qint64)>> 재기(
        풀기_.onChecked, [this](qint64 크기, qint64 항목수) { 공간확인(크기, 항목수); });
    풀기_.byteLimit = 설정_.최대풀크기;
    // The signature covers every byte of this very file, checked before this stage: the
    // entries' own sums could find nothing that check did not.
    풀기_.checksums = false;
    try {
        // What was checked is what is unpacked: the same open file, not its name again.
        폴더_.풀폴더만들기();
        풀기_.setBaseDirectory(폴더_.풀폴더());
        풀기_.openDescriptor(int(폴더_.압축파일()->handle()), 폴더_.압축파일()->fileName());
        풀기_.extractAll();
        풀기_.byteLimit = -1;
        풀기_.checksums = true;
        풀기_.close();
        설치하기(압축파일명, 버젼, {});
    } catch (const 업데이트실패&) {
        풀기_.byteLimit = -1;
        풀기_.checksums = true;
        throw;
    } catch (const std::exception& e) {
        풀기_.byteLimit = -1;
        풀기_.checksums = true;
        실패(errorText(e));
    }
}

void 업데이트작업::설치하기(const QString& 압축파일명, const QString& 버젼,
                            const QStringList& 지울파일들) {
    // The last moment to cancel: from here on the new viewer goes in whole, or not at all.
    확인();
    설치일지 일지(설정_.실행경로, 폴더_.경로(), 설치금지이름(설정_.고유이름));
    일지.지나감 = 지나감;
    try {
        일지.바꿔넣기(버젼, 설정_.버젼쓰기, 지울파일들);
    } catch (const 버젼기록실패& e) {
        버젼기록오류_ = e.message();
        기록(압축파일명, 버젼,
             QStringLiteral("installed, but the version could not be recorded: %1")
                 .arg(e.message()));
    }
}

void 받던것만료(const QString& 실행경로, const std::optional<받던기록>& 알린릴리스) {
    업데이트폴더 폴더(실행경로);
    const std::optional<QDateTime> 시각 = 폴더.받던것시각();
    if (!시각) {
        return;
    }
    const std::optional<받던기록> 전 = 받던기록읽기(폴더.경로());
    QString 이유;
    if (*시각 < QDateTime::currentDateTimeUtc().addDays(-kKeptPartDays)) {
        이유 = QStringLiteral("it is older than %1 days").arg(kKeptPartDays);
    } else if (알린릴리스 &&
               (!전 || 전->압축파일명 != 알린릴리스->압축파일명 || 전->버젼 != 알린릴리스->버젼)) {
        이유 = QStringLiteral("its release is not the one the server announces");
    }
    if (이유.isEmpty()) {
        return;
    }
    try {
        폴더.받던것지우기();
        appendDailyLog(실행경로, QStringLiteral("Update"),
                       QStringLiteral("the part of an earlier transfer was removed: %1").arg(이유));
    } catch (const DorvanError& e) {
        appendDailyLog(실행경로, QStringLiteral("Update"),
                       QStringLiteral("the part of an earlier transfer could not be removed: %1")
                           .arg(보일이름(e.message(), 2048)));
    }
}
