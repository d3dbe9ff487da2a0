#pragma once
// ZIP extractor of the update, over libarchive (ZIP archives only).
//
// Entries land beneath the base directory at their stored relative paths, folders created,
// existing files replaced, Unix modes kept when the archive carries them (less the umask).
// A backslash in a stored name separates folders, as archives made on Windows mean it. Names
// flagged as UTF-8 are read as UTF-8, all others as code page 949 (Korean Windows), whatever
// the process locale.
//
// Nothing outside the base directory is ever written: before the first byte goes to disk every
// entry is checked, and an absolute name, a drive prefix, a ".." component, a component Windows
// would read as another file or a device (windowsNameProblem), two paths that differ only in
// case (one file on Windows), a link or special file, or a path that would pass through a
// symbolic link already in the base directory makes the whole archive an error naming that
// entry, with nothing written at all.
//
// Failures throw DorvanError. An archive that turns out damaged while extracting leaves the
// entries before the damaged one in place.

#include <QString>
#include <functional>

class ZipExtractor {
public:
    ZipExtractor() = default;
    ~ZipExtractor() { close(); }
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    void setBaseDirectory(const QString& dir) { baseDirectory_ = dir; }
    QString baseDirectory() const { return baseDirectory_; }

    // Opens the archive (closing one that is open) and keeps the file open until close(), so
    // that what is extracted is the file that was opened. Throws when the file is missing,
    // empty, unreadable or no ZIP archive.
    void open(const QString& path);
    // The same for a file the caller holds open: the extractor reads its own duplicate of the
    // descriptor from the first byte, so what is extracted is exactly the file the caller
    // checked, whatever happens to its name meanwhile. `name` names it in errors.
    void openDescriptor(int fd, const QString& name);
    bool isOpen() const { return fd_ >= 0; }
    QString fileName() const { return path_; }
    // Extracts every entry beneath the base directory (which must exist), calling onProgress
    // with the percentage done as it goes and with 100 at the end. Throws when no archive is
    // open, an entry is refused (see above), or an entry cannot be read or written.
    void extractAll();
    // Closes the archive; safe when none is open.
    void close() noexcept;

    std::function<void(int percent)> onProgress;
    // What the archive will write, known before the first byte is: the sum of the entries'
    // stored sizes and the number of entries. An exception thrown here stops the extraction
    // with nothing written (a caller checks the room it has this way).
    std::function<void(qint64 bytes, qint64 entries)> onChecked;
    // Called after every entry written whole.
    std::function<void()> onEntry;
    // When set (>= 0), an extraction that writes more bytes than this stops with an error: the
    // cap for archives whose entries do not state their sizes.
    qint64 byteLimit = -1;
    // Whether every entry's stored CRC-32 is checked as it is read (an entry that fails it is
    // damage). A caller that has checked every byte of the archive already, against a signature
    // over the whole file, may turn this off: no damaged byte could have passed that check, and
    // the sum costs about a third of the unpack's time.
    bool checksums = true;
    // Called after every block written. An exception thrown here stops the extraction and
    // comes out of extractAll() unchanged (a caller cancels this way).
    std::function<void()> onBlock;

private:
    // Takes ownership of `fd` once it holds a readable ZIP archive; closes it otherwise.
    void adopt(int fd, const QString& path);

    QString baseDirectory_;
    QString path_;
    int fd_ = -1;
};
