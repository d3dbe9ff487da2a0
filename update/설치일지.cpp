#include "update/설치일지.h"

#include "link/압축파일명.h"
#include "platform/daily_log.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/private_folder.h"
#include "platform/windows_names.h"
#include "update/업데이트폴더.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace {

const QByteArray 머리행 = "dorvan-install 1";
// A journal is a few lines a file; anything far larger is not one of ours.
constexpr qint64 kMaxJournal = 16 * 1024 * 1024;

bool 있음(const QString& path) {
    return entryType(path) != EntryType::None;
}

bool 파일임(const QString& path) {
    return entryType(path) == EntryType::File;
}

// Why a relative name may not be installed, removed or restored; empty when it may.
QString 이름문제(const QString& 이름, const QStringList& 금지이름) {
    if (이름.isEmpty()) {
        return QStringLiteral("an empty name");
    }
    for (const QChar c : 이름) {
        if (c.unicode() < 0x20 || c == u'\\' || c.unicode() == 0x7f) {
            return QStringLiteral("a name with a control character or backslash");
        }
    }
    const QStringList parts = 이름.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u'.' || part == QLatin1String("..")) {
            return QStringLiteral("not a plain relative path");
        }
    }
    const QString windows = windowsPathProblem(이름);
    if (!windows.isEmpty()) {
        return windows;
    }
    for (const QString& 금지 : 금지이름) {
        if (parts.front().compare(금지, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("the launcher's own %1").arg(금지);
        }
    }
    return {};
}

// True when no folder on the way from base (no trailing '/') to base/이름 is a symbolic link
// or something other than a folder: a link there would carry a move wherever it points.
bool 곧은길(const QString& base, const QString& 이름) {
    QString at = base;
    const QStringList parts = 이름.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += u'/' + parts[i];
        const EntryType type = entryType(at);
        if (type == EntryType::None) {
            return true; // nothing further along exists yet
        }
        if (type != EntryType::Folder) {
            return false;
        }
    }
    return true;
}

// Makes base (a folder in the private folder) and the folders on the way to base/이름.
void 부모만들기(const QString& base, const QString& 이름) {
    QString at = base;
    const QStringList parts = 이름.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            at += u'/' + parts[i - 1];
        }
        makeFolderIfMissing(at, Access::OwnerOnly);
    }
}

