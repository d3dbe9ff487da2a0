// What the window says through a good update, stage by stage, and the two endings a user can
// meet after the viewer went in: the private folder left behind, and the launch stamp.

#include "platform/tick_count.h"
#include "tests/update/update_window_fixture.h"
#include "update/뷰어실행.h"

namespace {

// Each text the status bar showed, in order, once per run of the same text; read whenever the
// bar moves, which it does in every stage.
class StatusTexts {
public:
    explicit StatusTexts(StatusProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, &guard_, [this, bar] { note(bar); });
    }
    void note(StatusProgressBar* bar) {
        if (texts.isEmpty() || texts.last() != bar->statusText()) {
            texts << bar->statusText();
        }
    }
    QStringList texts;

private:
    QObject guard_;
};

TEST_F(UpdateWindow, AGoodUpdateSaysEachStageAndReplacesTheViewersBytes) {
    // An installed viewer of an older release, bytes that the new one does not have.
    const QByteArray oldViewer = kStubViewerScript + "# release 1\n";
    writeFileBytes(inExe(QStringLiteral("Merovan.EXE")), oldViewer);
    QFile::setPermissions(inExe(QStringLiteral("Merovan.EXE")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeSettings(QStringLiteral("General"), QStringLiteral("Ver"), QStringLiteral("1.0"));
    publish(QStringLiteral("2.0"), QStringLiteral("Merovan_2.zip"), viewerRelease("two"));

    open(memberd->port());
    auto* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    StatusTexts seen(bar);
    login();
    seen.note(bar);
    EXPECT_EQ(seen.texts, (QStringList{QStringLiteral("Merovan_2.zip 다운로드중"),
                                       QStringLiteral("다운 로드 완료 - 압축을 푸는중..."),
                                       QStringLiteral("작업 완료")}));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("Merovan.EXE"))), kStubViewerScript);
    EXPECT_TRUE(QFileInfo(inExe(QStringLiteral("Merovan.EXE"))).isExecutable());
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("two"));
    EXPECT_EQ(viewerRun().size(), 4);
}

TEST_F(UpdateWindow, TheLaunchStampIsTheTickCountOfTheStart) {
    publish(QStringLiteral("3.0"), QStringLiteral("Merovan_3.zip"), viewerRelease());
    open(memberd->port());
    const quint32 before = tickCount();
    login();
    const quint32 after = tickCount();
    const QStringList run = viewerRun();
    ASSERT_EQ(run.size(), 4) << run.join(QLatin1Char('|'));
    bool ok = false;
    const quint32 stamp = run[3].toUInt(&ok);
    ASSERT_TRUE(ok) << run[3].toStdString();
    // The stamp is the counter 15 s ahead; elapsed-time arithmetic, as the viewer does it, so a
    // wrap of the counter between the two readings still orders them.
    EXPECT_LE(quint32(stamp - 실행도장(before)), quint32(after - before)) << stamp;
}

TEST_F(UpdateWindow, APrivateFolderThatCannotBeEmptiedIsNamedAfterTheViewerWentIn) {
    const QString name = QStringLiteral("Merovan_4.zip");
    publish(QStringLiteral("4.0"), name, viewerRelease("four"));
    open(memberd->port());
    auto* bar = find<StatusProgressBar>(form.get(), "진행바_파일다운로드");
    // While the archive is unpacked, another hand makes it undeletable.
    const QString stuck = inExe(QStringLiteral(".dorvan-update/archive.zip"));
    int planted = -2;
    QObject guard;
    QObject::connect(bar, &QProgressBar::valueChanged, &guard, [&] {
        if (planted == -2 && bar->statusText().startsWith(QStringLiteral("다운 로드 완료"))) {
            planted = chattr(QStringLiteral("+i"), stuck);
        }
    });
    login();
    if (planted == 0) {
        chattr(QStringLiteral("-i"), stuck);
    }
    ASSERT_NE(planted, -2) << "the unpack never began";
    if (planted != 0) {
        GTEST_SKIP() << "this file system cannot make a file undeletable (chattr +i)";
    }
    // The file really left behind, in the private folder: nothing under the archive's own
    // name ever lies beside the launcher.
    EXPECT_EQ(status(), stuck + QStringLiteral(" 삭제안됨"));
    EXPECT_FALSE(QFileInfo::exists(inExe(name)));
    EXPECT_EQ(readFileBytes(inExe(QStringLiteral("data/readme.txt"))), QByteArray("four"));
    EXPECT_EQ(setting(QStringLiteral("General"), QStringLiteral("Ver")), QStringLiteral("4.0"));
    EXPECT_EQ(viewerRun().size(), 4) << "the viewer starts all the same";
}

} // namespace
