#pragma once
// The order of viewer versions where a rollback is refused. The launcher's own "update needed"
// test compares versions as text, so "1.10" sorts before "1.9"; refusing an older release by
// that order would refuse 1.10 after 1.9 and let 1.0.9 replace 1.0.10. Here the dotted fields
// are compared as numbers, so both ends (the launcher and dorvan-admin) agree on what is older.

#include <QString>

// Negative when 앞 is older than 뒤, zero when they are the same release, positive when newer.
// Fields between dots that are both made of ASCII digits compare as numbers (leading zeros do not
// count); any other pair of fields compares as text, code unit by code unit. When every field
// they share is equal, the version with fewer fields is the older.
int 버젼숫자비교(const QString& 앞, const QString& 뒤);

// The update decision's own order: ordinal over UTF-16 code units; a prefix sorts first, the
// empty text before all others.
bool 버젼이앞선다(const QString& 로컬버젼, const QString& 서버버젼);

// The longest version text a launcher takes: it is recorded as `Ver` and signed in a comment.
inline constexpr qsizetype kMaxVersionLength = 128;

// Why a launcher cannot take a release of this version text, empty when it can: an empty text,
// one longer than kMaxVersionLength, one that is no valid text, or one holding a control
// character or white space. A signature's trusted comment binds the version and a file name,
// "version=<V> file=<archive>" for an archive and "version=<V> from=<old> file=<delta>" for a
// delta; a version that holds no white space ends at the comment's first space, so no comment
// reads as that of two releases, nor an archive's as a delta's (whose " from=" follows the
// version where an archive's " file=" does). dorvan-admin holds releases to the same rule.
QString 버젼문제(const QString& 버젼);
