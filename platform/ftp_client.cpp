#include "platform/ftp_client.h"

#include "platform/curl_library.h"
#include "platform/error.h"
#include "platform/tcp_socket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// libcurl's default read size is 16 KiB; at that size a fast link spends its time in calls.
constexpr long kBufferSize = 128 * 1024;
// The pieces libcurl hands over are often far smaller than its buffer (whatever the socket
// held); they are gathered to this size before they go to the file, one call instead of dozens.
// Twice libcurl's buffer is enough for that, and it is memory held for as long as a retrieval
// runs.
constexpr qsizetype kWriteBlock = 256 * 1024;
// A piece at least this large that finds nothing gathered goes to the file at once.
constexpr qsizetype kDirectWrite = 64 * 1024;

// A name goes to the server inside a command line; CR, LF or NUL in it would end that line and
// let the rest of the name be read as commands of its own.
void checkRemoteName(const QString& name) {
    if (name.isEmpty()) {
        throw DorvanError(QStringLiteral("A remote file name is required."));
    }
    for (const QChar c : name) {
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            throw DorvanError(
                QStringLiteral("The remote file name \"%1\" holds a line break or a NUL.")
                    .arg(QString(name).replace(u'\r', u' ').replace(u'\n', u' ')));
        }
    }
}

size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// An open socket whose peer has neither closed nor reset it. Looks without reading: whatever a
// server sent stays for libcurl.
bool socketAlive(curl_socket_t fd) {
    return fd != CURL_SOCKET_BAD && peerStillConnected(qintptr(fd));
}

} // namespace

// What one request collected on its way: the server's replies, the error libcurl wrote, and a
// failure of our own callbacks, which must not unwind through libcurl's C frames.
struct FtpClient::Request {
    CURL* curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString lastReply; // the latest final reply line ("550 No such file.")
    QString localError;
    std::exception_ptr handlerError;
    // Retrieval only.
    FtpClient* client = nullptr;
    QIODevice* file = nullptr;
    QString target;       // the name the file takes once complete, or what the sink is
    qint64 maxBytes = -1; // -1: no limit
    qint64 from = 0;      // the offset the retrieval starts at
    bool tooLong = false;
    bool writeFailed = false;
    QByteArray pending; // received, not yet written
    qint64 received = 0;
    bool begun = false;

    // Writes what is pending; false with localError set when the file refuses it.
    bool writePending() {
        if (!writeOut(pending.constData(), pending.size())) {
            return false;
        }
        pending.resize(0); // keeps its capacity
        return true;
    }
    // Takes a piece that arrived: a large one goes to the file as it is (gathering it would
    // only copy it once more), a small one waits with the others.
    bool take(const char* data, qsizetype size) {
        if (pending.isEmpty() && size >= kDirectWrite) {
            return writeOut(data, size);
        }
        pending.append(data, size);
        return pending.size() < kWriteBlock || writePending();
    }
    bool writeOut(const char* data, qsizetype size) {
        if (size > 0 && file->write(data, size) != size) {
            localError = QStringLiteral("Cannot write %1: %2")
                             .arg(QDir::toNativeSeparators(target), file->errorString());
            writeFailed = true;
            return false;
        }
        return true;
    }
};

// libcurl hands every line the server sends on the control connection to the header callback
// (and, on a request without a body, also lines of its own such as "Content-Length: 12"). A
// final reply line is three digits and a space; a multi-line reply ends with one.
std::size_t FtpClient::headerCallback(char* data, std::size_t size, std::size_t count,
                                      void* request) {
    auto* r = static_cast<Request*>(request);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.size() >= 4 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
        std::isdigit(uchar(line[2])) && line[3] == ' ') {
        r->lastReply = QString::fromUtf8(line);
    }
    return length;
}

std::size_t FtpClient::writeCallback(char* data, std::size_t size, std::size_t count,
                                     void* request) {
    auto* r = static_cast<Request*>(request);
    const size_t length = size * count;
    try {
        if (!r->begun) {
            r->begun = true;
            curl_off_t expected = -1;
            curlLibrary().curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            if (r->client->onWorkBegin) {
                r->client->onWorkBegin(expected >= 0 ? qint64(expected) + r->from : -1);
            }
            if (r->from > 0 && r->client->onWork) {
                r->client->onWork(r->from);
            }
        }
        if (r->maxBytes >= 0 && r->received + qint64(length) > r->maxBytes) {
            r->localError =
                QStringLiteral("%1 is longer than %2 bytes.").arg(r->target).arg(r->maxBytes);
            r->tooLong = true;
            return 0;
        }
        if (!r->take(data, qsizetype(length))) {
            return 0;
        }
        r->received += qint64(length);
        if (r->client->onData) {
            r->client->onData(data, qint64(length));
        }
        if (r->client->onWork) {
            r->client->onWork(r->from + r->received);
        }
    } catch (...) {
        r->handlerError = std::current_exception();
        return 0;
    }
    return length;
}

