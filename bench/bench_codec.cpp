// Frame codec against direct zlib calls on the same bytes, in the same run.
// Prints google-benchmark's table and then the codec/zlib time ratio for each body size.

#include "link/ServerUtil.h"
#include "report_row.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <zlib.h>

namespace {

QByteArray loginBody(qsizetype size) {
    // Text like a real request: Korean names, digits, CR LF.
    QByteArray body("100001");
    const QByteArray line = "\xbe\xc6\xc0\xcc\xb5\xf0=player0123\r\n\xbe\xcf\xc8\xa3=secret\r\n";
    quint32 x = 7;
    while (body.size() < size + 6) {
        body += line;
        x = x * 1664525u + 1013904223u;
        body += QByteArray::number(x);
    }
    body.resize(size + 6);
    return body;
}

// The baseline: what the codec has to do at the least, through zlib's own streaming API.
QByteArray rawCompress(const QByteArray& frame) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(6 + qsizetype(deflateBound(&zs, uLong(frame.size() - 6))), '\0');
    std::memcpy(out.data(), frame.constData(), 6);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(frame.constData() + 6));
    zs.avail_in = uInt(frame.size() - 6);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + 6);
    zs.avail_out = uInt(out.size() - 6);
    deflate(&zs, Z_FINISH);
    out.resize(6 + qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray rawDecompress(const QByteArray& frame, qsizetype plainSize) {
    z_stream zs{};
    inflateInit2(&zs, 15);
    QByteArray out(6 + plainSize, '\0');
    std::memcpy(out.data(), frame.constData(), 6);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(frame.constData() + 6));
    zs.avail_in = uInt(frame.size() - 6);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + 6);
    zs.avail_out = uInt(plainSize);
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return out;
}

void BM_Codec(benchmark::State& state) {
    const QByteArray frame = loginBody(state.range(0));
    for (auto _ : state) {
        TStringStream s(frame);
        스트림압축(s);
        스트림압축풀기(s);
        benchmark::DoNotOptimize(s.bytes().constData());
    }
}

void BM_RawZlib(benchmark::State& state) {
    const QByteArray frame = loginBody(state.range(0));
    for (auto _ : state) {
        const QByteArray c = rawCompress(frame);
        const QByteArray d = rawDecompress(c, frame.size() - 6);
        benchmark::DoNotOptimize(d.constData());
    }
}

BENCHMARK(BM_RawZlib)->Arg(200)->Arg(1 << 20)->MinTime(1.0);
BENCHMARK(BM_Codec)->Arg(200)->Arg(1 << 20)->MinTime(1.0);

// Collects per-run times so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        for (const char* size : {"200", "1048576"}) {
            const auto codec = times_.find(std::string("BM_Codec/") + size + "/min_time:1.000");
            const auto raw = times_.find(std::string("BM_RawZlib/") + size + "/min_time:1.000");
            if (codec != times_.end() && raw != times_.end()) {
                const double ratio = codec->second / raw->second;
                std::printf("ratio codec/zlib for %s-byte body: %.3f (goal <= 1.10)\n", size,
                            ratio);
                const bool small = std::string(size) == "200";
                reportRow(small ? "codec: compress + decompress a 200-byte body"
                                : "codec: compress + decompress a 1 MiB body",
                          formatted(small ? "%.2f us" : "%.2f ms",
                                    small ? codec->second / 1e3 : codec->second / 1e6),
                          formatted(small ? "zlib %.2f us" : "zlib %.2f ms",
                                    small ? raw->second / 1e3 : raw->second / 1e6),
                          ratio, "<= 1.10");
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    // glibc moves its mmap threshold after the first large free, which would hand whichever
    // benchmark runs second cheaper allocations of zlib's state. Pin it so both pay the same.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // Likewise keep freed heap top pages, or the order of frees decides who pays page faults.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
