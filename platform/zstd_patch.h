#pragma once
// Binary patches between two versions of a file, made with zstd's "patch-from": the new file
// compressed with the old one as a reference prefix, so that what the two share costs next to
// nothing. libzstd is opened on the first call (see shared_library.h), never at start.
//
// Both ends derive the match window from the files' sizes (windowLog()), so the maker and the
// applier agree without the patch saying so, and an applier never accepts a frame that asks for
// a larger window than the sizes it was told justify.

#include <QByteArrayView>
#include <QString>

namespace zstd_patch {

// log2 of the window a patch between files of these sizes uses: large enough to reach from the
// end of the new file back to the start of the old one, at least zstd's least, at most 2^31.
int windowLog(qint64 oldSize, qint64 newSize);

// The patch that makes newBytes from oldBytes: one zstd frame. Throws DorvanError when libzstd
// cannot be loaded or the compression fails.
QByteArray make(QByteArrayView oldBytes, QByteArrayView newBytes, int level = 19);

// Makes the file the patch makes from oldBytes at outFd, a regular file that ends up exactly
// newSize bytes long (whatever it held before). Throws DorvanError when the patch is no single
// whole zstd frame, was made from other bytes than oldBytes (the frame's checksum; the caller
// still checks the result's hash), makes more or fewer bytes than newSize, or the file cannot
// be written (a full disk included); the file's content is then undefined, at most newSize
// bytes. The output is decoded in one pass into the file mapped, so the heap stays a few hundred
// KiB whatever the sizes; oldBytes and patch may be mapped files (MappedFile). Like any write,
// the output is in memory only until the caller syncs the file or its file system, which
// writes the mapped pages too.
void apply(QByteArrayView oldBytes, QByteArrayView patch, int outFd, qint64 newSize);

} // namespace zstd_patch