// The handles of one session. Requests run through a multi handle of our own rather than
// curl_easy_perform(): that one waits in steps of a whole second for events, and libcurl 7.88
// regularly misses the event after a PASV reply, so a retrieval would idle for a second
// before its data connection opens. The easy handle stays in the multi handle between
// requests, which keeps its connection cached and CURLINFO_ACTIVESOCKET answering.
struct FtpClient::Session {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;

    Session() {
        // The first session loads libcurl; without it, no session and a text that says why.
        multi = curlLibrary().curl_multi_init();
        easy = curlLibrary().curl_easy_init();
        if (!multi || !easy) {
            release();
            throw DorvanError(QStringLiteral("The network library cannot start."));
        }
    }
    ~Session() { release(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void release() noexcept {
        if (added) {
            curlLibrary().curl_multi_remove_handle(multi, easy);
        }
        // Closing the multi handle closes the cached connection, with QUIT while the server
        // still listens.
        if (multi) {
            curlLibrary().curl_multi_cleanup(multi);
        }
        if (easy) {
            curlLibrary().curl_easy_cleanup(easy);
        }
        multi = nullptr;
        easy = nullptr;
        added = false;
    }

    static constexpr int kIdleRounds = 3;

    // libcurl waits on at least one socket of its own.
    bool hasSockets() {
        fd_set read, write, error;
        FD_ZERO(&read);
        FD_ZERO(&write);
        FD_ZERO(&error);
        int highest = -1;
        return curlLibrary().curl_multi_fdset(multi, &read, &write, &error, &highest) == CURLM_OK &&
               highest >= 0;
    }

    CURLcode run(const std::function<void()>& onWait) {
        if (added) {
            curlLibrary().curl_multi_remove_handle(multi, easy);
            added = false;
        }
        if (curlLibrary().curl_multi_add_handle(multi, easy) != CURLM_OK) {
            return CURLE_OUT_OF_MEMORY;
        }
        added = true;
        int running = 1;
        int idleRounds = 0;
        for (;;) {
            if (curlLibrary().curl_multi_perform(multi, &running) != CURLM_OK) {
                return CURLE_RECV_ERROR;
            }
            if (running == 0) {
                break;
            }
            // After a PASV reply libcurl 7.88 at times holds no socket and no timer of its own
            // until it is called again, when it opens the data connection: a wait here would
            // be a wait for nothing. A few calls in a row at most, then the wait below.
            if (!hasSockets() && ++idleRounds <= kIdleRounds) {
                continue;
            }
            idleRounds = 0;
            if (onWait) {
                onWait();
            }
            // libcurl's own time limits still apply; the short wait only bounds how late a
            // missed event is noticed.
            if (curlLibrary().curl_multi_poll(multi, nullptr, 0, 10, nullptr) != CURLM_OK) {
                return CURLE_RECV_ERROR;
            }
        }
        int queued = 0;
        while (CURLMsg* message = curlLibrary().curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                return message->data.result;
            }
        }
        return CURLE_RECV_ERROR;
    }
};

FtpClient::FtpClient() = default;

FtpClient::~FtpClient() {
    disconnect();
}

void* FtpClient::handle() {
    if (!session_) {
        session_ = std::make_unique<Session>();
    }
    return session_->easy;
}

bool FtpClient::connected() const {
    if (!connected_ || !session_) {
        return false;
    }
    // libcurl keeps the logged-in connection in the handle's cache between requests; this is
    // its socket, or CURL_SOCKET_BAD once libcurl has closed it (it does after any failed
    // request).
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curlLibrary().curl_easy_getinfo(session_->easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK) {
        return false;
    }
    return socketAlive(fd);
}

void FtpClient::requireConnection() {
    if (!connected()) {
        // Drop whatever libcurl still caches, so that nothing logs in again behind our back.
        disconnect();
        throw DorvanError(QStringLiteral("Not connected."));
    }
}

void FtpClient::prepare(const QString& name) {
    if (host_.isEmpty()) {
        throw DorvanError(QStringLiteral("A host is required."));
    }
    CURL* curl = static_cast<CURL*>(handle());

    // The URL names the host and, percent-encoded, the file; the URL parser refuses a host that
    // is no host name, so nothing in the settings can change what the URL means.
    std::unique_ptr<CURLU, decltype(CurlLibrary::curl_url_cleanup)> url(
        curlLibrary().curl_url(), curlLibrary().curl_url_cleanup);
    const QByteArray hostBytes = host_.toUtf8();
    const QByteArray path = "/" + name.toUtf8().toPercentEncoding();
    char* text = nullptr;
    if (!url || curlLibrary().curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curlLibrary().curl_url_set(url.get(), CURLUPART_HOST, hostBytes.constData(), 0) !=
            CURLUE_OK ||
        curlLibrary().curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(port_).constData(),
                                   0) != CURLUE_OK ||
        curlLibrary().curl_url_set(url.get(), CURLUPART_PATH, path.constData(), 0) != CURLUE_OK ||
        curlLibrary().curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        throw DorvanError(QStringLiteral("Host not found: %1").arg(host_));
    }
    curlLibrary().curl_easy_setopt(curl, CURLOPT_URL, text);
    curlLibrary().curl_free(text);

