#pragma once
// Digests of whole files, for checks that must read every byte of a file someone else holds
// open (the release delta's kept and built files).

#include <QByteArray>

// The SHA-256 (lower-case hex) of the whole file open at fd, read from its first byte whatever
// the descriptor's offset, which is left as it was. Throws DorvanError when it cannot be read.
QByteArray fileSha256Hex(int fd);
