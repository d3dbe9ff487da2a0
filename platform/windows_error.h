#pragma once
// The system's text for a Windows error code (GetLastError(), WSAGetLastError()), for a person.
// Only the Windows build has these codes.

#include <QString>

QString windowsError(unsigned long code);
