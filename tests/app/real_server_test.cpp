// The data module's transactions against the real dorvan-memberd on loopback.

#include "server/회원규칙.h"
#include "tests/app/data_module_fixture.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

class AgainstMemberd : public ::testing::Test {
protected:
    // The store is filled before the server process opens it with --db, and the launcher starts
    // only once the server's port is known.
    void SetUp() override {
        store.addKimAndBlockedPark();
        memberd =
            std::make_unique<MemberdProcess>(QStringList{QStringLiteral("--db"), store.path()});
        dm.writeSetting(QStringLiteral("SERVER"), QStringLiteral("SERVER"),
                        QStringLiteral("127.0.0.1"));
        dm.start(memberd->port());
        ASSERT_TRUE(dm.shown->shown.empty()) << "start-up reported an error";
    }
    // The data module goes first, so its connection closes while the server still runs; a zero
    // exit from stop is checked only when a server was started.
    void TearDown() override {
        dm.ldm.reset();
        if (memberd) {
            EXPECT_EQ(memberd->stop(), 0);
        }
    }
    // The recorded boxes are cleared first, so each call's boxes are counted on their own.
    bool login(const char* id, const char* password) {
        현재아이디 = QString::fromUtf8(id);
        현재암호 = QString::fromUtf8(password);
        dm.shown->shown.clear();
        return dm.ldm->로그인();
    }

    MemberStore store;
    std::unique_ptr<MemberdProcess> memberd;
    DataModuleUnderTest dm;
};

TEST_F(AgainstMemberd, AcceptedRefusedAndBlockedLogins) {
    EXPECT_TRUE(login("kim", "secret-kim"));
    EXPECT_TRUE(dm.shown->shown.empty());

    // A wrong password and a blocked account are both refused in a box, with the texts the
    // server's 결과문 defines.
    EXPECT_FALSE(login("kim", "wrong password"));
    ASSERT_EQ(dm.shown->shown.size(), 1u);
    EXPECT_EQ(dm.shown->shown[0].kind, RecordingDialogs::Kind::SelfClosing);
    EXPECT_EQ(dm.shown->shown[0].text, 결과문::로그인실패);

    EXPECT_FALSE(login("park", "secret-park"));
    ASSERT_EQ(dm.shown->shown.size(), 1u);
    EXPECT_EQ(dm.shown->shown[0].text, 결과문::블럭됨);

    // The server recorded the machine identity the login reported.
    const AdminResult shown =
        runAdmin({QStringLiteral("--db"), store.path(), QStringLiteral("user"),
                  QStringLiteral("show"), QStringLiteral("kim")});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.output.contains(QStringLiteral("성공"))) << shown.output.toStdString();
}

TEST_F(AgainstMemberd, VersionWithAndWithoutRelease) {
    // With no release recorded yet, both the version and the file name come back empty.
    EXPECT_EQ(dm.ldm->버젼확인(), QString());
    EXPECT_EQ(서버파일명, QString());

    store.admin({QStringLiteral("release"), QStringLiteral("set"), QStringLiteral("1.05.00.00"),
                 QStringLiteral("Merovan_105.zip")});
    // The server re-reads its release about once a second.
    ASSERT_TRUE(waitUntil([&] { return dm.ldm->버젼확인() == QStringLiteral("1.05.00.00"); }));
    EXPECT_EQ(서버버젼, QStringLiteral("1.05.00.00"));
    EXPECT_EQ(서버파일명, QStringLiteral("Merovan_105.zip"));
}

TEST_F(AgainstMemberd, ServerDateIsNearNow) {
    const QDateTime date = dm.ldm->오늘날짜();
    // The date must be UTC and within a minute of this machine's clock.
    EXPECT_EQ(date.timeSpec(), Qt::UTC);
    EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

} // namespace
