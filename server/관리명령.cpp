/*
 * Runs the dorvan-admin command line. 관리명령실행 strips --help, -h and --db, picks the group (user,
 * recommender, release or key) and hands the remaining words to that group's handler. For every
 * group but key it first opens the member store and prepares its schema. Each handler pulls its
 * options out with 옵션꺼내기 before 인자수확인 counts what is left, so any leftover "--" word is an unknown
 * option. Bad usage throws 사용법오류 (exit 2), other exceptions exit 1, and a handler returns 1 itself
 * for a missing or taken name. Release publishing orders its file writes so that the stored
 * release changes only once every file is in place.
 */
#include "server/관리명령.h"

#include "link/버젼순서.h"
#include "link/압축파일명.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/minisign.h"
#include "server/릴리스델타.h"
#include "server/서명키.h"
#include "server/서버로그.h"
#include "server/암호해시.h"
#include "server/회원규칙.h"
#include "server/회원저장소.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bad usage or input: exit status 2.
struct 사용법오류 : DorvanError {
    using DorvanError::DorvanError;
};

// Writes the UTF-8 bytes as they are, without adding a newline; every caller ends its own text
// with one.
void 출력(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

// Prefixes the program name and adds the newline, so callers pass only the bare message.
void 오류출력(const QString& text) {
    const QByteArray b = (QStringLiteral("dorvan-admin: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Laid out for help2man as well as for a terminal: a command and its description sit two or more
// spaces apart, or the description starts the next line in the description column, so every
// command becomes an entry of its own in the man page; each group is a subsection.
const char* const kHelp = R"(Usage: dorvan-admin [--db PATH|URL] COMMAND ...
Manages the accounts, recommenders and releases in a membership server's store, and the keys
that releases are signed with.

Accounts:
  user add ID [--phone NUMBER] [--recommender NAME]
                           create an account; the password is read from stdin
  user passwd ID           set a new password, read from stdin; lifts a lock
  user block ID            refuse its logins ("블럭=1")
  user unblock ID          accept its logins again
  user list                one account a line: ID, blocked, phone, recommender, created
  user show ID [--logins N]
                           the account and its N most recent logins (default 10; the
                           refusals of a locked ID during one lock are one line, "잠김 xCOUNT")

Recommenders:
  recommender add NAME     accept NAME as a sign-up's recommender
  recommender remove NAME  accept it no more
  recommender list         the recommenders, one a line

Releases:
  release set VERSION FILE
                           the version and archive name that version queries report
  release show             the current release
  release clear            version queries then report neither
  release publish ARCHIVE --version VERSION --key SECRET --ftp-dir DIR
                           sign ARCHIVE, put it and ARCHIVE.minisig into DIR, then
                           make it the current release; first the delta from the
                           previous release beside it, ARCHIVE.from-OLD_VERSION.delta
                           and its .minisig (--previous OLD_ARCHIVE --previous-version
                           OLD_VERSION name that release, --no-delta skips it; see
                           "key --help")

Signing keys:
  key generate PUBLIC SECRET
                           make a minisign signing pair (see "key --help")
  key sign SECRET ARCHIVE --version VERSION
                           write ARCHIVE.minisig
  key verify PUBLIC ARCHIVE [--version VERSION]
                           check ARCHIVE.minisig (and, with --version, its comment)

Passwords never go on the command line: on a terminal they are asked for twice without
echo; otherwise the first line of stdin is the password.
Every command takes --help. Exit status: 0 done, 1 failed, 2 bad usage or input.

Options:
  --db PATH|URL            the store, the same as dorvan-memberd's (default members.sqlite
                           in the working directory)
  --help                   this text; "key --help" tells how releases are signed
  --version                the program's version
)";

// Printed instead of kHelp when --help comes with the group "key" (see 관리명령실행).
const char* const kKeyHelp = R"(Usage: dorvan-admin key generate PUBLIC SECRET
       dorvan-admin key sign SECRET ARCHIVE --version VERSION
       dorvan-admin key verify PUBLIC ARCHIVE [--version VERSION]
       dorvan-admin release publish ARCHIVE --version VERSION --key SECRET --ftp-dir DIR
                    [--previous OLD_ARCHIVE --previous-version OLD_VERSION | --no-delta]

Release archives are signed in minisign's format, so the minisign tool and dorvan-admin
can stand in for each other.
  PUBLIC  the public key file as "minisign -G" writes it: a comment line, then the key
          line ("RW..."). The key line is what the launcher's settings file holds as
          [Update] PublicKey. A file holding just the key line is read as well.
  SECRET  the secret key file as "minisign -G -W" writes it: not encrypted, mode 0600;
          keep it off the servers. A password-protected minisign key is refused; remove
          its password with "minisign -C -W -s SECRET".
  ARCHIVE.minisig
          the signature (prehashed Ed25519, what minisign makes by default) with the
          trusted comment "version=VERSION file=NAME", NAME being ARCHIVE's file name.
          The launcher installs an archive only with such a signature for the version the
          server reports and the name it downloads. "minisign -V -p PUBLIC -m ARCHIVE"
          checks it too.
generate refuses to overwrite existing files. sign replaces ARCHIVE.minisig. verify exits
0 for a good signature (and, with --version, the right comment), 1 otherwise.
publish copies ARCHIVE into DIR and signs the copy; the signature goes in before the
archive, each under a temporary name first, so the update server never offers a
half-copied archive or one without its signature. Only then is the release set, with the
checks of "release set"; publish also refuses a version that does not come after the current
release both as text and by its dotted numbers (launchers need both; the current version
itself may be published again): give every field the same width, e.g. 1.00.09 then 1.00.10.
publish also writes the delta that takes a launcher from the previous release to this one,
before the archive and the same way: NAME.from-OLD_VERSION.delta (OLD_VERSION of letters,
digits, '.', '_' and '-') with the trusted comment "version=VERSION from=OLD_VERSION
file=DELTA_NAME". It carries the files that changed (whole, or as a zstd patch where that
is at most half their deflated size), the names of those that went away and the SHA-256 of
every file; a launcher falls back to the archive whenever it cannot use it. The previous
release is the current one, whose archive in DIR must carry its signature by this key;
or OLD_ARCHIVE given with --previous. There is no delta (publish says why) with
--no-delta, without a previous release, when the previous archive holds an entry the
launcher refuses, or when the delta would not be smaller than the archive. An ARCHIVE that
holds such an entry (a link, a path out of the launcher's folder, one of the launcher's own
names) is not published at all: exit 2, nothing written. Before anything goes in, publish
removes every delta to ARCHIVE's name already in DIR (NAME.from-*.delta and its .minisig):
made for the bytes it replaces, such a delta would take a launcher to those under the new
version. Deltas to other archives stay in DIR until removed: "rm DIR/*.from-*.delta
DIR/*.from-*.delta.minisig" drops them all. An archive replaced in DIR by hand (key sign)
needs its deltas removed the same way: "rm DIR/NAME.from-*".
)";

// Runs after 옵션꺼내기 has already removed the first occurrence, so any further copy in either form is
// a repeat. For example, "--version 1 --version=2" throws. The value is returned unchanged so the
// caller can return through this check.
QString 한번만(const QStringList& rest, const QString& flag, const QString& value) {
    for (const QString& a : rest) {
        if (a == flag || a.startsWith(flag + QLatin1Char('='))) {
            throw 사용법오류(QStringLiteral("%1 given twice").arg(flag));
        }
    }
    return value;
}

// Pulls "--name VALUE" or "--name=VALUE" out of args.
std::optional<QString> 옵션꺼내기(QStringList& args, const QString& name) {
    const QString flag = QStringLiteral("--") + name;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == flag) {
            // A flag that is the last word has no value and is refused rather than read as empty.
            if (i + 1 >= args.size()) {
                throw 사용법오류(QStringLiteral("%1 wants a value").arg(flag));
            }
            const QString v = args[i + 1];
            // Removes the flag and its value together, so a later 인자수확인 sees only positional
            // words: ["x","--phone","010","y"] becomes ["x","y"].
            args.remove(i, 2);
            return 한번만(args, flag, v);
        }
        // "--name=" with nothing after it gives an empty string, not nullopt.
        if (args[i].startsWith(flag + QLatin1Char('='))) {
            const QString v = args[i].mid(flag.size() + 1);
            args.remove(i);
            return 한번만(args, flag, v);
        }
    }
    return std::nullopt;
}

// Meant to run after every known option has been pulled out, so any remaining word starting with
// "--" is unknown. The positional words must then number exactly n.
void 인자수확인(const QStringList& args, qsizetype n, const QString& usage) {
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("--"))) {
            throw 사용법오류(QStringLiteral("unknown option %1; usage: %2").arg(a, usage));
        }
    }
    if (args.size() != n) {
        throw 사용법오류(QStringLiteral("usage: %1").arg(usage));
    }
}

// Text the launcher can send and show: it travels in code page 949.
void 코드페이지확인(const QString& text, const QString& what) {
    // Round trip through code page 949: text holding any character that does not come back from
    // encode and decode unchanged is refused.
    if (codepage::decode(codepage::encode(text)) != text) {
        throw 사용법오류(QStringLiteral("%1 \"%2\" has characters that code page 949 cannot carry")
                             .arg(what, 서버로그::안전하게(text)));
    }
}

bool 제어문자있음(const QString& text) {
    for (const QChar c : text) {
        // Both Unicode control (Cc) and format (Cf) characters count.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

// Reads one byte at a time up to '\n' or end of input. Immediate end of input gives an empty
// string, which the length check in 암호읽기 then refuses.
QString 한줄읽기() {
    QByteArray line;
    int ch = 0;
    while ((ch = std::fgetc(stdin)) != EOF && ch != '\n') {
        line.append(char(ch));
    }
    // Drops one trailing carriage return so CRLF input gives the same password as LF input.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    QString text = QString::fromUtf8(line);
    // Zeroes the raw bytes once they are decoded; the returned QString still holds the text.
    sodium_memzero(line.data(), size_t(line.size()));
    return text;
}

QString 암호읽기(const QString& 아이디) {
    QString pw;
    // On a terminal the password is typed twice with echo off; otherwise the first line of stdin
    // is taken once.
    if (::isatty(STDIN_FILENO)) {
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        // Only echo is cleared; canonical mode stays on, so the line still ends at Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        const auto ask = [&](const QString& prompt) {
            const QByteArray p = prompt.toUtf8();
            std::fwrite(p.constData(), 1, size_t(p.size()), stderr);
            std::fflush(stderr);
            // TCSAFLUSH discards input typed before the prompt, so it is not taken as the answer.
            // Echo is turned off only while the answer is read and is restored right after.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            QString answer = 한줄읽기();
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            // The Enter key was not echoed, so the line is ended on stderr, keeping stdout for
            // command output.
            std::fputc('\n', stderr);
            return answer;
        };
        pw = ask(QStringLiteral("password for %1: ").arg(아이디));
        // A mismatch is a usage error (exit 2), and nothing has been stored yet.
        if (ask(QStringLiteral("again: ")) != pw) {
            throw 사용법오류(QStringLiteral("the two passwords differ"));
        }
    } else {
        pw = 한줄읽기();
    }
    // The length limits come from 회원규칙, and the same constants appear in the message.
    if (!회원규칙::암호가능(pw)) {
        throw 사용법오류(QStringLiteral("a password has %1 to %2 characters")
                             .arg(회원규칙::kMinPasswordLength)
                             .arg(회원규칙::kMaxPasswordLength));
    }
    코드페이지확인(pw, QStringLiteral("the password"));
    return pw;
}

// A time of 0 or less prints as "-"; any other value prints as local time in ISO 8601.
QString 시각(qint64 ms) {
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate) : QStringLiteral("-");
}

// Returns the ID unchanged once it passes, so callers can assign the result directly.
QString 아이디검사(const QString& 아이디) {
    if (!회원규칙::아이디가능(아이디)) {
        throw 사용법오류(QStringLiteral("\"%1\" is not a valid ID (1 to 32 characters, no control "
                                        "characters, no \"=\", no white space at either end)")
                             .arg(서버로그::안전하게(아이디)));
    }
    코드페이지확인(아이디, QStringLiteral("the ID"));
    return 아이디;
}

// The version and archive name that version queries report and a signature names.
void 릴리스검사(const QString& 버젼, const QString& 압축파일명) {
    // A launcher refuses a version its signature's comment cannot bind (white space would let
    // one comment read as another release's, or an archive's as a delta's).
    if (버젼.isEmpty() || 제어문자있음(버젼) || 버젼.size() > 64 || !버젼문제(버젼).isEmpty()) {
        // Empty, over 64 UTF-16 units, holding a control or format character, or flagged by 버젼문제:
        // any of these refuses the version.
        throw 사용법오류(QStringLiteral("the version must be 1 to 64 characters without control "
                                        "characters or white space"));
    }
    // Every launcher refuses a release whose name is not one plain file name of its own.
    try {
        // A bad archive name from 압축파일명확인 is rethrown as a usage error, so it exits 2 instead of
        // 1.
        압축파일명확인(압축파일명);
    } catch (const DorvanError& e) {
        throw 사용법오류(e.message());
    }
    코드페이지확인(버젼, QStringLiteral("the version"));
    코드페이지확인(압축파일명, QStringLiteral("the archive name"));
}

// Launchers update when their recorded version sorts before the server's as text, and refuse a
// release that the dotted numbers place before the recorded one. A new release must come after
// the current one by both orders, or part of the launchers would never take it: 1.0.10 after
// 1.0.9 sorts first as text, 1.10 after 1.9 too. The current version itself may be published
// again (an archive uploaded anew): no launcher decides differently for it.
void 다음릴리스검사(const QString& 현재버젼, const QString& 버젼) {
    // No current release, or publishing the current version again, needs no ordering check.
    if (현재버젼.isEmpty() || 버젼 == 현재버젼) {
        return;
    }
    // Both orders must agree. With current 1.0.9 and new 1.0.10, "1.0.10" sorts before "1.0.9" as
    // text, so this throws. 1.00.09 followed by 1.00.10 passes both orders.
    if (!버젼이앞선다(현재버젼, 버젼) || 버젼숫자비교(현재버젼, 버젼) >= 0) {
        throw 사용법오류(
            QStringLiteral("the version %1 does not come after the current release %2 both as "
                           "text and by its numbers, so launchers would not take it; give every "
                           "field the same width (1.00.09, then 1.00.10)")
                .arg(서버로그::안전하게(버젼), 서버로그::안전하게(현재버젼)));
    }
}

// Like 옵션꺼내기, but a missing option is a usage error that quotes the command's usage.
QString 필수옵션(QStringList& args, const QString& name, const QString& usage) {
    const auto value = 옵션꺼내기(args, name);
    if (!value) {
        throw 사용법오류(QStringLiteral("--%1 is required; usage: %2").arg(name, usage));
    }
    return *value;
}

// 관리명령실행 only calls this with a non-empty list, so removeFirst always has a subcommand to drop.
int 사용자명령(회원저장소& 저장소, QStringList args) {
    const QString sub = args.value(0);
    args.removeFirst();
    if (sub == QLatin1String("add")) {
        // Options come out before 인자수확인, or the count and the unknown-option check would trip on
        // them.
        const auto phone = 옵션꺼내기(args, QStringLiteral("phone"));
        const auto rec = 옵션꺼내기(args, QStringLiteral("recommender"));
        인자수확인(args, 1, QStringLiteral("user add ID [--phone NUMBER] [--recommender NAME]"));
        회원정보 m;
        m.아이디 = 아이디검사(args[0]);
        if (phone) {
            if (!회원규칙::전화번호가능(*phone)) {
                throw 사용법오류(
                    QStringLiteral("\"%1\" is not a mobile number (at least 10 characters, "
                                   "starting 01, fourth character not 1)")
                        .arg(서버로그::안전하게(*phone)));
            }
            m.전화번호 = *phone;
        }
        if (rec) {
            // The recommender must be accepted by 추천인인정: a registered recommender or an existing
            // account, as the message says.
            if (!저장소.추천인인정(*rec)) {
                throw 사용법오류(
                    QStringLiteral("\"%1\" is neither a registered recommender nor an account")
                        .arg(서버로그::안전하게(*rec)));
            }
            m.추천인 = *rec;
        }
        // Checked before the password prompt so no one types a password for a taken ID. The
        // insert's own false result below still reports an ID taken in the meantime.
        if (저장소.회원찾기(m.아이디)) {
            오류출력(QStringLiteral("the ID \"%1\" is taken").arg(m.아이디));
            return 1;
        }
        // The hash uses a default 해시비용; the join time is set just after hashing.
        m.암호해시 = 암호해시::만들기(암호읽기(m.아이디), 해시비용{});
        m.가입시각 = QDateTime::currentMSecsSinceEpoch();
        if (!저장소.회원추가(m, true)) {
            오류출력(QStringLiteral("the ID \"%1\" is taken").arg(m.아이디));
            return 1;
        }
        출력(QStringLiteral("added %1\n").arg(m.아이디));
        return 0;
    }
    if (sub == QLatin1String("passwd")) {
        인자수확인(args, 1, QStringLiteral("user passwd ID"));
        // Same order as add: the account is looked up before the prompt, and a false result from
        // the update is reported the same way.
        if (!저장소.회원찾기(args[0])) {
            오류출력(QStringLiteral("no account \"%1\"").arg(서버로그::안전하게(args[0])));
            return 1;
        }
        const QByteArray hash = 암호해시::만들기(암호읽기(args[0]), 해시비용{});
        if (!저장소.암호해시변경(args[0], hash)) {
            오류출력(QStringLiteral("no account \"%1\"").arg(서버로그::안전하게(args[0])));
            return 1;
        }
        // A new password also lifts a lock from failed guesses.
        저장소.실패지우기(args[0]);
        출력(QStringLiteral("password set for %1\n").arg(args[0]));
        return 0;
    }
    if (sub == QLatin1String("block") || sub == QLatin1String("unblock")) {
        인자수확인(args, 1, QStringLiteral("user %1 ID").arg(sub));
        // 블럭설정 returning false means there is no such account.
        if (!저장소.블럭설정(args[0], sub == QLatin1String("block"))) {
            오류출력(QStringLiteral("no account \"%1\"").arg(서버로그::안전하게(args[0])));
            return 1;
        }
        출력(QStringLiteral("%1 %2\n").arg(
            sub == QLatin1String("block") ? QStringLiteral("blocked") : QStringLiteral("unblocked"),
            args[0]));
        return 0;
    }
    if (sub == QLatin1String("list")) {
        인자수확인(args, 0, QStringLiteral("user list"));
        // One tab-separated line per account with five columns; user-supplied fields go through
        // 서버로그::안전하게 before printing.
        for (const 회원정보& m : 저장소.회원목록()) {
            출력(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                     .arg(서버로그::안전하게(m.아이디),
                          m.블럭 ? QStringLiteral("blocked") : QStringLiteral("active"),
                          서버로그::안전하게(m.전화번호), 서버로그::안전하게(m.추천인),
                          시각(m.가입시각)));
        }
        return 0;
    }
    if (sub == QLatin1String("show")) {
        const auto count = 옵션꺼내기(args, QStringLiteral("logins"));
        인자수확인(args, 1, QStringLiteral("user show ID [--logins N]"));
        // Shows 10 logins by default. Zero is allowed; toInt rejects non-numbers and values out of
        // int range, and negatives are refused.
        int n = 10;
        if (count) {
            bool ok = false;
            n = count->toInt(&ok);
            if (!ok || n < 0) {
                throw 사용법오류(QStringLiteral("--logins wants a number"));
            }
        }
        const auto m = 저장소.회원찾기(args[0]);
        if (!m) {
            오류출력(QStringLiteral("no account \"%1\"").arg(서버로그::안전하게(args[0])));
            return 1;
        }
        출력(QStringLiteral(
                 "id: %1\nstatus: %2\nphone: %3\nrecommender: %4\ncreated: %5\nlocked until: %6\n")
                 .arg(서버로그::안전하게(m->아이디),
                      m->블럭 ? QStringLiteral("blocked") : QStringLiteral("active"),
                      서버로그::안전하게(m->전화번호), 서버로그::안전하게(m->추천인),
                      시각(m->가입시각),
                      시각(저장소.잠금끝(m->아이디, QDateTime::currentMSecsSinceEpoch()))));
        출력(QStringLiteral(
            "recent logins (time, result, internal IP, computer name, serial, peer):\n"));
        for (const 로그인기록& r : 저장소.최근로그인(m->아이디, n)) {
            // The refusals of one lock share a record: "잠김 x1234".
            const QString 결과 =
                r.횟수 > 1 ? QStringLiteral("%1 x%2").arg(r.결과).arg(r.횟수) : r.결과;
            출력(QStringLiteral("  %1\t%2\t%3\t%4\t%5\t%6\n")
                     .arg(시각(r.시각), 결과, 서버로그::안전하게(r.내부아이피),
                          서버로그::안전하게(r.컴퓨터이름), 서버로그::안전하게(r.컴퓨터시리얼),
                          r.접속주소));
        }
        return 0;
    }
    // An unrecognised subcommand is a usage error.
    throw 사용법오류(QStringLiteral("unknown command \"user %1\" (see --help)").arg(sub));
}

// Only add validates the name; remove takes any name and reports it as not registered when the
// store finds nothing.
int 추천인명령(회원저장소& 저장소, QStringList args) {
    const QString sub = args.value(0);
    args.removeFirst();
    if (sub == QLatin1String("add") || sub == QLatin1String("remove")) {
        인자수확인(args, 1, QStringLiteral("recommender %1 NAME").arg(sub));
        const QString name = args[0];
        if (sub == QLatin1String("add")) {
            // The name must pass 회원규칙 and code page 949 before it is stored.
            if (!회원규칙::추천인이름가능(name)) {
                throw 사용법오류(QStringLiteral("\"%1\" is not a valid recommender name")
                                     .arg(서버로그::안전하게(name)));
            }
            코드페이지확인(name, QStringLiteral("the name"));
            if (!저장소.추천인추가(name)) {
                오류출력(QStringLiteral("\"%1\" is already registered").arg(name));
                return 1;
            }
            출력(QStringLiteral("added recommender %1\n").arg(name));
            return 0;
        }
        if (!저장소.추천인삭제(name)) {
            오류출력(QStringLiteral("\"%1\" is not registered").arg(서버로그::안전하게(name)));
            return 1;
        }
        출력(QStringLiteral("removed recommender %1\n").arg(name));
        return 0;
    }
    if (sub == QLatin1String("list")) {
        인자수확인(args, 0, QStringLiteral("recommender list"));
        for (const QString& name : 저장소.추천인목록()) {
            출력(서버로그::안전하게(name) + QLatin1Char('\n'));
        }
        return 0;
    }
    throw 사용법오류(QStringLiteral("unknown command \"recommender %1\" (see --help)").arg(sub));
}

// What publish makes its delta from: the release given with --previous, or the current one when
// its archive in the FTP folder still carries its signature by this key; otherwise why there is
// no delta. Takes the options out of args; the signature is checked only by 확인하기(), once
// the rest of the command has passed its checks.
struct 이전릴리스 {
    // 압축파일 and 버젼 name the release the delta starts from. A non-empty 까닭 means there is no delta
    // and says why. 현재것 defers the choice to 확인하기.
    QString 압축파일, 버젼, 까닭;
    bool 현재것 = false;

    이전릴리스(QStringList& args, const QString& usage) {
        // Every "--no-delta" is removed, so giving it more than once is accepted.
        const bool 안함 = args.removeAll(QStringLiteral("--no-delta")) > 0;
        const auto 파일 = 옵션꺼내기(args, QStringLiteral("previous"));
        const auto 옛버젼 = 옵션꺼내기(args, QStringLiteral("previous-version"));
        // --previous and --previous-version must be given together or not at all.
        if (파일.has_value() != 옛버젼.has_value()) {
            throw 사용법오류(QStringLiteral("--previous and --previous-version go together; "
                                            "usage: %1")
                                 .arg(usage));
        }
        if (안함 && 파일) {
            throw 사용법오류(QStringLiteral("--no-delta and --previous exclude each other"));
        }
        // Exactly one of three outcomes: no delta, an explicit previous release, or the current
        // release (decided later).
        if (안함) {
            까닭 = QStringLiteral("--no-delta given");
        } else if (파일) {
            압축파일 = *파일;
            버젼 = *옛버젼;
        } else {
            현재것 = true;
        }
    }

    // Does something only for the current-release case. It looks up the stored release and checks
    // the signature of that release's archive in dir. The public key comes from the secret key
    // file, and the expected release comment is checked too. Any DorvanError here becomes the
    // reason for having no delta instead of stopping the publish.
    void 확인하기(회원저장소& 저장소, const QString& key, const QString& dir) {
        if (!현재것) {
            return;
        }
        const 릴리스정보 현재 = 저장소.릴리스();
        // A release with an empty version or an empty archive name gives no base for a delta.
        if (현재.버젼.isEmpty() || 현재.압축파일명.isEmpty()) {
            까닭 = QStringLiteral("there is no current release to make it from");
            return;
        }
        // The current archive is looked for under its stored name in the FTP folder, not wherever
        // it was published from.
        const QString 현재압축파일 = QDir(dir).filePath(현재.압축파일명);
        try {
            서명키::확인(minisign::readSecretKeyFile(key).publicKey(), 현재압축파일,
                         서명키::릴리스주석(현재.버젼, 현재.압축파일명));
        } catch (const DorvanError& e) {
            까닭 = QStringLiteral("the current release's %1 does not check with this key: %2")
                       .arg(현재압축파일, e.message());
            return;
        }
        압축파일 = 현재압축파일;
        버젼 = 현재.버젼;
    }
};

// The deltas in dir that lead to the archive 압축파일명 (from any version), and their signatures.
QStringList 델타들(const QString& dir, const QString& 압축파일명) {
    // For "game.zip", both "game.zip.from-1.0.delta" and "game.zip.from-1.0.delta.minisig" match,
    // but "game.zip.minisig" does not. Hidden and system entries are listed too, so no matching
    // file is missed.
    const QString 앞 = 압축파일명 + QStringLiteral(".from-");
    QStringList 것들;
    for (const QString& name :
         QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (name.startsWith(앞) && (name.endsWith(QLatin1String(".delta")) ||
                                    name.endsWith(QLatin1String(".delta.minisig")))) {
            것들 << QDir(dir).filePath(name);
        }
    }
    return 것들;
}

// publish: the delta from the previous release first, then the archive, then the release; a
// failure before the release is set leaves the release as it was, and takes the delta it
// already put in the folder back out.
int 릴리스게시(회원저장소& 저장소, QStringList args) {
    // Required options come out first, then 이전릴리스 takes its own, and exactly one positional word
    // (ARCHIVE) must remain.
    const QString usage =
        QStringLiteral("release publish ARCHIVE --version VERSION --key SECRET --ftp-dir DIR "
                       "[--previous OLD_ARCHIVE --previous-version OLD_VERSION | --no-delta]");
    const QString 버젼 = 필수옵션(args, QStringLiteral("version"), usage);
    const QString key = 필수옵션(args, QStringLiteral("key"), usage);
    const QString dir = 필수옵션(args, QStringLiteral("ftp-dir"), usage);
    이전릴리스 이전(args, usage);
    인자수확인(args, 1, usage);
    // Only ARCHIVE's file name is checked and stored; the archive itself may be read from any
    // path.
    const QString 압축파일명 = QFileInfo(args[0]).fileName();
    릴리스검사(버젼, 압축파일명);
    // The ordering check against the stored release runs before anything is read or written in
    // dir.
    다음릴리스검사(저장소.릴리스().버젼, 버젼);
    // The signature of the current archive is checked only after every argument has passed.
    이전.확인하기(저장소, key, dir);
    // A delta to the same version is useless. Republishing current 1.0.9 as 1.0.9 sets 이전.버젼 to
    // 1.0.9, so the reason is set here.
    if (이전.까닭.isEmpty() && 이전.버젼 == 버젼) {
        이전.까닭 = QStringLiteral("the previous release is this version");
    }

    // QTemporaryDir removes the folder and everything unpacked into it when it goes out of scope.
    QTemporaryDir work;
    if (!work.isValid()) {
        throw DorvanError(QStringLiteral("cannot make a work folder: %1").arg(work.errorString()));
    }
    // Every launcher would fail at the unpack of an archive it refuses, and stay there: such an
    // archive is not published, delta or none.
    풀린목록 새것;
    // Unpacks the new archive into work/new. An entry launchers would refuse (설치거절) becomes a
    // usage error before anything goes into dir.
    try {
        새것 = 릴리스풀기(args[0], work.filePath(QStringLiteral("new")));
    } catch (const 설치거절& e) {
        throw 사용법오류(QStringLiteral("%1 is not published: launchers would refuse it, %2")
                             .arg(args[0], e.message()));
    }
    릴리스델타 델타;
    델타.까닭 = 이전.까닭;
    // A delta is attempted only when no reason has ruled it out. An empty 파일 in the result is
    // handled below by publishing no delta and printing 까닭.
    if (델타.까닭.isEmpty()) {
        델타 = 델타만들기(이전.압축파일, 이전.버젼, args[0], 새것, 버젼, work.path());
    }
    // A delta's signature names the version and the archive it leads to, not the archive's
    // bytes: one made for the archive this publish replaces would take a launcher to the old
    // bytes under the new release's version, and `Ver` would then keep it there for good. So
    // every delta to this archive name goes before anything of the new release goes in (the
    // key is read first, so that a wrong one takes nothing away); the one made now follows.
    minisign::readSecretKeyFile(key);
    // Removal stops at the first file that cannot be removed; files removed before it stay
    // removed. Each removal is printed.
    for (const QString& 옛것 : 델타들(dir, 압축파일명)) {
        if (!QFile::remove(옛것)) {
            throw DorvanError(QStringLiteral("cannot remove %1, a delta to the archive this "
                                             "publish replaces: nothing was published")
                                  .arg(옛것));
        }
        출력(QStringLiteral("removed %1\n").arg(옛것));
    }
    QString 델타경로;
    // The delta and its signature go into dir before the archive. The delta's trusted comment
    // comes from 델타주석 with the new version, the old version and the delta's name.
    if (!델타.파일.isEmpty()) {
        델타경로 = 서명키::파일게시(key, 델타.파일, 델타.이름,
                                    델타주석(버젼, 이전.버젼, 델타.이름).toUtf8(), dir);
    }
    QString published;
    // If the archive cannot be published, the delta just put in is removed together with its
    // signature, and the exception goes on, so the stored release stays as it was. Old deltas
    // removed above are not put back.
    try {
        published = 서명키::게시(key, args[0], 버젼, dir);
    } catch (...) {
        if (!델타경로.isEmpty()) {
            QFile::remove(델타경로);
            QFile::remove(델타경로 + QStringLiteral(".minisig"));
        }
        throw;
    }
    // The stored release changes only after the delta, if any, and the archive are both in dir.
    저장소.릴리스설정({버젼, 압축파일명});
    if (델타경로.isEmpty()) {
        출력(QStringLiteral("no delta: %1\n").arg(델타.까닭));
    } else {
        // Counts the delta's files by source kind (same, whole or patched); the files that went
        // away come from 지운것들.
        const auto count = [&](enum 델타파일::출처 kind) {
            return std::count_if(델타.목록.파일들.begin(), 델타.목록.파일들.end(),
                                 [&](const 델타파일& f) { return f.출처 == kind; });
        };
        출력(QStringLiteral("published %1 and %1.minisig: %2 bytes from %3; files %4 same, %5 "
                            "whole, %6 patched, %7 gone\n")
                 .arg(델타경로)
                 .arg(델타.크기)
                 .arg(이전.버젼)
                 .arg(count(델타파일::같음))
                 .arg(count(델타파일::통째))
                 .arg(count(델타파일::패치))
                 .arg(델타.목록.지운것들.size()));
    }
    // Printed whether or not a delta was made.
    출력(QStringLiteral("published %1 and %1.minisig\nrelease %2 (%3)\n")
             .arg(published, 버젼, 압축파일명));
    return 0;
}

// set validates and stores directly; publish does the file work first; show and clear act only on
// the store.
int 릴리스명령(회원저장소& 저장소, QStringList args) {
    const QString sub = args.value(0);
    args.removeFirst();
    if (sub == QLatin1String("set")) {
        인자수확인(args, 2, QStringLiteral("release set VERSION FILE"));
        const QString& 버젼 = args[0];
        const QString& 압축파일명 = args[1];
        릴리스검사(버젼, 압축파일명);
        저장소.릴리스설정({버젼, 압축파일명});
        출력(QStringLiteral("release %1 (%2)\n").arg(버젼, 압축파일명));
        return 0;
    }
    if (sub == QLatin1String("publish")) {
        return 릴리스게시(저장소, args);
    }
    if (sub == QLatin1String("show")) {
        인자수확인(args, 0, QStringLiteral("release show"));
        const 릴리스정보 r = 저장소.릴리스();
        // "no release set" is printed only when both the version and the archive name are empty.
        if (r.버젼.isEmpty() && r.압축파일명.isEmpty()) {
            출력(QStringLiteral("no release set\n"));
        } else {
            출력(QStringLiteral("version: %1\nfile: %2\n").arg(r.버젼, r.압축파일명));
        }
        return 0;
    }
    if (sub == QLatin1String("clear")) {
        인자수확인(args, 0, QStringLiteral("release clear"));
        // Stores a default-constructed 릴리스정보.
        저장소.릴리스설정({});
        출력(QStringLiteral("release cleared\n"));
        return 0;
    }
    throw 사용법오류(QStringLiteral("unknown command \"release %1\" (see --help)").arg(sub));
}

// Key commands work only on files and never open the member store.
int 키명령(QStringList args) {
    const QString sub = args.value(0);
    args.removeFirst();
    if (sub == QLatin1String("generate")) {
        인자수확인(args, 2, QStringLiteral("key generate PUBLIC SECRET"));
        // The returned key line is what goes into the launcher's settings file, so it is printed
        // for copying.
        const QByteArray line = 서명키::만들기(args[0], args[1]);
        출력(QStringLiteral("public key %1, secret key %2\n"
                            "the launcher's [Update] PublicKey: %3\n")
                 .arg(args[0], args[1], QString::fromLatin1(line)));
        return 0;
    }
    if (sub == QLatin1String("sign")) {
        const QString usage = QStringLiteral("key sign SECRET ARCHIVE --version VERSION");
        const QString version = 필수옵션(args, QStringLiteral("version"), usage);
        인자수확인(args, 2, usage);
        // sign validates the version and ARCHIVE's file name the same way as release set, since
        // the signature's comment names both.
        릴리스검사(version, QFileInfo(args[1]).fileName());
        const QString target = 서명키::서명하기(args[0], args[1], version);
        출력(QStringLiteral("signed %1 -> %2\n").arg(args[1], target));
        return 0;
    }
    if (sub == QLatin1String("verify")) {
        const auto version = 옵션꺼내기(args, QStringLiteral("version"));
        인자수확인(args, 2, QStringLiteral("key verify PUBLIC ARCHIVE [--version VERSION]"));
        // Without --version an empty string is passed; the help text says the comment is then not
        // checked against a version.
        const QByteArray comment = 서명키::확인(args[0], args[1], version.value_or(QString()));
        출력(QStringLiteral("good signature: %1\ntrusted comment: %2\n")
                 .arg(args[1], 서버로그::안전하게(QString::fromUtf8(comment))));
        return 0;
    }
    throw 사용법오류(QStringLiteral("unknown command \"key %1\" (see key --help)").arg(sub));
}

} // namespace

int 관리명령실행(const QStringList& 인자) {
    QStringList args = 인자;
    try {
        // Both --help and -h are removed wherever they stand, since + evaluates both calls. Only
        // the group "key" picks the key help; every other group, even an unknown one, gets the
        // general help.
        const bool help =
            args.removeAll(QStringLiteral("--help")) + args.removeAll(QStringLiteral("-h")) > 0;
        // --db is taken out before the group is read, so it may appear anywhere. The default path
        // is relative to the working directory.
        const QString db =
            옵션꺼내기(args, QStringLiteral("db")).value_or(QStringLiteral("members.sqlite"));
        const QString group = args.value(0);
        // Help wins over everything else, including an unknown or missing command, and exits 0.
        if (help) {
            출력(QString::fromUtf8(group == QLatin1String("key") ? kKeyHelp : kHelp));
            return 0;
        }
        if (group.isEmpty()) {
            throw 사용법오류(QStringLiteral("no command given (see --help)"));
        }
        args.removeFirst();
        // key is dispatched before the store is opened, so key commands work without a database.
        if (group == QLatin1String("key")) {
            return 키명령(args);
        }
        using Handler = std::function<int(회원저장소&, QStringList)>;
        Handler handler;
        if (group == QLatin1String("user")) {
            handler = 사용자명령;
        } else if (group == QLatin1String("recommender")) {
            handler = 추천인명령;
        } else if (group == QLatin1String("release")) {
            handler = 릴리스명령;
        } else {
            throw 사용법오류(QStringLiteral("unknown command \"%1\" (see --help)").arg(group));
        }
        // A group without a subcommand is refused before the store is opened, so the database is
        // not touched.
        if (args.isEmpty()) {
            throw 사용법오류(QStringLiteral("\"%1\" wants a subcommand (see --help)").arg(group));
        }
        // The store is opened only after parsing has succeeded, and its schema is prepared on
        // every run before the handler.
        회원저장소 저장소(db);
        저장소.스키마준비();
        return handler(저장소, args);
    } catch (const 사용법오류& e) {
        오류출력(e.message());
        return 2;
    } catch (const std::exception& e) {
        오류출력(errorText(e));
        return 1;
    }
}
