#pragma once
// dorvan-admin's commands, against the same store as the server. Exit status: 0 done,
// 1 the operation failed (no such account, store unreachable ...), 2 bad usage or input.

#include <QStringList>

// 인자: the arguments after the program name. Writes results to stdout and errors to stderr;
// reads a password from stdin (without echo when stdin is a terminal).
int 관리명령실행(const QStringList& 인자);
