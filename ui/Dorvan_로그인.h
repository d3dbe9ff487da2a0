#pragma once
// The login window, the program's main window: takes an ID and a password, logs in through the
// data module and, after a successful login, brings the viewer up to date and starts it.
// Closing it, by any way, saves the settings and ends the program.

#include <QWidget>
#include <memory>

class FtpClient;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusProgressBar;
class ZipExtractor;

class TForm5 : public QWidget {
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    QLineEdit* 에디트_아이디;
    QLineEdit* 에디트_암호;
    QPushButton* 버튼_로그인;
    QPushButton* 버튼_취소;
    QLabel* cxLabel1;
    QLabel* cxLabel2;
    QPushButton* 버튼_회원가입;
    StatusProgressBar* 진행바_파일다운로드;
    std::unique_ptr<FtpClient> IdFTP1;
    std::unique_ptr<ZipExtractor> AbUnZipper1;

    void FormCreate();
    void FormClose();
    // Key is the key code (13 for Enter); it is never consumed.
    void 에디트_아이디KeyDown(int Key);
    void 에디트_암호KeyDown(int Key);
    void 버튼_로그인Click();
    void 버튼_취소Click();
    void 버튼_회원가입Click();

    // Runs the update of the archive File_Name (the update unit: fetched into the private
    // update folder, checked, unpacked, moved beside the executable), reporting each stage on
    // the progress bar. True when it was installed. 취 소 and the close box cancel it.
    bool FTP_DownLoad(const QString& File_Name);
    void IdFTP1WorkBegin(qint64 AWorkCountMax);
    void IdFTP1Work(qint64 AWorkCount);
    void AbUnZipper1ArchiveProgress(int Progress);

    // True once the window has closed; work still running (a login waiting for its reply)
    // then goes on to nothing.
    bool 닫힘() const { return 닫힘_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The status text on the progress bar, drawn at once.
    void 상태표시(const QString& 글);

    // After a successful login: settings reload, version query, update when needed, viewer
    // start, close.
    void 업데이트후실행();

    bool 닫힘_ = false;
    // Why the last update could not record its version, once the viewer is in place.
    QString 버젼못씀_;
};

// The one login window of the process, while it exists.
extern TForm5* Form5;
