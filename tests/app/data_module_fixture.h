#pragma once
// A data module started in a fresh temporary executable directory whose settings file names
// the given host, with every dialog recorded instead of shown.

#include "platform/profile_file.h"
#include "shell/로그인_데이타모듈.h"
#include "tests/support/seams.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct DataModuleUnderTest {
    QTemporaryDir exeDir;
    ScopedExecutableDirectory inExeDir{exeDir.path()};
    ScopedRecordingDialogs shown;
    std::unique_ptr<TLDM> ldm;

    DataModuleUnderTest() {
        현재아이디.clear();
        현재암호.clear();
        로컬버젼.clear();
        서버버젼.clear();
        서버파일명.clear();
    }
    // The data module goes first, while the seams it used are still in place.
    ~DataModuleUnderTest() { ldm.reset(); }

    QString settingsPath() const {
        return QDir(exeDir.path()).filePath(QStringLiteral("ZUL_Dorvan.ini"));
    }
    void writeSetting(const QString& section, const QString& key, const QString& value) {
        ProfileFile(settingsPath()).writeString(section, key, value);
    }
    void start(quint16 port) { ldm = std::make_unique<TLDM>(port); }
    // Today's communication log (code page 949; what the tests look for is ASCII).
    QByteArray communicationLog() const {
        QFile f(QDir(exeDir.path())
                    .filePath(QStringLiteral("Log/") +
                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                              QStringLiteral("_SMS.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
