/*
 * Supplies the POSIX calls the ZIP extractor needs: a UTF-8 locale for entry names on this thread
 * only, an archive descriptor no child inherits, the size and rewinding of that descriptor, links
 * told apart without following them, and a file's modification time.
 */
#include "platform/error.h"
#include "platform/zip_extractor_system.h"

#include <QFile>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipsystem {

NameCharset::NameCharset() {
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8 == locale_t(nullptr)) {
        throw DorvanError(QStringLiteral("The UTF-8 locale is not available."));
    }
    locale_ = utf8;
    // uselocale changes only this thread and returns the locale that was current; the destructor
    // puts that back before freeing ours, so the thread never runs under a freed locale.
    previous_ = ::uselocale(utf8);
}

NameCharset::~NameCharset() {
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(locale_));
}

int openForReading(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

std::optional<qint64> plainFileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return qint64(st.st_size);
}

bool rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

Entry entryAt(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return Entry::Missing;
    }
    return S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
}

bool setModified(int fd, timespec modified) {
    // Slot 0 is the access time, left alone by UTIME_OMIT; slot 1 is the modification time, and an
    // entry without a time skips futimens and counts as success.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return modified.tv_nsec == UTIME_OMIT || ::futimens(fd, times) == 0;
}

} // namespace zipsystem
