#pragma once
// Files and folders changed as themselves and so that the change lasts. Every call here acts on
// the entry a path names, never on what a symbolic link there points to, and the replacement of
// a file survives a crash or a power cut whole: the old file or the new one, never a mix, never
// nothing. Errors are DorvanError with the path and the system's reason.

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>

// Writes all of data into the open file at offset, however many calls it takes; false with
// errno set when the file refuses some of it.
bool writeAllAt(int fd, const char* data, size_t size, qint64 offset);

// Who may read what a call makes: this user alone, or whoever the usual permissions let
// (files 0666, folders 0755, less the process's umask).
enum class Access { OwnerOnly, Usual };

// What a path names, looked at without following a link: a link is Other, whatever it points
// to.
enum class EntryType { None, File, Folder, Other };
EntryType entryType(const QString& path);

// Replaces the file at path with bytes: they go to path + ".new" (one a killed run left there
// is removed first, and a link by that name is never written through), are synced, renamed over
// path, and the folder is synced so that the rename lasts too. A file already at path keeps its
// permissions; a new one gets access. One writer at a time per path: the temporary name is
// fixed, so that a crash leaves nothing behind that the next write does not clear. Throws
// "Cannot write <path>: <reason>", with the temporary file gone and the old file in place; or
// NotSynced when the new file is in place and only the folder's sync failed.
void replaceFileDurably(const QString& path, const QByteArray& bytes, Access access);

// How long a replacement of replaceFile() must last: through a power cut (as
// replaceFileDurably), or only through a crash or a kill of the program. Either way a reader
// finds the old file or the new one whole; without the syncs a power cut may bring back the old
// one, or, on some file systems, an empty one.
enum class Lasting { ThroughPowerCut, ThroughCrash };
void replaceFile(const QString& path, const QByteArray& bytes, Access access, Lasting lasting);

// The new file is in place, whole, and every reader sees it; only the sync of its folder
// failed, so a power cut may still bring back the old file (whole, too). The write happened:
// whoever keeps a copy of what the file holds keeps the new one, and says this to the user.
class NotSynced : public DorvanError {
public:
    using DorvanError::DorvanError;
};

// Test seam: while set, replaceFileDurably asks it after the rename, and an errno other than 0
// that it answers for the file's path fails the folder's sync with that error, as a failing
// disk would. Returns the one set before.
using FolderSyncFault = std::function<int(const QString& path)>;
FolderSyncFault setFolderSyncFaultForTesting(FolderSyncFault fault);

// Makes the folder, which must not be there yet. Throws "Cannot make the folder <path>: ...".
void makeFolder(const QString& path, Access access);
// The same, but an entry already at path is left as it is.
void makeFolderIfMissing(const QString& path, Access access);

// Renames from to to (replacing a file there); the folders are not synced. Throws
// "Cannot move <from> to <to>: <reason>".
void moveEntry(const QString& from, const QString& to);

// Removes the file, link or other entry that is no folder; nothing there counts as removed.
// Throws "Cannot remove <path>: <reason>".
void removeEntry(const QString& path);
// The same for clean-ups that go on regardless: false when something is there and stays.
bool tryRemoveEntry(const QString& path) noexcept;
// Removes the folder when it is empty; false when it is not, or is not there.
bool removeEmptyFolder(const QString& path) noexcept;

// Makes the folder's entries (renames, creations, removals) survive a power cut. Throws
// "Cannot sync <path>: <reason>".
void syncFolder(const QString& path);

// Makes everything written so far on the file system that holds the folder at path survive a
// power cut: every file's data (what was written through a memory map included), every
// folder's entries, in every folder. It also writes out whatever other programs left unsynced
// there, so its cost is not only the caller's. Throws "Cannot sync <path>: <reason>", also when
// an earlier write-back on that file system failed.
void syncFileSystem(const QString& path);

// Test seam: while set, syncFileSystem asks it first, and an errno other than 0 that it answers
// for the path fails the sync with that error. Returns the one set before.
using FileSystemSyncFault = std::function<int(const QString& path)>;
FileSystemSyncFault setFileSystemSyncFaultForTesting(FileSystemSyncFault fault);
