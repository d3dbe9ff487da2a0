// Cold start of the launcher to the first paint of its window, against a bare Qt Widgets window
// program, both started the same way in the same run, alternately, with the membership server
// up (on port 31058 of a loopback address of its own, since the launcher's port is fixed).
// Usage: bench_startup [--runs N] [--platform offscreen|xcb]   (xcb needs DISPLAY)

#include "platform/profile_file.h"
#include "report_row.h"
#include "tests/support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The clock the launcher stamps its first paint with.
qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One start: milliseconds from the start of the process to its first paint, and the CPU time
// its threads had used by then; -1 each when it never painted.
struct Start {
    double wall = -1;
    double cpu = -1;
};

Start startToPaint(const QString& program, const QProcessEnvironment& env,
                   const QStringList& args = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    const qint64 started = monotonicNs();
    p.start();
    if (!p.waitForFinished(30'000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    static const QRegularExpression line(QStringLiteral("first-paint (\\d+) cpu (\\d+)"));
    const auto m = line.match(QString::fromLatin1(p.readAllStandardOutput()));
    if (!m.hasMatch()) {
        return {};
    }
    return {(m.captured(1).toLongLong() - started) / 1e6, m.captured(2).toLongLong() / 1e6};
}

// The medians of the wall and the CPU times.
Start median(const std::vector<Start>& runs) {
    const auto of = [&](double Start::*field) {
        std::vector<double> v;
        for (const Start& r : runs) {
            v.push_back(r.*field);
        }
        std::sort(v.begin(), v.end());
        return v.empty() ? -1 : v[v.size() / 2];
    };
    return {of(&Start::wall), of(&Start::cpu)};
}

// The resident memory in MB of a program left running for settleMs after its start (the
// launcher: its login window shown and its link to the server up), read from /proc; -1 when it
// ended before.
double residentMbAfter(const QString& program, QProcessEnvironment env, const QStringList& args,
                       int settleMs) {
    env.remove(QStringLiteral("DORVAN_REPORT_FIRST_PAINT")); // it would end at the first paint
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted() || p.waitForFinished(settleMs)) {
        return -1;
    }
    const qint64 kb = processStatusKb("VmRSS", p.processId());
    const double mb = kb < 0 ? -1 : double(kb) / 1024.0;
    p.kill();
    p.waitForFinished();
    return mb;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 20;
    QString platform = QStringLiteral("offscreen");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs")) {
            runs = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--platform")) {
            platform = args[i + 1];
        }
    }
    const QString bin = QStringLiteral(DORVAN_BINARY_DIR);
    QTemporaryDir dir;
    auto* rng = QRandomGenerator::global();
    const QString host = QStringLiteral("127.%1.%2.%3")
                             .arg(rng->bounded(1, 255))
                             .arg(rng->bounded(1, 255))
                             .arg(rng->bounded(2, 255));

    QProcess memberd;
    memberd.setProgram(bin + QStringLiteral("/server/dorvan-memberd"));
    memberd.setArguments({QStringLiteral("--listen"), host + QStringLiteral(":31058"),
                          QStringLiteral("--db"), dir.filePath(QStringLiteral("members.sqlite"))});
    memberd.setProcessChannelMode(QProcess::MergedChannels);
    memberd.start();
    for (int i = 0; i < 300 && !memberd.readAll().contains("listening"); ++i) {
        memberd.waitForReadyRead(100);
    }

    const QString launcher = dir.filePath(QStringLiteral("dorvan"));
    QFile::copy(bin + QStringLiteral("/app/dorvan"), launcher);
    ProfileFile(dir.filePath(QStringLiteral("ZUL_Dorvan.ini")))
        .writeString(QStringLiteral("SERVER"), QStringLiteral("SERVER"), host);
    const QString bare = bin + QStringLiteral("/bench/bare_window");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("DORVAN_REPORT_FIRST_PAINT"), QStringLiteral("1"));

    // One of each first, so that both find their libraries in the page cache.
    const QStringList withText{QStringLiteral("--text")};
    startToPaint(launcher, env);
    startToPaint(bare, env);
    startToPaint(bare, env, withText);
    std::vector<Start> ours, baseline, baselineText;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(startToPaint(launcher, env));
        baseline.push_back(startToPaint(bare, env));
        baselineText.push_back(startToPaint(bare, env, withText));
    }
    // The memory each keeps with its window up: three starts each, two seconds apiece.
    std::vector<double> oursMb, bareMb;
    for (int i = 0; i < 3; ++i) {
        oursMb.push_back(residentMbAfter(launcher, env, {}, 2000));
        bareMb.push_back(residentMbAfter(bare, env, withText, 2000));
    }
    memberd.terminate();
    memberd.waitForFinished(30'000);

    const Start a = median(ours), b = median(baseline), c = median(baselineText);
    std::printf("start to first paint (%s, %d runs each, median): wall time, and the CPU time the\n"
                "process had used by then (less changed by a busy machine)\n",
                qPrintable(platform), runs);
    std::printf("  dorvan                       %7.1f ms   cpu %6.1f ms\n", a.wall, a.cpu);
    std::printf(
        "  bare window                  %7.1f ms   cpu %6.1f ms   ratio %.2f (goal <= 1.30), "
        "cpu %.2f\n",
        b.wall, b.cpu, a.wall / b.wall, a.cpu / b.cpu);
    std::printf("  bare window, one Korean line %7.1f ms   cpu %6.1f ms   ratio %.2f, cpu %.2f\n",
                c.wall, c.cpu, a.wall / c.wall, a.cpu / c.cpu);
    const std::string where = platform == QLatin1String("xcb") ? "X display" : "offscreen";
    reportRow("cold start to first paint (" + where + ")", formatted("%.1f ms", a.wall),
              formatted("bare window %.1f ms", b.wall), a.wall / b.wall, "<= 1.30");
    reportRow("  the same, against a bare window with one Korean line",
              formatted("%.1f ms", a.wall), formatted("%.1f ms", c.wall), a.wall / c.wall,
              "<= 1.10");
    const double m = medianOf(oursMb), n = medianOf(bareMb);
    std::printf("resident memory with the window up (%s, median of 3): dorvan %.1f MB (login "
                "window, link up), bare window with one Korean line %.1f MB, ratio %.2f (goal "
                "<= 1.50)\n",
                qPrintable(platform), m, n, m / n);
    reportRow("launcher: resident memory, login window shown and link up (" + where + ")",
              formatted("%.1f MB", m), formatted("bare window, one Korean line %.1f MB", n), m / n,
              "<= 1.50");
    return a.wall > 0 && b.wall > 0 && c.wall > 0 && m > 0 && n > 0 ? 0 : 1;
}
