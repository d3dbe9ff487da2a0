#pragma once
// Files and folders written beneath one folder and nowhere else. Every name is resolved from an
// open descriptor of that folder, never through a symbolic link and never out of it (the
// kernel's openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; a walk one component at a time
// with O_NOFOLLOW where the kernel lacks it), so a link planted in the folder at any moment
// refuses the write rather than carrying it elsewhere. The folders on the way are kept open in
// a small cache: a thousand files in twenty folders cost twenty walks, not a thousand.
//
// Names are relative, '/'-separated, in the file system's encoding; the caller has refused
// absolute names and ".." components before (a ".." still cannot climb out: the kernel refuses
// it). Failures throw DorvanError with the reason alone: the caller names the entry.

#include <QByteArray>
#include <QHash>
#include <ctime>
#include <sys/types.h>
#include <vector>

class BeneathWriter {
public:
    // Opens `base` (symbolic links in its own path are followed: where it lies is the owner's
    // choice). Throws when it is no folder.
    explicit BeneathWriter(const QByteArray& base);
    ~BeneathWriter();
    BeneathWriter(const BeneathWriter&) = delete;
    BeneathWriter& operator=(const BeneathWriter&) = delete;

    // Makes the folder `name` and the folders on its way as needed, or takes the one there.
    // The mode of a folder this call makes (less the umask) and the time are set by finish(),
    // once nothing more goes into it; until then its owner may write into it.
    void makeFolder(const QByteArray& name, mode_t mode, timespec modified);
    // Creates the file `name` afresh for reading and writing (a writer may map it, or read back
    // what it wrote), its folders made as needed, with `mode` less the umask; an entry that is
    // no folder in its place is removed first (a link there is replaced, never written
    // through). Returns the descriptor, the caller's to close.
    int createFile(const QByteArray& name, mode_t mode);
    // Sets the modes and times of the folders makeFolder() was given.
    void finish();

    // Test seam: false makes every open take the walk used where openat2 is missing.
    static void useOpenat2ForTesting(bool use);

private:
    // The open folder `name` ("" is the base), made (with its parents) when missing.
    int folder(const QByteArray& name);
    // Opens `name` beneath `dir` through no link; -1 with errno set on failure.
    static int openBeneath(int dir, const QByteArray& name, int flags, mode_t mode);
    // Throws the reason for `error`.
    [[noreturn]] static void fail(int error);

    struct Pending {
        QByteArray name;
        bool made; // false: it was there already, and keeps its mode
        mode_t mode;
        timespec modified;
    };

    int base_ = -1;
    QHash<QByteArray, int> open_; // folder name -> descriptor
    std::vector<Pending> pending_;
};
