#include "platform/error.h"
#include "ui/Dorvan_로그인.h"

bool TForm5::FTP_DownLoad(const QString& File_Name) {
    throw DorvanError(File_Name + QStringLiteral(": 업데이트 서버에 연결할 수 없습니다."));
}
