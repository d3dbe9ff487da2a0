// The server killed without warning in the middle of a burst of sign-ups: whatever it answered
// "성공" must be in the store after it comes back, exactly once.

#include "server/회원규칙.h"
#include "tests/support/frame_client.h"
#include "tests/support/memberd.h"
#include "tests/support/wait.h"

#include <QHash>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

constexpr int kRounds = 3;
constexpr int kConnections = 4;
constexpr int kPerConnection = 250;
// Killed once this many sign-ups of the round were answered "성공".
constexpr int kKillAfter = 30;

TEST(MemberdKilled, EverySignUpAnsweredSuccessIsStoredExactlyOnce) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("m.sqlite"));
    QStringList succeeded;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        MemberdProcess server({QStringLiteral("--db"), db, QStringLiteral("--signups-per-minute"),
                               QStringLiteral("100000"), QStringLiteral("--queue-per-address"),
                               QStringLiteral("1000")});
        std::mutex lock;
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < kConnections; ++c) {
            threads.emplace_back([&, c] {
                FrameClient client(server.port());
                QStringList ids;
                QByteArray burst;
                for (int i = 0; i < kPerConnection; ++i) {
                    ids << QStringLiteral("r%1c%2n%3").arg(round).arg(c).arg(i);
                    burst += 전송프레임(
                        코드_회원가입,
                        requestBody({{QStringLiteral("아이디"), ids.back()},
                                     {QStringLiteral("암호"), QStringLiteral("secret99")},
                                     {QStringLiteral("전화번호"), QStringLiteral("010-1234-5678")},
                                     {QStringLiteral("추천인"), QStringLiteral("수원")}}));
                }
                // Written from a thread of its own: the server reads a connection only as fast
                // as it answers it.
                std::thread writer([&] {
                    try {
                        client.sendRaw(burst);
                    } catch (const std::exception&) {
                        // the server died under it
                    }
                });
                // Replies come in request order, so the n-th reply answers ids[n].
                for (const QString& id : ids) {
                    const auto r = client.receive(60'000);
                    if (!r) {
                        break;
                    }
                    if (r->value(QStringLiteral("결과")) == 결과문::성공) {
                        std::lock_guard g(lock);
                        succeeded << id;
                        ++ok;
                    }
                }
                client.close();
                writer.join();
            });
        }
        ASSERT_TRUE(waitUntil([&] { return ok.load() >= kKillAfter; }, std::chrono::minutes(2)));
        ::kill(pid_t(server.pid()), SIGKILL);
        for (std::thread& t : threads) {
            t.join();
        }
    }

    const AdminResult list =
        runAdmin({QStringLiteral("--db"), db, QStringLiteral("user"), QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << list.errors.toStdString();
    QHash<QString, int> stored;
    for (const QString& line : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++stored[line.section(QLatin1Char('\t'), 0, 0)];
    }
    EXPECT_GE(succeeded.size(), kRounds * kKillAfter);
    for (const QString& id : succeeded) {
        EXPECT_EQ(stored.value(id), 1) << id.toStdString() << " was answered 성공";
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " stored more than once";
    }
}

} // namespace
