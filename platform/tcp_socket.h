#pragma once
// What the TCP client's TLS half and the FTP client need of the system's sockets, so that one
// file serves both systems: the errors of the last socket call, whether a name is an address,
// whether a peer is still there, and SIGPIPE held back around a call that writes.

#include <QByteArray>
#include <QString>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#endif

// The error of the last socket call on this thread, and a way to clear it before a call whose
// failure is judged by it.
int lastSocketError();
void clearSocketError();
bool isWouldBlock(int error);
bool isInterruptedCall(int error);
// For a person; `error` as lastSocketError() gives it.
QString socketErrorText(int error);

// True when the name is an IPv4 or IPv6 address, not a host name.
bool isIpAddress(const QByteArray& name);

// An open socket whose peer has neither closed nor reset it. Looks without reading: whatever
// the peer sent stays for whoever reads the socket.
bool peerStillConnected(qintptr socket);

#ifdef _WIN32
// Windows raises no signal for a connection the peer has closed: a write just fails. (A
// destructor of its own keeps the guards where they stand without an unused-variable warning.)
class NoSigpipe {
public:
    NoSigpipe() {}
    ~NoSigpipe() {}
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;
};
#else
// OpenSSL writes to the socket with write(), which raises SIGPIPE once the server has gone, and
// the launcher would die of it where a plain send() gets EPIPE. The signal is held back on
// this thread for the call and, if the call raised it, taken off again.
class NoSigpipe {
public:
    NoSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~NoSigpipe() {
        const int err = errno; // the call's, for SSL_get_error
        if (!alreadyPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now{0, 0};
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = err;
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool alreadyPending_ = false;
};
#endif
