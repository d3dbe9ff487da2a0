#pragma once
// What the ZIP extractor asks of the system, one file per system (zip_extractor_posix.cpp,
// zip_extractor_win.cpp); the extractor itself is the same everywhere.

#include <QString>
#include <ctime>
#include <optional>

namespace zipsystem {

// The time a timespec holds when an entry carries none: the file's time is left as it is.
#ifdef UTIME_OMIT
inline constexpr long kNoTime = UTIME_OMIT;
#else
inline constexpr long kNoTime = (1L << 30) - 2L;
#endif

// While it lives, libarchive gives this thread's entry names in a charset that holds Korean:
// libarchive converts names into the charset of the current locale, and under the "C" locale
// a Korean name cannot be converted at all, so the thread runs under a UTF-8 locale; the
// process locale and other threads are left alone. On Windows names are read as wide text, and
// nothing changes. Throws DorvanError when the UTF-8 locale is missing.
class NameCharset {
public:
    NameCharset();
    ~NameCharset();
    NameCharset(const NameCharset&) = delete;
    NameCharset& operator=(const NameCharset&) = delete;

private:
    void* locale_ = nullptr;
    void* previous_ = nullptr;
};

// The archive file opened for reading, a descriptor no child inherits; -1 with errno set.
int openForReading(const QString& path);
// The size of the plain file open at fd; nothing when it is no plain file.
std::optional<qint64> plainFileSize(int fd);
// Sets fd back to its first byte; false with errno set.
bool rewind(int fd);

enum class Entry { Missing, Link, Other };
// What is at path, not following a link: a symbolic link (on Windows any reparse point: a link,
// a junction, a mount point) is Link.
Entry entryAt(const QString& path);

// Sets the modification time of the file open at fd (kNoTime in tv_nsec: leaves it); false with
// errno set.
bool setModified(int fd, timespec modified);

} // namespace zipsystem
