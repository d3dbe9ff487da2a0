// The release delta's manifest reader (델타목록읽기) on the two costliest manifests it accepts,
// against a linear pass over the same bytes in the same run: decoded from UTF-8 and split into
// lines, the least any reader of the text must do. A launcher reads the manifest of a delta a
// hostile or broken server sends before it looks at a single file, so its time at the limits
// must stay a small multiple of reading the bytes at all.
//
// 1. The most rows: short "gone" rows up to the row limit.
// 2. The deepest paths: "file" rows whose paths are as long and as deep as a path may be, up
//    to the byte limit.
//
// Usage: bench_delta_manifest [rounds per side, default 9]

#include "report_row.h"
#include "update/델타목록.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kHead = "dorvan-delta\t1\nversion\t2\nfrom\t1\narchive\tv.zip\n";
const QByteArray kSha(64, 'a');

QByteArray mostRows() {
    QByteArray text = kHead;
    for (qint64 i = 0; text.size() < kMaxDeltaManifestBytes - 100 && i < kMaxDeltaManifestRows - 5;
         ++i) {
        text += "gone\t" + kSha + "\t_" + QByteArray::number(i, 36) + '\n';
    }
    return text;
}

QByteArray deepestPaths() {
    QByteArray folders;
    while (folders.size() < kMaxDeltaPathBytes - 20) {
        folders += "x/";
    }
    QByteArray text = kHead;
    for (qint64 i = 0; text.size() < kMaxDeltaManifestBytes - kMaxDeltaPathBytes - 200; ++i) {
        text +=
            "file\t" + kSha + "\t0\t644\twhole\t" + QByteArray::number(i) + '/' + folders + "f\n";
    }
    return text;
}

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The time of one call of `work`, in ms.
template <typename Work> double timeMs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void row(const char* shape, const QByteArray& text, int rounds) {
    std::vector<double> reader;
    std::vector<double> split;
    qint64 rows = 0;
    qint64 checks = 0;
    qint64 lines = 0;
    for (int i = 0; i < rounds; ++i) {
        // Alternated, so that a busy moment of a shared machine falls on both sides alike.
        reader.push_back(timeMs([&] {
            const 델타목록 read = 델타목록읽기(text, [&] { ++checks; });
            rows = qint64(read.파일들.size() + read.지운것들.size());
        }));
        split.push_back(timeMs(
            [&] { lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts).size(); }));
    }
    if (rows == 0 || lines <= rows || checks == 0) {
        std::fprintf(stderr, "bench_delta_manifest: %s read %lld rows of %lld lines\n", shape,
                     static_cast<long long>(rows), static_cast<long long>(lines));
        std::exit(1);
    }
    const double readerMs = medianMs(reader);
    const double splitMs = medianMs(split);
    std::printf("%s: %lld rows, %.1f MiB; 델타목록읽기 %.1f ms, fromUtf8 + split %.1f ms (medians "
                "of %d)\n",
                shape, static_cast<long long>(rows), double(text.size()) / (1024 * 1024), readerMs,
                splitMs, rounds);
    reportRow(formatted("delta manifest read: %s", shape),
              formatted("%.1f ms (%lld rows)", readerMs, static_cast<long long>(rows)),
              formatted("%.1f ms (fromUtf8 + split)", splitMs), readerMs / splitMs, "<= 10");
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    row("the most rows", mostRows(), rounds);
    row("the deepest paths", deepestPaths(), rounds);
    return 0;
}
