#pragma once
// The program's test seams, each installed for one scope and put back as it was when the scope
// ends, even when the test fails half-way.

#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/exe_dir.h"

#include <QFileInfo>
#include <QString>
#include <memory>
#include <utility>

// Every dialog is recorded and answered instead of shown. Use it like the recorder itself:
// `dialogs->shown`, `dialogs->nextAnswer`.
class ScopedRecordingDialogs {
public:
    ScopedRecordingDialogs() {
        auto recorder = std::make_unique<RecordingDialogs>();
        recorder_ = recorder.get();
        previous_ = setDialogs(std::move(recorder));
    }
    ~ScopedRecordingDialogs() { setDialogs(std::move(previous_)); }
    ScopedRecordingDialogs(const ScopedRecordingDialogs&) = delete;
    ScopedRecordingDialogs& operator=(const ScopedRecordingDialogs&) = delete;

    RecordingDialogs* operator->() const { return recorder_; }
    RecordingDialogs& operator*() const { return *recorder_; }

private:
    RecordingDialogs* recorder_ = nullptr; // owned by the dialogs seam while installed
    std::unique_ptr<Dialogs> previous_;
};

// executableDirectory() answers `dir`, so the files the program keeps beside itself (settings,
// log, viewer) go to a test's temporary directory.
class ScopedExecutableDirectory {
public:
    explicit ScopedExecutableDirectory(const QString& dir)
        : previous_(setExecutableDirectoryForTesting(dir)) {}
    ~ScopedExecutableDirectory() { setExecutableDirectoryForTesting(previous_); }
    ScopedExecutableDirectory(const ScopedExecutableDirectory&) = delete;
    ScopedExecutableDirectory& operator=(const ScopedExecutableDirectory&) = delete;

private:
    QString previous_;
};

// The folder's sync after replacing the file at `path` fails with `err` (the file itself is in
// place by then), as a failing disk would: what a caller does when a write happened but may
// not last.
class ScopedFolderSyncFault {
public:
    ScopedFolderSyncFault(const QString& path, int err)
        : previous_(setFolderSyncFaultForTesting([path, err](const QString& written) {
              return QFileInfo(written).absoluteFilePath() == QFileInfo(path).absoluteFilePath()
                         ? err
                         : 0;
          })) {}
    ~ScopedFolderSyncFault() { setFolderSyncFaultForTesting(std::move(previous_)); }
    ScopedFolderSyncFault(const ScopedFolderSyncFault&) = delete;
    ScopedFolderSyncFault& operator=(const ScopedFolderSyncFault&) = delete;

private:
    FolderSyncFault previous_;
};

// While it lives, the countth sync of a file system (syncFileSystem) fails with err, as a disk
// failing then would; the others go through.
class ScopedFileSystemSyncFault {
public:
    ScopedFileSystemSyncFault(int count, int err)
        : previous_(
              setFileSystemSyncFaultForTesting([count, err, seen = 0](const QString&) mutable {
                  return ++seen == count ? err : 0;
              })) {}
    ~ScopedFileSystemSyncFault() { setFileSystemSyncFaultForTesting(std::move(previous_)); }
    ScopedFileSystemSyncFault(const ScopedFileSystemSyncFault&) = delete;
    ScopedFileSystemSyncFault& operator=(const ScopedFileSystemSyncFault&) = delete;

private:
    FileSystemSyncFault previous_;
};
