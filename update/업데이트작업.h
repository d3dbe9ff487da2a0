#pragma once
// One update of the viewer, apart from any window: fetch the archive the membership server
// named from the update FTP server into the launcher's private update folder while hashing it,
// fetch its signature, check both, unpack the same open file into the private folder, move what
// was unpacked beside the launcher and clean up. A caller (the login window) shows the stages
// and the progress it reports; nothing here knows a window.
//
// What arrives from the network is held to limits: the archive's name must be a plain file
// name (it is used only as the remote name and in the signature's comment), the archive may
// not grow past the size the server announced (or, with none, past a maximum), the signature
// past 16 KiB, and the whole update past a deadline. Every failure is written, with its stage
// and reason, to the launcher's update log ("Log/<date>_Update.log").

#include "platform/error.h"
#include "platform/minisign.h"
#include "update/설치일지.h"
#include "update/업데이트폴더.h"
#include "update/이어받기.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FtpClient;
class ZipExtractor;

// Everything the update needs from the settings, read once by the caller before it starts.
struct 업데이트설정 {
    QString 실행경로; // the launcher's folder, with its trailing '/'
    QString 호스트;
    quint16 포트 = 0;
    QString 사용자;
    QString 암호;
    QString 공개키; // the minisign key line releases must be signed with
    // The most an archive may be when the server announces no size; one announced as larger
    // is refused before the transfer.
    qint64 최대크기 = qint64(2) * 1024 * 1024 * 1024;
    // The whole update, from the first connection to the last file moved, in seconds.
    int 제한시간초 = 30 * 60;
    // Names beside the executable that an archive may neither take nor replace, on top of the
    // launcher's own (the running executable's name, for one).
    QStringList 고유이름;
    // The most bytes a release may unpack to, whatever room there is.
    qint64 최대풀크기 = qint64(4) * 1024 * 1024 * 1024;
    // Records the installed version (`Ver`) once every new file is in place.
    버젼기록함수 버젼쓰기;
    // The version recorded as installed, empty when none is: with one, the release's delta from
    // it is tried before the whole archive.
    QString 설치된버젼;
};

enum class 업데이트단계 {
    이름확인, // the archive name in the version reply
    버젼확인, // the version in the version reply (버젼문제)
    연결,     // the first connection and login
    받기,     // size query, second connection, the archive's transfer
    공간,     // the archive the server announced does not fit on the disk
    서명확인, // the signature's transfer and the check
    풀기,     // unpacking and moving into place
    취소,     // the user cancelled
};
// "name", "connect", … as the log writes it.
QString 단계이름(업데이트단계 단계);

// A failed update: the stage it failed in and the reason, for a person.
class 업데이트실패 : public DorvanError {
public:
    업데이트실패(업데이트단계 단계, const QString& 이유) : DorvanError(이유), 단계_(단계) {}
    업데이트단계 단계() const { return 단계_; }

private:
    업데이트단계 단계_;
};

class 업데이트작업 {
public:
    // The FTP client and the extractor are the caller's (their progress events are its own);
    // the update sets their other hooks while it runs and clears them afterwards.
    업데이트작업(업데이트설정 설정, FtpClient& ftp, ZipExtractor& 풀기);

    // The stages as they begin, in this order: the transfer (after the archive name was found
    // fit), the size the server announced (-1 for none), the unpack (for a delta: the build of
    // the changed files, whose percentage comes through the extractor's onProgress). A delta
    // that falls back to the whole archive runs them again for the archive, the size being the
    // delta's the first time.
    std::function<void()> 받기시작;
    std::function<void(qint64 크기)> 크기알림;
    std::function<void()> 풀기시작;
    // Asked at least every 100 ms while the update runs (a window processes its events here);
    // false cancels the update within a second, leaving the installed viewer as it was.
    std::function<bool()> 계속;
    // Named points on the way, for tests that stop the launcher there: "fetched" once the
    // archive (or the delta) is in, "verified" once its signature is checked, "built" after each
    // file a delta put in staging/, and the install's own points (see 설치일지::지나감).
    std::function<void(QStringView 지점)> 지나감;

