#pragma once
// libcurl's functions as the FTP client calls them, from the library opened on the first call
// (see shared_library.h). Its types and constants come from libcurl's header as usual; only the
// calls go through here, so that the program does not map libcurl and its dependencies at start.

#include "platform/shared_library.h"

#include <curl/curl.h>

#define DORVAN_CURL_FUNCTIONS(X)                                                                   \
    X(curl_global_init)                                                                            \
    X(curl_easy_init)                                                                              \
    X(curl_easy_cleanup)                                                                           \
    X(curl_easy_setopt)                                                                            \
    X(curl_easy_getinfo)                                                                           \
    X(curl_easy_strerror)                                                                          \
    X(curl_multi_init)                                                                             \
    X(curl_multi_cleanup)                                                                          \
    X(curl_multi_add_handle)                                                                       \
    X(curl_multi_remove_handle)                                                                    \
    X(curl_multi_perform)                                                                          \
    X(curl_multi_poll)                                                                             \
    X(curl_multi_fdset)                                                                            \
    X(curl_multi_info_read)                                                                        \
    X(curl_url)                                                                                    \
    X(curl_url_cleanup)                                                                            \
    X(curl_url_set)                                                                                \
    X(curl_url_get)                                                                                \
    X(curl_free)                                                                                   \
    X(curl_slist_append)                                                                           \
    X(curl_slist_free_all)

// One pointer for each function, typed by libcurl's own declaration.
struct CurlLibrary {
    DORVAN_FUNCTION_TABLE(DORVAN_CURL_FUNCTIONS)
};

// The functions, loading libcurl and starting it (curl_global_init) on the first call. Throws
// DorvanError when either fails; a later call tries again.
const CurlLibrary& curlLibrary();
