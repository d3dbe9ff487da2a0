// What follows a successful login: reload the settings, ask for the current version, update the
// viewer when it is older or missing, start it and close the login window.

#include "app/로그인_데이타모듈.h"
#include "platform/tick_count.h"
#include "ui/Dorvan_로그인.h"
#include "update/뷰어실행.h"

void TForm5::업데이트후실행() {
    LDM->Load_INI();
    LDM->버젼확인();
    // The version query processes window messages while it waits: the window may be gone.
    if (F닫힘) {
        return;
    }
    const QString 뷰어 = 실행경로 + 뷰어파일이름;
    if (업데이트필요(로컬버젼, 서버버젼, 뷰어)) {
        if (!FTP_DownLoad(서버파일명)) {
            return;
        }
        로컬버젼 = 서버버젼;
        실행권한주기(뷰어);
    }
    뷰어시작(뷰어, 뷰어명령줄(현재아이디, 현재암호, tickCount()), 실행경로);
    close();
}
