/*
 * Gives each test its own SQLite store file in a temporary folder and runs dorvan-admin on it,
 * turning a nonzero exit into a GoogleTest failure placed at the caller's line instead of inside
 * this helper.
 */
#include "tests/support/memberd.h"

#include <gtest/gtest.h>

MemberStore::MemberStore() : path_(dir_.filePath(QStringLiteral("members.sqlite"))) {}

void MemberStore::admin(const QStringList& args, const QByteArray& input,
                        std::source_location where) const {
    // --db and the store path come before the caller's arguments, so every call acts on this store
    // and no other.
    const AdminResult r = runAdmin(QStringList{QStringLiteral("--db"), path_} + args, input);
    if (r.exitCode != 0) {
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "dorvan-admin " << args.join(QLatin1Char(' ')).toStdString() << " exited with "
            << r.exitCode << ": " << r.errors.toStdString();
    }
}

void MemberStore::addKimAndBlockedPark() const {
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kim")}, "secret-kim\n");
    admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("park")}, "secret-park\n");
    // The block comes after both adds, in the order the calls are made.
    admin({QStringLiteral("user"), QStringLiteral("block"), QStringLiteral("park")});
}
