#pragma once
// The real dorvan-memberd for a benchmark, started as the tests start it (on 127.0.0.1 with a
// port of its choosing), and a process's resident memory.

#include "platform/error.h"
#include "tests/support/files.h"
#include "tests/support/memberd.h"

#include <QProcessEnvironment>
#include <cstdio>
#include <memory>

// memberd on the store db, with any further options; null, with the reason and the server's
// output on stderr, when it does not come up.
inline std::unique_ptr<MemberdProcess> memberd시작(const QString& memberd, const QString& db,
                                                   const QStringList& extra = {}) {
    try {
        return std::make_unique<MemberdProcess>(QStringList{QStringLiteral("--db"), db} + extra,
                                                QProcessEnvironment::systemEnvironment(), 0,
                                                memberd);
    } catch (const DorvanError& e) {
        std::fprintf(stderr, "%s (%s)\n", qPrintable(e.message()), qPrintable(memberd));
        return nullptr;
    }
}

// A process's resident memory in bytes; -1 when it cannot be read.
inline qint64 상주바이트(qint64 pid) {
    const qint64 kb = processStatusKb("VmRSS", pid);
    return kb < 0 ? -1 : kb * 1024;
}
