// The login window against membership servers that misbehave (tests/support/bad_peer.py): one
// that sends a frame a byte a second, one that never ends its frame, one that floods frames
// nobody asked for, one that sends 100 MB of garbage. The window must keep answering and the
// launcher's memory must stay bounded, whatever the server does.

#include "link/통신관련_쓰레드.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The peer in a process of its own, so that what it holds never counts in our memory.
class BadPeer {
public:
    explicit BadPeer(const QString& mode) {
        ChildProcess::Options o;
        o.stdoutPath = dir_.filePath(QStringLiteral("out"));
        o.stderrPath = dir_.filePath(QStringLiteral("err"));
        proc_ = std::make_unique<ChildProcess>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(DORVAN_TEST_SOURCE_DIR "/../support/bad_peer.py"), mode}, o);
        waitUntil([&] { return !lines().isEmpty() || !proc_->running(); });
        port_ = lines().value(0).toUShort();
        if (port_ == 0) {
            ADD_FAILURE() << "the peer did not come up: " << readAll(o.stderrPath).toStdString();
        }
    }
    quint16 port() const { return port_; }
    // True once it has sent all it sends.
    bool done() const { return lines().contains(QStringLiteral("done")); }

private:
    QStringList lines() const {
        const QString out = readAll(dir_.filePath(QStringLiteral("out")));
        return out.left(out.lastIndexOf(u'\n')).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
    std::unique_ptr<ChildProcess> proc_;
    quint16 port_ = 0;
};

// Sets the peak to the present size, so that VmHWM afterwards is this test's own peak.
bool resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// From a thread of its own, sends the main thread's event loop a byte through a pipe every
// 100 ms, as the window system sends a click, and records the longest time one took to be
// handled. Only atomics are shared: Qt's own hand-over between threads is hidden from
// ThreadSanitizer.
class ResponsivenessProbe {
public:
    ResponsivenessProbe() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            char bytes[64];
            const ssize_t n = ::read(fds_[0], bytes, sizeof bytes);
            if (n > 0) {
                handled_.fetch_add(quint64(n));
            }
        });
        thread_ = std::thread([this] {
            quint64 sent = 0;
            while (!stop_.load()) {
                const Clock::time_point at = Clock::now();
                if (::write(fds_[1], "p", 1) == 1) {
                    ++sent;
                }
                while (handled_.load() < sent && !stop_.load()) {
                    std::this_thread::sleep_for(milliseconds(1));
                }
                if (handled_.load() >= sent) {
                    const qint64 took =
                        std::chrono::duration_cast<milliseconds>(Clock::now() - at).count();
                    worst_.store(std::max(worst_.load(), took));
                }
                std::this_thread::sleep_for(milliseconds(100));
            }
        });
    }
    ~ResponsivenessProbe() {
        stop();
        notifier_.reset();
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ResponsivenessProbe(const ResponsivenessProbe&) = delete;
    ResponsivenessProbe& operator=(const ResponsivenessProbe&) = delete;

    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    qint64 worstMs() const { return worst_.load(); }
    int answered() const { return int(handled_.load()); }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> worst_{0};
    std::atomic<quint64> handled_{0};
};

// Runs the main thread's event loop until `condition` holds or `limit` has passed.
bool handleEventsUntil(const std::function<bool()>& condition, milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

class BadPeerTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadPeerTest, TheWindowKeepsAnsweringAndMemoryStaysBounded) {
    BadPeer peer(QString::fromLatin1(GetParam()));
    ASSERT_NE(peer.port(), 0);
    open(peer.port());
    ASSERT_TRUE(resetPeak()) << "this kernel cannot reset the memory peak";
    [[maybe_unused]] const qint64 before = processStatusKb("VmRSS");

    auto* form5 = form.get();
    find<QLineEdit>(form5, "에디트_아이디")->setText(QStringLiteral("kim"));
    find<QLineEdit>(form5, "에디트_암호")->setText(QStringLiteral("secret-kim"));
    {
        ResponsivenessProbe probe;
        // The login waits for its reply, handling the window's events, while the server
        // misbehaves; after it, the test's own loop keeps handling them.
        QTest::mouseClick(find<QPushButton>(form5, "버튼_로그인"), Qt::LeftButton);
        EXPECT_TRUE(form5->isVisible());
        if (QLatin1String(GetParam()) != QLatin1String("slow")) {
            EXPECT_TRUE(handleEventsUntil([&] { return peer.done(); }, milliseconds(60'000)));
        }
        probe.stop();
        EXPECT_GT(probe.answered(), 10);
        // The requirement: a click answered within a second. A window that keeps up takes far
        // less, so this holds under the sanitizers too.
        EXPECT_LT(probe.worstMs(), 1000);
    }

    // Nothing unclaimed beyond the receive list's caps.
    {
        std::lock_guard lock(T통신쓰레드::통신잠금());
        const 스트림목록& 목록 = 통신쓰레드->읽어온스트림목록;
        qsizetype bytes = 0;
        for (const auto& frame : 목록) {
            bytes += frame->size();
        }
        EXPECT_LE(qsizetype(목록.size()), kMaxStoredFrames);
        EXPECT_LE(bytes, kMaxStoredBytes);
    }
    // The caps allow 32 MB kept and a 16 MB frame being read; a launcher that kept the
    // 100 MB, or the flood, would pass this bound. Under the sanitizers the process's size says
    // nothing about what the launcher keeps (AddressSanitizer holds freed blocks back,
    // ThreadSanitizer shadows every byte touched): there the caps above are the check.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const qint64 peakGrowthMb = (processStatusKb("VmHWM") - before) / 1024;
    EXPECT_LT(peakGrowthMb, 90) << "before " << before / 1024 << " MB";
#endif

    // And a click on 취소 is handled as always: the window closes.
    QTest::mouseClick(find<QPushButton>(form5, "버튼_취소"), Qt::LeftButton);
    EXPECT_FALSE(form5->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Peers, BadPeerTest,
                         ::testing::Values("slow", "noterm", "flood", "garbage"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