    // Every request states every option it depends on: the handle is reused, and a reset would
    // also forget which connection is ours.
    curlLibrary().curl_easy_setopt(curl, CURLOPT_USERNAME, username_.toUtf8().constData());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.toUtf8().constData());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curlLibrary().curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curlLibrary().curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout_));
    // A server that stops answering on the control connection fails the request after the same
    // time a silent transfer does.
    curlLibrary().curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kStallSeconds));
    curlLibrary().curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(kStallSeconds));
    curlLibrary().curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    // Passive mode with PASV, the command every IPv4 server knows; EPSV would be tried first
    // otherwise.
    curlLibrary().curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
    // The data connection goes to the host of the control connection, whatever address the
    // PASV reply names: a server behind NAT often announces its inner address, and a server
    // must not be able to point this client at a third host.
    curlLibrary().curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // The name goes to the server whole in SIZE and RETR ("RETR sub/a.zip"), as a plain FTP
    // client sends it, instead of a CWD for each folder first.
    curlLibrary().curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curlLibrary().curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, binary_ ? 0L : 1L);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
    curlLibrary().curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
}

void FtpClient::perform(Request& request) {
    CURL* curl = static_cast<CURL*>(handle());
    request.curl = curl;
    curlLibrary().curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.errorBuffer);
    // Nothing of the request may outlive it in the handle.
    const auto forget = [curl] {
        curlLibrary().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curlLibrary().curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curlLibrary().curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    };
    CURLcode code = CURLE_OK;
    try {
        code = session_->run(onWait);
    } catch (...) {
        // The caller gave up on the request half way: the connection is in no state to reuse.
        forget();
        disconnect();
        throw;
    }
    forget();
    if (code == CURLE_OK) {
        return;
    }
    const QString message = failureText(request, code);
    // libcurl closes the connection after most failures; without our own connection the
    // session goes too, so that no later request logs in again unasked.
    if (!connected()) {
        disconnect();
    }
    if (request.handlerError) {
        std::rethrow_exception(request.handlerError);
    }
    if (request.tooLong) {
        throw FtpTooLong(message);
    }
    if (request.writeFailed) {
        throw FtpWriteFailed(message);
    }
    if (code == CURLE_FTP_COULDNT_USE_REST) {
        throw FtpResumeRefused(message);
    }
    throw DorvanError(message);
}

QString FtpClient::failureText(const Request& request, int code) const {
    if (!request.localError.isEmpty()) {
        return request.localError;
    }
    // The server's own words when it refused (the request ended on a 4xx or 5xx reply); the
    // system's when the network failed.
    if (request.lastReply.startsWith(u'4') || request.lastReply.startsWith(u'5')) {
        return request.lastReply;
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host not found: %1").arg(host_);
    case CURLE_COULDNT_CONNECT: {
        long err = 0;
        curlLibrary().curl_easy_getinfo(request.curl, CURLINFO_OS_ERRNO, &err);
        if (err != 0) {
            return systemError(int(err));
        }
        break;
    }
    case CURLE_OPERATION_TIMEDOUT:
        if (request.begun) {
            return QStringLiteral("The transfer stalled: nothing arrived for %1 s.")
                .arg(kStallSeconds);
        }
        if (!connected_) {
            return QStringLiteral("Connect timed out.");
        }
        break;
    default:
        break;
    }
    const QString detail = QString::fromUtf8(request.errorBuffer).trimmed();
    return detail.isEmpty() ? QString::fromUtf8(curlLibrary().curl_easy_strerror(CURLcode(code)))
                            : detail;
}

void FtpClient::connect() {
    if (connected()) {
        throw DorvanError(QStringLiteral("Already connected."));
    }
    // A fresh handle: nothing libcurl may still cache is reused for the new connection.
    disconnect();
    prepare(QString());
    // A request without a body on the login directory logs in (USER, PASS, PWD) and leaves
    // the connection open in the handle's cache for the next request.
    CURL* curl = static_cast<CURL*>(handle());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Request request;
    perform(request);
    connected_ = true;
}

