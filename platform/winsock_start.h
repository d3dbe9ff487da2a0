#pragma once
// Winsock serves a process only after WSAStartup. Every Windows unit that touches a socket or
// the resolver calls startWinsock() first; the first call starts it, the rest return at once,
// and it stays started for the life of the process, as the sockets it serves may.

// False when Winsock could not be started; the caller's own call then fails with its error.
bool startWinsock();
