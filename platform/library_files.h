#pragma once
// The file each library the launcher opens when it first needs it (shared_library.h) goes by on
// each system: the name the dynamic linker knows it by here, the DLL beside the executable on
// Windows.

#ifdef _WIN32
inline constexpr const char* kCurlLibraryFile = "libcurl-4.dll";
inline constexpr const char* kArchiveLibraryFile = "libarchive.dll";
inline constexpr const char* kZstdLibraryFile = "libzstd.dll";
// libssl's handle finds only libssl's own functions on Windows; libcrypto's come from the
// companion named after the ';'.
inline constexpr const char* kOpenSslLibraryFile = "libssl-3-x64.dll;libcrypto-3-x64.dll";
#else
inline constexpr const char* kCurlLibraryFile = "libcurl.so.4";
inline constexpr const char* kArchiveLibraryFile = "libarchive.so.13";
inline constexpr const char* kZstdLibraryFile = "libzstd.so.1";
// libssl's handle also finds libcrypto's functions: it is among the libraries libssl needs.
inline constexpr const char* kOpenSslLibraryFile = "libssl.so.3";
#endif
