/*
 * Starts Winsock 2.2 once per process; later calls return the first call's result.
 */
#include "platform/winsock_start.h"

#include <winsock2.h>

bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
