#pragma once
// Text <-> bytes through the program's code page (the Windows "ANSI code page" of the original
// target). Everything that turns QString into wire or file bytes goes through here, so the
// launcher, the server and the settings file can never disagree on the encoding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace codepage {

#ifdef _WIN32
// The machine's ANSI code page, as every program of the system converts with it: 949 on Korean
// Windows, the launcher's users' own. "CP<number>" names any other.
inline constexpr const char* kDefault = "ACP";
#else
// Korean Windows' code page. EUC-KR alone lacks characters such as 똠, so it is not enough.
inline constexpr const char* kDefault = "CP949";
#endif

// The code page every conversion uses; kDefault unless changed at start-up.
QByteArray current();
// Changes the code page for the whole process. Throws DorvanError if the system does not know
// it.
void setCurrent(const QByteArray& name);

// Opens the calling thread's converters, which loads the code page's module into the process
// (glibc keeps it loaded for later users), so that another thread's first conversion finds it
// ready. For start-up. Throws DorvanError when iconv does not know the code page.
void load();

// A character the code page cannot hold becomes '?'. Never fails.
QByteArray encode(QStringView text);
// Bytes that are not valid in the code page become '?' and the conversion goes on. Never fails.
QString decode(QByteArrayView bytes);
// For input that must mean exactly one thing (the membership server's requests): the text only
// when every byte is valid in the code page and the text encodes back to the same bytes;
// nothing otherwise. Empty bytes give the empty text.
std::optional<QString> decodeExact(QByteArrayView bytes);

} // namespace codepage
