#pragma once
// The address helpers of the server link: only the launcher's side needs them, so they stay out
// of the wire header that the membership server shares.

#include <QString>

// Address form: -1 (not an address, or empty), 1 (dotted numbers 0..255), 2 (a number out of
// range). Used by 호스트아이피얻기.
int 아이피형식검사(const QString& 아이피);
// Dotted-quad IPv4 text for a host name or address, or the empty text.
QString 호스트아이피얻기(const QString& 호스트);
