#pragma once
// The login data module: owns the connection to the membership server for the whole run (the
// communication thread) and the settings file access, and runs the account transactions with
// the shared values.

#include <QDateTime>
#include <QString>
#include <memory>

class T통신쓰레드;

// Values shared across the program, one each per process, all empty at start. Main thread only.
extern QString 현재아이디;
extern QString 현재암호;
extern QString 로컬버젼;
extern QString 서버버젼;
extern QString 서버파일명;
// Directory of the running executable, with its trailing separator.
extern QString 실행경로;

// Records 버젼 as `Ver` in the settings file beside the executable and keeps 로컬버젼 what the
// file holds, so that the close (Save_INI) never writes back a version the file no longer has.
// Throws as the write does: after "Unable to write to" the file and 로컬버젼 keep the old
// version; after NotSynced both hold 버젼, whose lasting alone is in doubt.
void 로컬버젼기록(const QString& 버젼);

// The one communication thread object; created and freed by the data module only.
extern T통신쓰레드* 통신쓰레드;

// The membership server's port; fixed, never read from the settings file.
inline constexpr quint16 서버포트 = 31058;

class TLDM {
public:
    // Runs DataModuleCreate. A failure there (the first connect) is reported through the
    // application's standard error box and start-up goes on. The port is the program's fixed
    // one; only tests that run their own server on a free port pass another.
    explicit TLDM(quint16 포트 = 서버포트);
    // Runs DataModuleDestroy; its errors are reported the same way.
    ~TLDM();
    TLDM(const TLDM&) = delete;
    TLDM& operator=(const TLDM&) = delete;

    void DataModuleCreate();
    void DataModuleDestroy();

    bool 로그인();
    QDateTime 오늘날짜();
    QString 버젼확인();
    void Load_INI();
    void Save_INI();

private:
    quint16 포트_;
    std::unique_ptr<T통신쓰레드> 쓰레드_;
};

// The one data module of the process, while it exists.
extern TLDM* LDM;
