#pragma once
// The system's trusted certificate authorities, for a TLS link checked against them rather than
// pinned.

struct ssl_ctx_st;

// Makes `context` trust what the system trusts: OpenSSL's own configured store here, the
// certificates of Windows' "ROOT" store there (OpenSSL on Windows knows no store of its own).
// False when none could be read; OpenSSL's queued errors say why.
bool trustSystemAuthorities(ssl_ctx_st* context);