qint64 FtpClient::size(const QString& name) {
    checkRemoteName(name);
    requireConnection();
    prepare(QString());
    // SIZE goes out as a quoted command on the login directory, so that a refusal is just a
    // reply: libcurl's own SIZE path treats "550" as a failed request and closes the
    // connection. TYPE I first, because servers may refuse SIZE in ASCII mode. The '*' tells
    // libcurl to go on whatever the reply.
    const QByteArray sizeCommand = "*SIZE " + name.toUtf8();
    curl_slist* commands = curlLibrary().curl_slist_append(nullptr, "*TYPE I");
    curl_slist* last =
        commands ? curlLibrary().curl_slist_append(commands, sizeCommand.constData()) : nullptr;
    std::unique_ptr<curl_slist, decltype(CurlLibrary::curl_slist_free_all)> quote(
        commands, curlLibrary().curl_slist_free_all);
    if (!last) {
        throw DorvanError(QStringLiteral("Out of memory."));
    }
    CURL* curl = static_cast<CURL*>(handle());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_QUOTE, quote.get());
    Request request;
    perform(request);
    // The SIZE reply is the last reply of the request: nothing follows the quoted commands on
    // a request without a body.
    const QString reply = request.lastReply;
    if (!reply.startsWith(QLatin1String("213 "))) {
        return -1;
    }
    bool ok = false;
    const qint64 bytes = reply.mid(4).trimmed().toLongLong(&ok);
    return ok && bytes >= 0 ? bytes : -1;
}

void FtpClient::disconnect() noexcept {
    connected_ = false;
    session_.reset();
}

void FtpClient::get(const QString& remote, const QString& localPath, bool overwrite, bool resume) {
    checkRemoteName(remote);
    if (resume) {
        throw DorvanError(QStringLiteral("Resuming a transfer is not supported."));
    }
    if (!overwrite && QFileInfo::exists(localPath)) {
        throw DorvanError(
            QStringLiteral("%1 already exists.").arg(QDir::toNativeSeparators(localPath)));
    }
    requireConnection();

    // The bytes go to a hidden file beside the target, which takes the target's name only once
    // the transfer has completed, so a broken transfer never leaves a file that looks whole.
    // It is not synced to disk: the caller checks and unpacks it at once, and a crash merely
    // means another download.
    const QFileInfo target(localPath);
    QTemporaryFile file(target.dir().filePath(QStringLiteral(".") + target.fileName() +
                                              QStringLiteral(".XXXXXX.part")));
    if (!file.open()) {
        throw DorvanError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(localPath), file.errorString()));
    }
    prepare(remote);
    Request request;
    request.client = this;
    request.file = &file;
    request.target = localPath;
    request.pending.reserve(kWriteBlock + kBufferSize);
    CURL* curl = static_cast<CURL*>(handle());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    perform(request); // on failure the hidden file is removed unnamed
    finishRetrieval(request);
    // A temporary file is private to its owner; the download is an ordinary file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.flush() || std::rename(QFile::encodeName(file.fileName()).constData(),
                                     QFile::encodeName(localPath).constData()) != 0) {
        const QString why =
            file.error() != QFileDevice::NoError ? file.errorString() : systemError(errno);
        throw DorvanError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(localPath), why));
    }
    file.setAutoRemove(false);
}

void FtpClient::get(const QString& remote, QIODevice& sink, qint64 maxBytes, qint64 from) {
    checkRemoteName(remote);
    if (from < 0) {
        throw DorvanError(QStringLiteral("A transfer cannot start before the file's start."));
    }
    requireConnection();
    prepare(remote);
    Request request;
    request.client = this;
    request.file = &sink;
    request.target = remote;
    request.maxBytes = maxBytes;
    request.from = from;
    request.pending.reserve(kWriteBlock + kBufferSize);
    CURL* curl = static_cast<CURL*>(handle());
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curlLibrary().curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(from));
    try {
        perform(request);
    } catch (...) {
        // What arrived before the failure is still a true prefix of the file: it goes to the
        // sink, so that a caller can continue from there. A failure to write it changes
        // nothing of the error that ended the transfer.
        request.writePending();
        throw;
    }
    finishRetrieval(request);
}

void FtpClient::finishRetrieval(Request& request) {
    if (!request.writePending()) {
        throw FtpWriteFailed(request.localError);
    }
    if (!request.begun) {
        // An empty file (or nothing past the offset): no byte arrived, so nothing announced
        // the transfer yet.
        if (onWorkBegin) {
            onWorkBegin(request.from);
        }
        if (onWork) {
            onWork(request.from);
        }
    }
}
