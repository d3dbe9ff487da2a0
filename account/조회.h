#pragma once
// The version and server-date queries. Each sends once and waits once.

#include <QDateTime>
#include <QString>
#include <optional>

class T통신쓰레드;

// What the server offers of the viewer: its version and the name of its archive; a name the
// reply leaves out is empty.
struct 버젼정보 {
    QString 버젼;
    QString 압축파일명;
};

// The server's answer to the version query ("120001"); nullopt when none came.
std::optional<버젼정보> 버젼조회(T통신쓰레드* 쓰레드);

// The server's date and time in UTC ("999998"); nullopt when no answer came. Throws
// DorvanError when the answer is not a date-time.
std::optional<QDateTime> 서버날짜조회(T통신쓰레드* 쓰레드);