    // Runs the update of the archive 압축파일명 of release 버젼. With an installed version whose
    // delta to this release can be named (델타이름), and no cut transfer of this archive to
    // continue, the delta is tried first: when the server has none, it is not smaller than the
    // archive, or anything about it or the installed files does not check, one line in the log
    // says where and why, and the whole archive is fetched instead; only a cancel, the deadline, a
    // failed connection or an install that could not be rolled back end the update there. A
    // transfer of the archive that breaks, stalls, runs out of time or is cancelled leaves what
    // arrived in the private folder, and the next update of the same name, announced size and
    // version continues it from there; the signature still covers the whole file, and a continued
    // archive that fails the check is fetched once more from the start. Returns the path of what
    // could not be removed from the private folder afterwards, empty when it was cleaned (the
    // viewer is installed either way). Throws 업데이트실패 with the stage and the reason; after a
    // failure nothing outside the private folder has changed (but for files moved into place
    // before a failed move).
    QString 실행(const QString& 압축파일명, const QString& 버젼);
    // After a 실행 that installed the release: why 버젼쓰기 failed, or empty when `Ver` was
    // recorded. The install stands either way.
    const QString& 버젼기록오류() const { return 버젼기록오류_; }

private:
    // Throws 업데이트실패 in the current stage past the deadline, or 취소 when 계속 says so.
    void 확인();
    [[noreturn]] void 실패(const QString& 이유) const;
    // The stages' work.
    // Fetches the archive into the private folder, continuing a cut transfer of the same
    // release unless 처음부터.
    void 받기(const QString& 압축파일명, const QString& 버젼, bool 처음부터);
    // The bytes an earlier transfer left, into the hash ahead of the new ones; their count.
    qint64 받던것해시하기(minisign::BackgroundPrehasher& 해시, QFile& 압축파일);
    QByteArray 서명받기(const QString& 압축파일명);
    void 서명검사(const QByteArray& 서명, const QString& 압축파일명, const QString& 버젼);
    void 풀어넣기(const QString& 압축파일명, const QString& 버젼);
    // The login to the update server, afresh.
    void 연결하기();
    // Moves staging/ into place (taking 지울파일들 away) with the journal, and records 버젼.
    void 설치하기(const QString& 압축파일명, const QString& 버젼, const QStringList& 지울파일들);
    // The update by the release's delta (see 실행). True when it installed the release; false
    // when it was not tried or failed in a way the whole archive may still mend (logged).
    bool 델타로받기(const QString& 압축파일명, const QString& 버젼);
    void 델타설치(const QString& 압축파일명, const QString& 버젼, const QString& 델타);
    void 델타받기(const QString& 압축파일명, const QString& 델타);
    // Throws when the release would unpack to more than the cap or than the room there is.
    void 공간확인(qint64 크기, qint64 항목수) const;
    // The free room of the private folder's file system when 바이트 more, and the journal's
    // room, do not fit there; nothing when they do.
    std::optional<qint64> 받을공간부족(qint64 바이트) const;
    void 지점(QStringView 이름) const;
    void 기록(const QString& 압축파일명, const QString& 버젼, const QString& 줄) const;

    // What a failure does with the archive in the private folder: leaves it as it was (before
    // the transfer began, it belongs to an earlier one), keeps it for the next update when
    // part of it arrived, or removes it.
    enum class 받던것 { 그대로, 받는중, 지움 };

    업데이트설정 설정_;
    FtpClient& ftp_;
    ZipExtractor& 풀기_;
    업데이트단계 단계_ = 업데이트단계::이름확인;
    qint64 마감_ = 0;        // steady-clock ms
    qint64 마지막확인_ = -1; // steady-clock ms of the last 계속()
    업데이트폴더 폴더_;
    minisign::FileHash 해시_{};
    받던것 받던것_ = 받던것::그대로;
    qint64 알린크기_ = -1;  // the archive's size as the server announced it
    bool 이어받음_ = false; // the archive was continued from an earlier transfer
    QString 버젼기록오류_;
    bool 마감지남_ = false;
    // Where the delta's work stands, for the log line of its failure; empty when the delta was
    // passed over (none on the server, or none smaller than the archive).
    QString 델타단계_;
};

// Removes the part a cut transfer left in the private folder of 실행경로 when it is older than a
// week (counted from its last byte), or, given the release the server announces now (name and
// version), when it belongs to another one. Run at the launcher's start (nothing announced yet)
// and at every update's: a server that stalls on purpose cannot leave the part behind for good.
// Never throws; what it removes, or fails to, goes to the update log.
void 받던것만료(const QString& 실행경로, const std::optional<받던기록>& 알린릴리스);
