#pragma once
// libarchive's functions as the ZIP extractor calls them, from the library opened on the first
// call (see shared_library.h). Its types and constants come from libarchive's headers as usual;
// only the calls go through here, so that the program does not map libarchive and its
// compressors at start.

#include "platform/shared_library.h"

#include <QByteArray>
#include <archive.h>
#include <archive_entry.h>
#include <optional>

#define DORVAN_ARCHIVE_FUNCTIONS(X)                                                                \
    X(archive_error_string)                                                                        \
    X(archive_read_new)                                                                            \
    X(archive_read_free)                                                                           \
    X(archive_read_support_format_zip)                                                             \
    X(archive_read_set_format_option)                                                              \
    X(archive_read_open_fd)                                                                        \
    X(archive_read_next_header)                                                                    \
    X(archive_read_data_skip)                                                                      \
    X(archive_read_data_block)                                                                     \
    X(archive_write_disk_new)                                                                      \
    X(archive_write_disk_set_options)                                                              \
    X(archive_write_header)                                                                        \
    X(archive_write_data_block)                                                                    \
    X(archive_write_finish_entry)                                                                  \
    X(archive_write_close)                                                                         \
    X(archive_write_free)                                                                          \
    X(archive_entry_pathname)                                                                      \
    X(archive_entry_pathname_w)                                                                    \
    X(archive_entry_hardlink)                                                                      \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_perm)                                                                          \
    X(archive_entry_mtime)                                                                         \
    X(archive_entry_mtime_nsec)                                                                    \
    X(archive_entry_mtime_is_set)                                                                  \
    X(archive_entry_size)                                                                          \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_entry_set_filetype)                                                                  \
    X(archive_entry_set_perm)                                                                      \
    X(archive_entry_set_pathname)

// One pointer for each function, typed by libarchive's own declaration.
struct ArchiveLibrary {
    DORVAN_FUNCTION_TABLE(DORVAN_ARCHIVE_FUNCTIONS)
};

// The functions, loading libarchive on the first call. Throws DorvanError when it cannot be
// loaded; a later call tries again.
const ArchiveLibrary& archiveLibrary();

// The entry's stored name, in UTF-8 (libarchive converts it from the archive's charset); nothing
// when it has none. On Windows libarchive gives a name beyond ASCII only as wide text, so it is
// read that way there.
std::optional<QByteArray> archiveEntryName(archive_entry* entry);
