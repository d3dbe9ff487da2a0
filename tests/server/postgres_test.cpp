// What PostgreSQL is there for: several servers sharing one database.

#include "fresh_store.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Both servers below get the same database name from freshStore, so anything they share, such as
// taken IDs, can only be shared through that one PostgreSQL database.
TEST(SharedPostgres, SimultaneousSignUpsOnTwoServersGetOneSuccessPerId) {
    const QString db = freshStore();
    // Every sign-up comes from one address here, more than one address may send in a minute.
    const QStringList args{QStringLiteral("--db"), db, QStringLiteral("--signups-per-minute"),
                           QStringLiteral("100")};
    MemberdProcess first(args);
    MemberdProcess second(args);
    // Slots 0 to 11 hold the replies from the first server and slots 12 to 23 those from the
    // second, so results[i] and results[kIds + i] are the two attempts at the same ID.
    constexpr int kIds = 12;
    // For each ID, one launcher on each server signs up at the same moment.
    std::vector<QString> results(2 * kIds);
    std::vector<std::thread> threads;
    for (int side = 0; side < 2; ++side) {
        // side is captured by value because the loop variable changes before the thread runs; the
        // rest is captured by reference, which holds only because every thread is joined below
        // before these locals go away.
        threads.emplace_back([&, side] {
            FrameClient client((side == 0 ? first : second).port());
            // All in one write, so the server takes them as fast as its workers allow.
            QByteArray burst;
            for (int i = 0; i < kIds; ++i) {
                // The ID 동시%1 is the same on both sides and only the password differs, so each
                // pair of requests collides on the ID alone.
                burst += 전송프레임(
                    코드_회원가입,
                    requestBody({{QStringLiteral("아이디"), QStringLiteral("동시%1").arg(i)},
                                 {QStringLiteral("암호"), QStringLiteral("secret-%1").arg(side)},
                                 {QStringLiteral("전화번호"), QStringLiteral("01098765432")},
                                 {QStringLiteral("추천인"), QStringLiteral("수원")}}));
            }
            client.sendRaw(burst);
            for (int i = 0; i < kIds; ++i) {
                // Replies are read in the order the requests were written; a timeout records "no
                // reply", which then fails the checks below instead of ending the thread.
                const auto r = client.receive(60'000);
                results[size_t(side * kIds + i)] =
                    r ? r->value(QStringLiteral("결과")) : QStringLiteral("no reply");
            }
        });
    }
    // Each thread writes only its own slots, so the results need no lock, but they may only be
    // read after every join.
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kIds; ++i) {
        const QString a = results[size_t(i)];
        const QString b = results[size_t(kIds + i)];
        // The booleans add up as 0 or 1: a 성공 against a 아이디중복 gives 1, while two successes give 2
        // and no success gives 0.
        EXPECT_EQ(int(a == 결과문::성공) + int(b == 결과문::성공), 1)
            << i << ": " << a.toStdString() << " / " << b.toStdString();
        EXPECT_TRUE(a == 결과문::아이디중복 || b == 결과문::아이디중복) << i;
    }
    // Reading the store directly checks the database itself: twelve members, one per ID, with no
    // duplicate left by the race.
    회원저장소 store(db);
    EXPECT_EQ(store.회원목록().size(), kIds);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(SharedPostgres, LockAndReleaseAreSharedBetweenServers) {
    const QString db = freshStore();
    // The admin tool reads the password from standard input, one line ending in a newline.
    ASSERT_EQ(runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("add"),
                        QStringLiteral("kim")},
                       "secret99\n")
                  .exitCode,
              0);
    // With --max-failures 2 on both servers, two wrong passwords in all are enough to lock kim.
    MemberdProcess first(
        {QStringLiteral("--db"), db, QStringLiteral("--max-failures"), QStringLiteral("2")});
    MemberdProcess second(
        {QStringLiteral("--db"), db, QStringLiteral("--max-failures"), QStringLiteral("2")});
    // Each attempt opens its own connection and yields the 결과 value, or an empty string when no
    // reply comes within 30 seconds.
    const auto login = [](MemberdProcess& server, const QString& pw) {
        FrameClient c(server.port());
        c.send(코드_로그인, requestBody({{QStringLiteral("아이디"), QStringLiteral("kim")},
                                         {QStringLiteral("암호"), pw}}));
        const auto r = c.receive(30'000);
        return r ? r->value(QStringLiteral("결과")) : QString();
    };
    EXPECT_EQ(login(first, QStringLiteral("guess-1")), 결과문::로그인실패);
    // The second failure, on the other server, locks the ID for both.
    EXPECT_TRUE(login(second, QStringLiteral("guess-2"))
                    .startsWith(QStringLiteral("로그인에 여러 번 실패하여")));
    // Even the right password is refused on the first server, which counted only one failure
    // itself, so the lock has to come from the shared database.
    EXPECT_TRUE(login(first, QStringLiteral("secret99"))
                    .startsWith(QStringLiteral("로그인에 여러 번 실패하여")));

    ASSERT_EQ(
        runAdmin({QStringLiteral("--db"), db, QStringLiteral("release"), QStringLiteral("set"),
                  QStringLiteral("9.9"), QStringLiteral("merovan-9.9.zip")})
            .exitCode,
        0);
    // The lambda sends a new version request on each call, so a server that takes up the release
    // later still passes once it reports 9.9.
    for (MemberdProcess* server : {&first, &second}) {
        FrameClient c(server->port());
        EXPECT_TRUE(waitUntil([&] {
            c.send(코드_버젼);
            const auto r = c.receive();
            return r && r->value(QStringLiteral("버젼")) == QStringLiteral("9.9");
        }));
    }
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

} // namespace