// A version fit to be written as `Ver`: one short line.
bool 버젼다움(const QString& 버젼) {
    if (버젼.isEmpty() || 버젼.size() > 128) {
        return false;
    }
    return std::none_of(버젼.begin(), 버젼.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Before a roll-back's journal goes: the renames that put the old files back reach the disk
// first where the disk lets them.
void 동기화해보기(const QString& path) {
    try {
        syncFileSystem(path);
    } catch (const DorvanError&) {
    }
}

QByteArray 적기(const QString& text) {
    return QUrl::toPercentEncoding(text, "/");
}

} // namespace

QString 설치경로문제(const QString& 실행경로, const QString& 이름, const QStringList& 금지이름) {
    const QString 문제 = 이름문제(이름, 금지이름);
    if (!문제.isEmpty()) {
        return 문제;
    }
    return 곧은길(실행경로.chopped(1), 이름)
               ? QString()
               : QStringLiteral("a path through a symbolic link or a file");
}

QStringList 설치금지이름(const QStringList& 더할이름) {
    QStringList 이름들 = 런처고유이름() + 더할이름;
    이름들.removeAll(QStringLiteral("Merovan.EXE"));
    이름들 << 업데이트폴더이름;
    return 이름들;
}

설치일지::설치일지(QString 실행경로, QString 폴더, QStringList 금지이름)
    : 실행경로_(std::move(실행경로)), 폴더_(std::move(폴더)), 금지이름_(std::move(금지이름)) {}

void 설치일지::지점(QStringView 이름) const {
    if (지나감) {
        지나감(이름);
    }
}

bool 설치일지::남아있다() const {
    return 있음(일지경로());
}

std::vector<설치일지::일지행> 설치일지::계획세우기(const QStringList& 지울파일들) const {
    const QDir staging(풀폴더());
    const QString base = 실행경로_.chopped(1);
    std::vector<일지행> folders;
    std::vector<일지행> files;
    QDirIterator it(풀폴더(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The folders whose way from the launcher's folder was found straight: the way is the same
    // for every entry in a folder, so it is looked at once per folder, not once per file.
    QSet<QString> 곧은폴더;
    // Windows takes names without regard to case: two entries that differ only in case would be
    // one file there, the second overwriting the first, so a release holding both is refused
    // on every system.
    QHash<QString, QString> 접은이름들;
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = staging.relativeFilePath(from);
        const QString 문제 = 이름문제(rel, 금지이름_);
        if (!문제.isEmpty()) {
            throw DorvanError(
                QStringLiteral("The archive entry \"%1\" would be %2").arg(rel, 문제));
        }
        const QString 접은 = rel.toCaseFolded();
        if (const auto 같은것 = 접은이름들.constFind(접은); 같은것 != 접은이름들.constEnd()) {
            throw DorvanError(
                QStringLiteral("The archive entries \"%1\" and \"%2\" would be one file on Windows")
                    .arg(*같은것, rel));
        }
        접은이름들.insert(접은, rel);
        const QString 폴더 = rel.left(std::max<qsizetype>(0, rel.lastIndexOf(u'/')));
        if (!곧은폴더.contains(폴더)) {
            if (!곧은길(base, rel)) {
                throw DorvanError(
                    QStringLiteral("%1 would pass through a symbolic link or a file").arg(rel));
            }
            곧은폴더.insert(폴더);
        }
        const QString to = 실행경로_ + rel;
        const EntryType in = entryType(from);
        if (in == EntryType::None) {
            throw DorvanError(QStringLiteral("Cannot read %1").arg(from));
        }
        const EntryType there = entryType(to);
        const bool exists = there != EntryType::None;
        if (in == EntryType::Folder) {
            if (exists && there != EntryType::Folder) {
                throw DorvanError(
                    QStringLiteral("%1 is in the way of the folder %2: it is not a folder")
                        .arg(to, rel));
            }
            if (!exists) {
                folders.push_back({일지행::폴더, rel});
            }
        } else if (in == EntryType::File) {
            if (exists && there != EntryType::File) {
                throw DorvanError(
                    QStringLiteral("%1 is in the way of the file %2: it is not a file")
                        .arg(to, rel));
            }
            files.push_back({exists ? 일지행::바꿀파일 : 일지행::새파일, rel});
        } else {
            throw DorvanError(QStringLiteral("%1 is not a file or a folder").arg(rel));
        }
    }
    // Parents before their children; the files in a fixed order.
    std::sort(folders.begin(), folders.end(),
              [](const 일지행& a, const 일지행& b) { return a.이름.size() < b.이름.size(); });
    std::sort(files.begin(), files.end(),
              [](const 일지행& a, const 일지행& b) { return a.이름 < b.이름; });
    folders.insert(folders.end(), files.begin(), files.end());
    // The files the release drops go last: a roll-back, walking the rows backwards, brings
    // them back first.
    QStringList 지울것 = 지울파일들;
    지울것.sort();
    지울것.removeDuplicates();
    for (const QString& rel : 지울것) {
        const QString 문제 = 이름문제(rel, 금지이름_);
        if (!문제.isEmpty()) {
            throw DorvanError(
                QStringLiteral("The file \"%1\" to remove would be %2").arg(보일이름(rel), 문제));
        }
        if (!곧은길(base, rel)) {
            throw DorvanError(
                QStringLiteral("%1 would pass through a symbolic link or a file").arg(rel));
        }
        if (있음(풀폴더() + u'/' + rel)) {
            throw DorvanError(
                QStringLiteral("%1 is both a file of the release and one to remove").arg(rel));
        }
        const EntryType there = entryType(실행경로_ + rel);
        if (there == EntryType::None) {
            continue;
        }
        if (there != EntryType::File) {
            throw DorvanError(QStringLiteral("%1 is to be removed, but it is not a file").arg(rel));
        }
        folders.push_back({일지행::지울파일, rel});
    }
    return folders;
}

void 설치일지::일지쓰기(const QString& 버젼, const std::vector<일지행>& 행들) const {
    QByteArray text = 머리행 + "\nversion " + 적기(버젼) + '\n';
    for (const 일지행& 행 : 행들) {
        text += 행.종류 == 일지행::폴더       ? "folder "
                : 행.종류 == 일지행::새파일   ? "new "
                : 행.종류 == 일지행::바꿀파일 ? "replace "
                                              : "remove ";
        text += 적기(행.이름) + '\n';
    }
    text += "end\n";
    replaceFileDurably(일지경로(), text, Access::OwnerOnly);
}

bool 설치일지::일지읽기(QString* 버젼, std::vector<일지행>* 행들, int* 거른행) const {
    const std::optional<QByteArray> text =
        PrivateFolder(폴더_).readFile(QStringLiteral("journal"), kMaxJournal);
    if (!text) {
        return false;
    }
    const QList<QByteArray> lines = text->split('\n');
    // Written whole and renamed into place: a journal without its first and last lines is not
    // one of ours.
    if (lines.size() < 4 || lines[0] != 머리행 || !lines[1].startsWith("version ") ||
        lines[lines.size() - 2] != "end" || !lines.back().isEmpty()) {
        return false;
    }
    *버젼 = QUrl::fromPercentEncoding(lines[1].mid(8));
    const QString base = 실행경로_.chopped(1);
    for (qsizetype i = 2; i + 2 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        const QByteArray kind = line.left(space);
        const QString 이름 = QUrl::fromPercentEncoding(line.mid(space + 1));
        일지행 행{일지행::폴더, 이름};
        if (kind == "folder") {
            행.종류 = 일지행::폴더;
        } else if (kind == "new") {
            행.종류 = 일지행::새파일;
        } else if (kind == "replace") {
            행.종류 = 일지행::바꿀파일;
        } else if (kind == "remove") {
            행.종류 = 일지행::지울파일;
        } else {
            ++*거른행;
            continue;
        }
        // Every place the row could touch must be reached without a link.
        if (space < 0 || !이름문제(이름, 금지이름_).isEmpty() || !곧은길(base, 이름) ||
            !곧은길(풀폴더(), 이름) || !곧은길(백업폴더(), 이름)) {
            ++*거른행;
            continue;
        }
        행들->push_back(행);
    }
    return true;
}

bool 설치일지::옮겨짐(const 일지행& 행) const {
    if (행.종류 == 일지행::지울파일) {
        return !있음(실행경로_ + 행.이름);
    }
    return !있음(풀폴더() + u'/' + 행.이름) && 파일임(실행경로_ + 행.이름);
}

bool 설치일지::되돌리기(const std::vector<일지행>& 행들) const {
    // Each step is a rename that can be made again after a stop half way: a new file goes back
    // into staging/ (so the row reads "not moved" from then on), then the backup comes back.
    bool 다됨 = true;
    for (auto 행 = 행들.rbegin(); 행 != 행들.rend(); ++행) {
        const QString target = 실행경로_ + 행->이름;
        const QString staged = 풀폴더() + u'/' + 행->이름;
        const QString backup = 백업폴더() + u'/' + 행->이름;
        try {
            if (행->종류 == 일지행::폴더) {
                // Only when empty: what the user put there meanwhile stays.
                removeEmptyFolder(target);
                continue;
            }
            if (행->종류 != 일지행::지울파일 && 옮겨짐(*행)) {
                부모만들기(풀폴더(), 행->이름);
                moveEntry(target, staged);
            }
            if (행->종류 != 일지행::새파일 && !있음(target) && 파일임(backup)) {
                moveEntry(backup, target);
            }
        } catch (const DorvanError&) {
            다됨 = false;
        }
    }
    return 다됨;
}

void 설치일지::일지지우기() const {
    removeEntry(일지경로());
    syncFolder(폴더_.chopped(1));
}

void 설치일지::바꿔넣기(const QString& 버젼, const 버젼기록함수& 버젼쓰기,
                        const QStringList& 지울파일들) {
    if (!버젼다움(버젼)) {
        throw DorvanError(
            QStringLiteral("The version \"%1\" cannot be recorded").arg(보일이름(버젼)));
    }
    const std::vector<일지행> 행들 = 계획세우기(지울파일들);
    // Nothing is named ready to move before it is on the disk. The journal's own sync does not
    // carry the staged files: a file system that allocates blocks late (ext4) writes the
    // journal's rows and the renames that follow, but not yet the data, so a power cut would
    // leave the new names on empty files. One sync of the file system rather than one per file:
    // it writes the staged data (the patches' mapped output too) and every staging folder
    // together, and costs a tenth as much for a release of thousands of files (measured: 0.37 s
    // against 3.9 s for 3000 files, 300 MB).
    syncFileSystem(풀폴더());
    일지쓰기(버젼, 행들);
    try {
        지점(u"journal");
        for (const 일지행& 행 : 행들) {
            const QString target = 실행경로_ + 행.이름;
            if (행.종류 == 일지행::폴더) {
                makeFolderIfMissing(target, Access::Usual);
                continue;
            }
            if (행.종류 != 일지행::새파일) {
                부모만들기(백업폴더(), 행.이름);
                moveEntry(target, 백업폴더() + u'/' + 행.이름);
            }
            if (행.종류 == 일지행::지울파일) {
                지점(u"removed");
                continue;
            }
            moveEntry(풀폴더() + u'/' + 행.이름, target);
            지점(u"moved");
        }
        // The moves reach the disk before `Ver` names the new version. The renames touched
        // folders of the launcher's, staging/ and backup/: one sync of the file system carries
        // them all on any file system, where the sync of one folder carries the others only on
        // those that commit their metadata in order (ext4, xfs), and a sync per folder costs
        // more (measured: 5 ms against 22 ms for 3000 files in 20 folders).
        syncFileSystem(실행경로_);
        지점(u"placed");
    } catch (const std::exception& e) {
        const QString 이유 = errorText(e);
        if (!되돌리기(행들)) {
            throw DorvanError(
                QStringLiteral("%1; the old files could not all be put back, the next start "
                               "tries again")
                    .arg(이유));
        }
        // The journal goes only once the renames that put the old files back are on disk. A
        // journal left behind with staging/ emptied would read as an install to finish, so a
        // failed sync does not keep it.
        동기화해보기(실행경로_);
        try {
            일지지우기();
        } catch (const DorvanError&) {
            // The next start finds every row rolled back and only removes the journal.
        }
        QDir(백업폴더()).removeRecursively();
        throw DorvanError(QStringLiteral("%1; the old files were put back").arg(이유));
    }
    // From here on the install is done, and nothing may say otherwise: every new file is in
    // place. A settings file that cannot take the version does not undo it; `Ver` then stays
    // as it was, and the next login fetches the release again (or, when only the folder's sync
    // failed, names the new version already, and the caller is told all the same). A journal that
    // cannot be removed now is found at the next start with every file in place, and finished
    // again.
    QString 기록오류;
    if (버젼쓰기) {
        try {
            버젼쓰기(버젼);
        } catch (const std::exception& e) {
            기록오류 = errorText(e);
        }
    }
    if (기록오류.isEmpty()) {
        지점(u"recorded");
    }
    try {
        일지지우기();
        QDir(백업폴더()).removeRecursively();
    } catch (const DorvanError&) {
    }
    if (!기록오류.isEmpty()) {
        throw 버젼기록실패(기록오류);
    }
}

설치일지::복구결과 설치일지::복구(const 버젼기록함수& 버젼쓰기, QString* 설명) {
    // The private folder must be a real folder of this user's before anything in it is read.
    if (!PrivateFolder(폴더_).isOwn() || !남아있다()) {
        return 복구결과::없음;
    }
    QString 버젼;
    std::vector<일지행> 행들;
    int 거른행 = 0;
    if (!일지읽기(&버젼, &행들, &거른행)) {
        *설명 = QStringLiteral("an unreadable install journal was removed; no file was moved");
        tryRemoveEntry(일지경로());
        return 복구결과::읽을수없음;
    }
    const QString 거름 =
        거른행 > 0 ? QStringLiteral(" (%1 journal rows refused)").arg(거른행) : QString();
    const QString 보일버젼 = 보일이름(버젼);
    // A journal without a single file is nothing an install writes: nothing to finish.
    bool 마칠수있음 = 버젼다움(버젼) && std::any_of(행들.begin(), 행들.end(), [](const 일지행& 행) {
                          return 행.종류 != 일지행::폴더;
                      });
    for (const 일지행& 행 : 행들) {
        if (행.종류 != 일지행::폴더 && !옮겨짐(행)) {
            마칠수있음 = false;
        }
    }
    if (마칠수있음) {
        try {
            // A killed launcher may have left the moves in memory only: they reach the disk
            // before `Ver` names them.
            syncFileSystem(실행경로_);
            QString 못남김;
            if (버젼쓰기) {
                try {
                    버젼쓰기(버젼);
                } catch (const NotSynced& e) {
                    // The settings file names the new version now: rolling the files back
                    // would leave it naming a viewer that is not there.
                    못남김 = QStringLiteral("; ") + e.message();
                }
            }
            일지지우기();
            QDir(백업폴더()).removeRecursively();
            QDir(풀폴더()).removeRecursively();
            *설명 = QStringLiteral("an interrupted install of version %1 was finished%2%3")
                        .arg(보일버젼, 거름, 못남김);
            return 복구결과::마침;
        } catch (const std::exception& e) {
            // Rolled back below: the old files are still whole in backup/.
            *설명 = errorText(e);
        }
    }
    if (!되돌리기(행들)) {
        *설명 = QStringLiteral("an interrupted install of version %1 could not be rolled back "
                               "whole; the next start tries again%2")
                    .arg(보일버젼, 거름);
        return 복구결과::되돌림;
    }
    동기화해보기(실행경로_);
    try {
        일지지우기();
    } catch (const DorvanError&) {
    }
    QDir(백업폴더()).removeRecursively();
    QDir(풀폴더()).removeRecursively();
    *설명 = QStringLiteral("an interrupted install of version %1 was rolled back%2")
                .arg(보일버젼, 거름);
    return 복구결과::되돌림;
}

void 설치복구(const QString& 실행경로, const QStringList& 더할이름, const 버젼기록함수& 버젼쓰기) {
    try {
        설치일지 일지(실행경로, 실행경로 + 업데이트폴더이름 + u'/', 설치금지이름(더할이름));
        QString 설명;
        if (일지.복구(버젼쓰기, &설명) != 설치일지::복구결과::없음) {
            appendDailyLog(실행경로, QStringLiteral("Update"), 보일이름(설명, 2048));
        }
    } catch (const std::exception& e) {
        appendDailyLog(실행경로, QStringLiteral("Update"),
                       QStringLiteral("recovery of an interrupted install failed: %1")
                           .arg(보일이름(errorText(e), 2048)));
    }
}
