// The first use of the update's two libraries in a process of its own, so that a test can start
// it with a library folder of its choosing searched ahead of the system's. Each use runs twice
// (a failed first use must leave nothing half set up for the second) and prints one line:
// "ftp: <error text>" and "zip: <error text>". Exits 0 when every use ended in an error of ours.

#include "platform/error.h"
#include "platform/ftp_client.h"
#include "platform/zip_extractor.h"

#include <QString>
#include <cstdio>
#include <functional>

namespace {

bool report(const char* what, const std::function<void()>& use) {
    try {
        use();
        std::printf("%s: <no error>\n", what);
    } catch (const DorvanError& e) {
        std::printf("%s: %s\n", what, e.what());
        return true;
    } catch (const std::exception& e) {
        std::printf("%s: <not ours> %s\n", what, e.what());
    }
    return false;
}

} // namespace

int main(int, char** argv) {
    bool ours = true;
    for (int round = 0; round < 2; ++round) {
        ours &= report("ftp", [] {
            FtpClient client;
            client.setHost(QStringLiteral("127.0.0.1"));
            client.setPort(1); // nothing listens there; the library is what is being tried
            client.setConnectTimeout(5000);
            client.connect();
        });
        ours &= report("zip", [&] {
            ZipExtractor zip;
            zip.open(QString::fromLocal8Bit(argv[0])); // a file, not empty, and no archive
        });
    }
    std::fflush(stdout);
    return ours ? 0 : 1;
}
