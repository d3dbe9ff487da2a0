#include "platform/beneath_writer.h"

#include "platform/error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Folders kept open at once. An archive's files come folder by folder, so a few suffice; when
// the cache is full it is emptied and refills from the folders the next entries need.
constexpr qsizetype kOpenFolders = 32;

std::atomic<bool> g_openat2{true};

// The folder part and the last name of `name` ("a/b/c" -> "a/b", "c").
std::pair<QByteArray, QByteArray> split(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArray(), name};
    }
    return {name.left(slash), name.mid(slash + 1)};
}

// The walk's refusal of a link on the way: whatever error the open gave (O_DIRECTORY reports a
// link as ENOTDIR), a link in that place is reported as one.
int linkAware(int dir, const QByteArray& part, int error) {
    struct stat st {};
    if ((error == ENOTDIR || error == ELOOP) &&
        ::fstatat(dir, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    return error;
}

} // namespace

BeneathWriter::BeneathWriter(const QByteArray& base) {
    base_ = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_ < 0) {
        throw DorvanError(QStringLiteral("Cannot open the folder %1: %2")
                              .arg(QString::fromLocal8Bit(base), systemError(errno)));
    }
}

BeneathWriter::~BeneathWriter() {
    for (const int fd : std::as_const(open_)) {
        ::close(fd);
    }
    ::close(base_);
}

void BeneathWriter::useOpenat2ForTesting(bool use) {
    g_openat2 = use;
}

int BeneathWriter::openBeneath(int dir, const QByteArray& name, int flags, mode_t mode) {
    if (g_openat2) {
        open_how how{};
        how.flags = quint64(flags);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dir, name.constData(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) {
            return int(fd);
        }
        g_openat2 = false; // an older kernel: the walk below from now on
    }
    // One component at a time, none of them followed if it is a link, none of them "..".
    const QList<QByteArray> parts = name.split('/');
    int at = dir;
    const auto leave = [&](int result, int error) {
        if (at != dir) {
            ::close(at);
        }
        errno = error;
        return result;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return leave(-1, EXDEV);
        }
        const bool last = i + 1 == parts.size();
        const int next =
            last ? ::openat(at, part.constData(), flags | O_NOFOLLOW, mode)
                 : ::openat(at, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return leave(-1, linkAware(at, part, errno));
        }
        if (at != dir) {
            ::close(at);
        }
        at = next;
    }
    if (at == dir) { // nothing but separators and dots: the folder itself
        return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    }
    return at;
}

void BeneathWriter::fail(int error) {
    switch (error) {
    case ELOOP:
        throw DorvanError(QStringLiteral("its path passes through a symbolic link"));
    case EXDEV:
        throw DorvanError(QStringLiteral("its path leads out of the folder"));
    default:
        throw DorvanError(systemError(error));
    }
}

int BeneathWriter::folder(const QByteArray& name) {
    if (name.isEmpty()) {
        return base_;
    }
    if (const auto found = open_.constFind(name); found != open_.constEnd()) {
        return *found;
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = openBeneath(base_, name, kFlags, 0);
    if (fd < 0 && errno == ENOENT) {
        const auto [parent, leaf] = split(name);
        const int at = folder(parent);
        // 0777 less the umask, as any program makes a folder; one that appeared meanwhile is
        // taken if it is a folder (the open below checks).
        if (::mkdirat(at, leaf.constData(), 0777) != 0 && errno != EEXIST) {
            fail(errno);
        }
        fd = openBeneath(at, leaf, kFlags, 0);
    }
    if (fd < 0) {
        fail(errno);
    }
    if (open_.size() >= kOpenFolders) {
        for (const int open : std::as_const(open_)) {
            ::close(open);
        }
        open_.clear();
    }
    open_.insert(name, fd);
    return fd;
}

void BeneathWriter::makeFolder(const QByteArray& name, mode_t mode, timespec modified) {
    const auto [parent, leaf] = split(name);
    if (leaf.isEmpty() || leaf == ".") {
        return; // the base, or a folder named with a trailing separator: the part before it
    }
    const int at = folder(parent);
    // Its owner can write into it until finish() gives it its own mode.
    const bool made = ::mkdirat(at, leaf.constData(), (mode | 0700) & 0777) == 0;
    if (!made && errno != EEXIST) {
        fail(errno);
    }
    folder(name); // a folder, and reached through no link
    pending_.push_back({name, made, mode & 0777, modified});
}

int BeneathWriter::createFile(const QByteArray& name, mode_t mode) {
    const auto [parent, leaf] = split(name);
    if (leaf.isEmpty() || leaf == "." || leaf == "..") {
        fail(EISDIR);
    }
    const int at = folder(parent);
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = openBeneath(at, leaf, kFlags, mode & 0777);
    if (fd < 0 && errno == EEXIST) {
        // O_EXCL opens no link: whatever is in the way is removed, a folder is refused.
        struct stat st {};
        if (::fstatat(at, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            fail(EISDIR);
        }
        if (::unlinkat(at, leaf.constData(), 0) != 0 && errno != ENOENT) {
            fail(errno);
        }
        fd = openBeneath(at, leaf, kFlags, mode & 0777);
    }
    if (fd < 0) {
        fail(errno);
    }
    return fd;
}

void BeneathWriter::finish() {
    // Children before their parents: a parent whose own mode forbids writing still lets its
    // children be reached while they are set.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return a.name.count('/') > b.name.count('/');
    });
    for (const Pending& p : pending_) {
        const int fd = folder(p.name);
        struct stat st {};
        if (p.made && ::fstat(fd, &st) == 0) {
            // The folder was made with the umask applied to mode | 0700: its mode now, less the
            // owner's bits the archive did not give, is the mode less the umask.
            const mode_t wanted = st.st_mode & 0777 & p.mode;
            if ((st.st_mode & 0777) != wanted && ::fchmod(fd, wanted) != 0) {
                fail(errno);
            }
        }
        const timespec times[2] = {{0, UTIME_OMIT}, p.modified};
        if (p.modified.tv_nsec != UTIME_OMIT && ::futimens(fd, times) != 0) {
            fail(errno);
        }
    }
    pending_.clear();
}
