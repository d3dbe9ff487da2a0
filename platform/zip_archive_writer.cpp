/*
 * Writes a ZIP archive through libarchive functions looked up at run time from a shared library.
 * The ZipArchiveWriter constructor opens a deflate ZIP writer on the caller's descriptor. add()
 * writes each entry's header, data and end, and finish() closes the archive. The destructor frees
 * the writer whether or not finish() ran. Each libarchive failure becomes a DorvanError carrying
 * libarchive's error text, and calls are expected in the order: constructor, add() as often as
 * needed, then finish().
 */
#include "platform/zip_archive_writer.h"

#include "platform/error.h"
#include "platform/library_files.h"
#include "platform/shared_library.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

// clang-format off
#define DORVAN_ARCHIVE_WRITE_FUNCTIONS(X)                                                          \
    X(archive_error_string)                                                                        \
    X(archive_write_new)                                                                           \
    X(archive_write_set_format_zip)                                                                \
    X(archive_write_zip_set_compression_deflate)                                                   \
    X(archive_write_open_fd)                                                                       \
    X(archive_write_header)                                                                        \
    X(archive_write_data)                                                                          \
    X(archive_write_finish_entry)                                                                  \
    X(archive_write_close)                                                                         \
    X(archive_write_free)                                                                          \
    X(archive_entry_new)                                                                           \
    X(archive_entry_free)                                                                          \
    X(archive_entry_set_pathname)                                                                  \
    X(archive_entry_set_size)                                                                      \
    X(archive_entry_set_filetype)                                                                  \
    X(archive_entry_set_perm)
// clang-format on

struct ArchiveWriteLibrary {
    // Expands the function list above through DORVAN_FUNCTION_TABLE, one entry per listed name.
    DORVAN_FUNCTION_TABLE(DORVAN_ARCHIVE_WRITE_FUNCTIONS)
};

// The lookup happens on the first call, so a process that never writes an archive never loads the
// library. A load failure surfaces as an exception from that call.
const ArchiveWriteLibrary& lib() {
    // A static initialised by a call that throws is initialised again by the next call.
    static const ArchiveWriteLibrary functions = SharedLibrary::functions<ArchiveWriteLibrary>(
        kArchiveLibraryFile, QStringLiteral("Writing a ZIP archive"));
    return functions;
}

// libarchive's own writes are capped per call; larger views go in slices.
constexpr qsizetype kSlice = 1024 * 1024;

} // namespace

// Holds the libarchive handle, so the header needs no libarchive types.
struct ZipArchiveWriter::State {
    archive* a = nullptr;
};

ZipArchiveWriter::ZipArchiveWriter(int fd, const QString& name)
    : state_(std::make_unique<State>()), name_(name) {
    state_->a = lib().archive_write_new();
    // The calls run in order and stop at the first failure.
    if (!state_->a || lib().archive_write_set_format_zip(state_->a) != ARCHIVE_OK ||
        lib().archive_write_zip_set_compression_deflate(state_->a) != ARCHIVE_OK ||
        lib().archive_write_open_fd(state_->a, fd) != ARCHIVE_OK) {
        // A null handle has no error string to read, so that case is reported as out of memory.
        const QString why = state_->a ? QString::fromUtf8(lib().archive_error_string(state_->a))
                                      : QStringLiteral("out of memory");
        throw DorvanError(QStringLiteral("Cannot write %1: %2").arg(name_, why));
    }
}

// archive_write_free also closes a writer that finish() did not close.
ZipArchiveWriter::~ZipArchiveWriter() {
    if (state_->a) {
        lib().archive_write_free(state_->a);
    }
}

// Builds a regular-file entry of exactly bytes.size(), writes its header, then its data in slices,
// then ends the entry. Any step that fails throws with libarchive's message.
void ZipArchiveWriter::add(const QString& entryName, QByteArrayView bytes) {
    // fail throws, so each call to it ends add(), and the entry is freed by its unique_ptr as the
    // exception leaves.
    const auto fail = [&] {
        const char* why = lib().archive_error_string(state_->a);
        throw DorvanError(QStringLiteral("Cannot write %1 into %2: %3")
                              .arg(entryName, name_, QString::fromUtf8(why ? why : "?")));
    };
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(lib().archive_entry_new(),
                                                                   lib().archive_entry_free);
    if (!entry) {
        fail();
    }
    // toLatin1 turns characters outside Latin-1 into '?', which is why names are kept to ASCII.
    // The temporary byte array lives until the end of the full expression, long enough for
    // libarchive to copy the name.
    lib().archive_entry_set_pathname(entry.get(), entryName.toLatin1().constData());
    // The size is set before the header is written, because the header carries it.
    lib().archive_entry_set_size(entry.get(), bytes.size());
    lib().archive_entry_set_filetype(entry.get(), AE_IFREG);
    lib().archive_entry_set_perm(entry.get(), 0644);
    if (lib().archive_write_header(state_->a, entry.get()) != ARCHIVE_OK) {
        fail();
    }
    // Worked example: 2.5 MiB of bytes goes out as writes of 1 MiB, 1 MiB and 0.5 MiB. Each write
    // advances at by what libarchive reports, so a short write resumes where it stopped.
    for (qsizetype at = 0; at < bytes.size();) {
        const la_ssize_t n = lib().archive_write_data(state_->a, bytes.data() + at,
                                                      size_t(std::min(kSlice, bytes.size() - at)));
        // Zero counts as a failure too, so a writer that accepts nothing cannot loop forever. An
        // empty view skips the loop and writes only the header.
        if (n <= 0) {
            fail();
        }
        at += qsizetype(n);
    }
    // Ends the entry so the next add() can start a new header.
    if (lib().archive_write_finish_entry(state_->a) != ARCHIVE_OK) {
        fail();
    }
}

// The handle itself is freed only by the destructor, after this call.
void ZipArchiveWriter::finish() {
    if (lib().archive_write_close(state_->a) != ARCHIVE_OK) {
        // libarchive's message may be null, hence the "?" fallback, as in add().
        const char* why = lib().archive_error_string(state_->a);
        throw DorvanError(
            QStringLiteral("Cannot write %1: %2").arg(name_, QString::fromUtf8(why ? why : "?")));
    }
}
