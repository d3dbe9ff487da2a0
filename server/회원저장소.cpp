#include "server/회원저장소.h"

#include "platform/error.h"
#include "server/저장소기한.h"
#include "server/저장소상태.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <libpq-fe.h>

namespace {

bool 포스트그레스주소(const QString& 주소) {
    return 주소.startsWith(QLatin1String("postgresql://")) ||
           주소.startsWith(QLatin1String("postgres://"));
}

QString 새연결이름() {
    static std::atomic<quint64> next{0};
    return QStringLiteral("dorvan-store-%1").arg(next.fetch_add(1));
}

// Each entry brings the schema from its index to the next version. Entries are never edited
// once released; a change of schema appends one.
struct 마이그레이션 {
    QList<QString> sqlite;
    QList<QString> postgres;
};

QList<마이그레이션> 마이그레이션목록() {
    const QList<QString> common{
        QStringLiteral("CREATE TABLE members ("
                       " login_id TEXT PRIMARY KEY,"
                       " password_hash TEXT NOT NULL,"
                       " phone TEXT NOT NULL DEFAULT '',"
                       " recommender TEXT NOT NULL DEFAULT '',"
                       " blocked INTEGER NOT NULL DEFAULT 0,"
                       " created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE recommenders (name TEXT PRIMARY KEY)"),
        QStringLiteral("CREATE TABLE releases ("
                       " id INTEGER PRIMARY KEY CHECK (id = 1),"
                       " version TEXT NOT NULL,"
                       " file_name TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE login_failures ("
                       " login_id TEXT PRIMARY KEY,"
                       " failures INTEGER NOT NULL,"
                       " window_start BIGINT NOT NULL,"
                       " locked_until BIGINT NOT NULL)"),
        // The launcher offers "수원" as the recommender of anyone who names none, so a new
        // store accepts it; an operator who does not want that removes it with dorvan-admin.
        QStringLiteral("INSERT INTO recommenders (name) VALUES ('수원')"),
    };
    const QString logins = QStringLiteral(" login_id TEXT NOT NULL,"
                                          " at BIGINT NOT NULL,"
                                          " result TEXT NOT NULL,"
                                          " internal_ip TEXT NOT NULL,"
                                          " computer_name TEXT NOT NULL,"
                                          " computer_serial TEXT NOT NULL,"
                                          " peer TEXT NOT NULL)");
    const QString index = QStringLiteral("CREATE INDEX logins_by_id ON logins (login_id, at)");
    마이그레이션 v1;
    v1.sqlite = common;
    v1.sqlite << QStringLiteral("CREATE TABLE logins (seq INTEGER PRIMARY KEY,") + logins << index;
    v1.postgres = common;
    v1.postgres << QStringLiteral("CREATE TABLE logins (seq BIGSERIAL PRIMARY KEY,") + logins
                << index;
    // v2: a refusal of a locked ID joins the record of its lock (one row per ID and lock end,
    // counted), and old records are found by their time alone.
    const QList<QString> v2common{
        QStringLiteral("ALTER TABLE logins ADD COLUMN lock_until BIGINT NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE logins ADD COLUMN repeats BIGINT NOT NULL DEFAULT 1"),
        QStringLiteral("CREATE UNIQUE INDEX logins_one_per_lock ON logins (login_id, lock_until)"
                       " WHERE lock_until > 0"),
        QStringLiteral("CREATE INDEX logins_by_at ON logins (at)"),
    };
    마이그레이션 v2{v2common, v2common};
    // v3: the housekeeping finds counters that have run out by their window, without reading
    // the whole table.
    const QList<QString> v3common{
        QStringLiteral("CREATE INDEX login_failures_by_window ON login_failures (window_start)"),
    };
    마이그레이션 v3{v3common, v3common};
    return {v1, v2, v3};
}

} // namespace

// A prepared statement with positional bound values; every failure becomes a DorvanError
// (저장소끊김 when the connection broke). Preparing is a round trip of its own on PostgreSQL, so
// it is a watched call too.
class 회원저장소::쿼리 {
public:
    쿼리(회원저장소& 저장소, const QString& sql)
        : 저장소_(저장소), sql_(sql), q_(준비된것(저장소, sql)) {}
    // Done with its rows: on SQLite a statement left open would keep its read snapshot, and
    // with it the connection's view of the store, until it ran again.
    ~쿼리() {
        q_->finish();
        // The values bound for this call are let go of now, while the caller still holds its
        // own copies. A kept statement would otherwise hold, say, a connection's peer address
        // until its next use and drop the last reference to it then, inside QtCore, after the
        // I/O thread dropped its own. The count is atomic, so that is sound, but QtCore is not
        // instrumented and ThreadSanitizer would report the release as a race.
        const qsizetype bound = q_->boundValues().size();
        for (qsizetype i = 0; i < bound; ++i) {
            q_->bindValue(int(i), QVariant());
        }
    }
    쿼리(const 쿼리&) = delete;
    쿼리& operator=(const 쿼리&) = delete;
    쿼리& operator<<(const QVariant& v) {
        // Qt binds a null QString as SQL NULL; an absent value of ours is the empty text.
        if (v.typeId() == QMetaType::QString && v.toString().isNull()) {
            q_->addBindValue(QStringLiteral(""));
        } else {
            q_->addBindValue(v);
        }
        return *this;
    }
    쿼리& 실행() {
        try {
            저장소_.호출(
                sql_, [&] { return q_->exec(); }, [&] { return q_->lastError(); });
        } catch (...) {
            // Prepared afresh next time: a failed statement may have taken its preparation
            // with it (a connection cut, a schema changed underneath).
            저장소_.준비된_.remove(sql_);
            throw;
        }
        return *this;
    }
    bool next() { return q_->next(); }
    QVariant 값(int i) const { return q_->value(i); }
    int 바뀐행() const { return q_->numRowsAffected(); }

private:
    // Every statement is prepared once per connection and kept: preparing is most of what a
    // small statement costs SQLite, and a round trip of its own on PostgreSQL. Each request
    // runs its five or six statements, so a login would otherwise prepare them all every time.
    static std::shared_ptr<QSqlQuery> 준비된것(회원저장소& 저장소, const QString& sql) {
        저장소.이어두기();
        const auto kept = 저장소.준비된_.constFind(sql);
        if (kept != 저장소.준비된_.cend() && !(*kept)->isActive()) {
            return *kept;
        }
        // One of the same text still in use (its rows not read yet) gets a twin, not kept.
        auto q = std::make_shared<QSqlQuery>(저장소.db_);
        q->setForwardOnly(true);
        저장소.호출(
            sql, [&] { return q->prepare(sql); }, [&] { return q->lastError(); });
        if (kept == 저장소.준비된_.cend()) {
            저장소.준비된_.insert(sql, q);
        }
        return q;
    }
    회원저장소& 저장소_;
    QString sql_;
    std::shared_ptr<QSqlQuery> q_;
};

namespace {

// Statements that change nothing, so that running them again is always safe.
bool 읽기만(const QString& sql) {
    for (const char* head : {"SELECT ", "BEGIN", "SET ", "PRAGMA ", "ROLLBACK"}) {
        if (sql.startsWith(QLatin1String(head))) {
            return true;
        }
    }
    return false;
}

PGconn* 연결손잡이(const QSqlDatabase& db) {
    if (!db.isValid() || db.driver() == nullptr) {
        return nullptr;
    }
    // Qt's PostgreSQL driver hands out its PGconn*, registered under the struct's own name.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(v.data());
}

// SQLSTATE classes of a lost or refused connection: 08 connection exception, 57P01..57P03
// the server shutting down, crashing or starting.
bool 연결오류코드(const QString& code) {
    return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0"));
}

// 57014: the statement timeout cancelled the statement.
const QString kStatementTimeoutState = QStringLiteral("57014");

} // namespace

QString 주소설명() {
    return QStringLiteral(
        "PATH of an SQLite file (created when missing; WAL mode), or a PostgreSQL URL\n"
        "postgresql://[USER[:PASSWORD]@][HOST][:PORT]/DBNAME[?host=SOCKETDIR&sslmode=...]\n"
        "(a password is better given through PGPASSWORD or ~/.pgpass than in the URL)");
}

QString 회원저장소::로그용주소(const QString& 주소) {
    if (!포스트그레스주소(주소)) {
        return 주소;
    }
    QUrl url(주소);
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

회원저장소::회원저장소(const QString& 주소, 저장소상태* 상태)
    : 주소_(주소), 연결이름_(새연결이름()), 상태_(상태) {
    if (주소.isEmpty()) {
        throw DorvanError(QStringLiteral("no store given"));
    }
    포스트그레스_ = 포스트그레스주소(주소);
    const qint64 기한ms = 상태_ ? qint64(상태_->기한().count()) : 0;
    if (포스트그레스_) {
        const QUrl url(주소, QUrl::StrictMode);
        if (!url.isValid()) {
            throw DorvanError(
                QStringLiteral("not a valid PostgreSQL URL: %1").arg(로그용주소(주소)));
        }
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), 연결이름_);
        QString host = url.host();
        int port = url.port(5432);
        QString user = url.userName();
        QString password = url.password();
        QString dbName = url.path().mid(1);
        QStringList options;
        QStringList given;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key == QLatin1String("host")) {
                host = value;
            } else if (key == QLatin1String("port")) {
                port = value.toInt();
            } else if (key == QLatin1String("user")) {
                user = value;
            } else if (key == QLatin1String("password")) {
                password = value;
            } else if (key == QLatin1String("dbname")) {
                dbName = value;
            } else {
                options << key + QLatin1Char('=') + value;
                given << key;
            }
        }
        if (기한ms > 0) {
            // Connecting has the call's deadline (libpq counts whole seconds, at least 2), and
            // over TCP an idle connection to a host that vanished is found by keepalives and
            // unacknowledged data by the user timeout, rather than by the next user. What the
            // operator put into the URL stays as given.
            const qint64 초 = std::max<qint64>(2, (기한ms + 999) / 1000);
            const std::pair<const char*, QString> 기본[] = {
                {"connect_timeout", QString::number(초)},
                {"keepalives", QStringLiteral("1")},
                {"keepalives_idle", QString::number(초)},
                {"keepalives_interval", QStringLiteral("1")},
                {"keepalives_count", QStringLiteral("3")},
                {"tcp_user_timeout", QString::number(기한ms)},
            };
            for (const auto& [key, value] : 기본) {
                if (!given.contains(QLatin1String(key))) {
                    options << QLatin1String(key) + QLatin1Char('=') + value;
                }
            }
        }
        db_.setHostName(host);
        db_.setPort(port);
        db_.setUserName(user);
        db_.setPassword(password);
        db_.setDatabaseName(dbName);
        db_.setConnectOptions(options.join(QLatin1Char(';')));
    } else {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), 연결이름_);
        db_.setDatabaseName(주소);
        // Writers from several threads (and dorvan-admin) wait for each other instead of
        // failing, but in the server no longer than a store call may take.
        db_.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(기한ms > 0 ? 기한ms : 10'000));
    }
    if (!db_.isValid()) {
        const QString driver = 포스트그레스_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(연결이름_);
        throw DorvanError(QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver));
    }
    try {
        열기();
    } catch (...) {
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(연결이름_);
        throw;
    }
}

회원저장소::~회원저장소() {
    준비된_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(연결이름_);
}

void 회원저장소::열기() {
    const auto started = 저장소상태::Clock::now();
    if (!db_.open()) {
        const QString why = QStringLiteral("cannot open the store %1: %2")
                                .arg(로그용주소(주소_), db_.lastError().text().simplified());
        준비된_.clear();
        db_.close();
        끊어짐_ = true;
        const auto took = 저장소상태::Clock::now() - started;
        if (상태_) {
            상태_->실패(took, 포스트그레스_, why);
        }
        if (포스트그레스_) {
            // A connect that took its whole time limit found a database that does not answer.
            throw 저장소끊김(why, 상태_ && 상태_->기한().count() > 0 && took >= 상태_->기한());
        }
        throw DorvanError(why);
    }
    끊어짐_ = false;
    try {
        세션준비();
    } catch (...) {
        준비된_.clear();
        db_.close();
        끊어짐_ = true;
        throw;
    }
}

void 회원저장소::세션준비() {
    if (포스트그레스_) {
        // "already exists, skipping" notices on every start are noise in the server's log.
        실행(QStringLiteral("SET client_min_messages TO warning"));
        if (상태_ && 상태_->기한().count() > 0) {
            // The database gives up on a statement itself, before the watcher cuts the
            // connection, when it is merely slow rather than hung.
            실행(QStringLiteral("SET statement_timeout = %1").arg(상태_->기한().count()));
        }
    } else {
        // WAL lets the readers of other threads go on while one writes. NORMAL is enough
        // for everything but a sign-up, which asks for FULL around its own commit.
        실행(QStringLiteral("PRAGMA journal_mode=WAL"));
        실행(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
}

void 회원저장소::이어두기() {
    if (끊어짐_) {
        준비된_.clear();
        db_.close();
        열기();
    }
}

void 회원저장소::호출(const QString& sql, const std::function<bool()>& 보낼,
                      const std::function<QSqlError()>& 오류) {
    if (!읽기만(sql)) {
        ++쓰기수_;
    }
    const auto started = 저장소상태::Clock::now();
    quint64 표 = 0;
    PGconn* conn = 포스트그레스_ ? 연결손잡이(db_) : nullptr;
    const bool 정리 = 정리기한_.count() > 0;
    const auto 기한 = 정리 ? 정리기한_ : 상태_ ? 상태_->기한() : std::chrono::milliseconds(0);
    const bool 지켜봄 = conn != nullptr && 상태_ && 기한.count() > 0 && !기한끔_;
    if (지켜봄) {
        // A little after the database's own statement timeout, which fires first when the
        // database runs at all and leaves the connection usable.
        표 = 저장소기한::전체().시작(PQsocket(conn),
                                     started + 기한 + std::chrono::milliseconds(500));
    }
    const bool ok = 보낼();
    const bool 잘림 = 지켜봄 && 저장소기한::전체().끝(표);
    const auto took = 저장소상태::Clock::now() - started;
    if (ok) {
        if (상태_) {
            상태_->성공(took);
        }
        return;
    }
    const QSqlError e = 오류();
    const bool 시간초과 = 잘림 || e.nativeErrorCode() == kStatementTimeoutState;
    const bool 끊김 =
        시간초과 || (포스트그레스_ && (연결오류코드(e.nativeErrorCode()) || conn == nullptr ||
                                       PQstatus(conn) != CONNECTION_OK));
    // One line for the log, whatever the client library wrote.
    QString why =
        잘림 ? QStringLiteral("no answer within %1 ms").arg(기한.count()) : e.text().simplified();
    if (끊김 && !시간초과 && why.isEmpty()) {
        why = QStringLiteral("connection lost");
    }
    if (상태_) {
        // A connection that broke is the caller's to open again; only a database that then
        // refuses it (열기), or one that does not answer in time, is down. A housekeeping
        // statement that runs long was big or blocked: the store answers requests all the
        // same, and if it does not, their own calls (and the next release read) say so.
        상태_->실패(took, 시간초과 && !정리, why);
    }
    if (끊김) {
        // The connection may be in any state now, so the next call starts afresh, unless the
        // database merely cancelled a slow statement and the connection is as good as before.
        const bool 쓸만함 = !잘림 && e.nativeErrorCode() == kStatementTimeoutState &&
                            conn != nullptr && PQstatus(conn) == CONNECTION_OK;
        끊어짐_ = 끊어짐_ || !쓸만함;
        throw 저장소끊김(QStringLiteral("store connection: %1").arg(why), 시간초과);
    }
    throw DorvanError(QStringLiteral("store call failed: %1").arg(why));
}

void 회원저장소::실행(const QString& sql) {
    // Not prepared: PostgreSQL prepares no SET, BEGIN or COMMIT.
    이어두기();
    QSqlQuery q(db_);
    호출(
        sql, [&] { return q.exec(sql); }, [&] { return q.lastError(); });
}

void 회원저장소::점검() {
    쿼리(*this, QStringLiteral("SELECT 1")).실행();
}

void 회원저장소::트랜잭션시작(bool 쓰기) {
    // SQLite: take the write lock at the start, so two writers queue up on the busy timeout
    // instead of one failing when it upgrades a read lock.
    실행(포스트그레스_ || !쓰기 ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

void 회원저장소::커밋() {
    실행(QStringLiteral("COMMIT"));
}

void 회원저장소::롤백() noexcept {
    if (끊어짐_) {
        return; // a broken connection has no transaction left to roll back
    }
    try {
        실행(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

int 회원저장소::스키마버젼읽기() {
    쿼리 q(*this, QStringLiteral("SELECT version FROM dorvan_schema"));
    q.실행();
    return q.next() ? q.값(0).toInt() : -1;
}

void 회원저장소::스키마준비() {
    // A migration of a large store, or waiting for another server's, may take longer than a
    // request's store call may: this one runs without the deadline.
    기한끔_ = true;
    struct 되돌리기 {
        bool& 끔;
        ~되돌리기() { 끔 = false; }
    } 되돌림{기한끔_};
    const QList<마이그레이션> 목록 = 마이그레이션목록();
    트랜잭션시작(true);
    try {
        if (포스트그레스_) {
            실행(QStringLiteral("SET LOCAL statement_timeout = 0"));
            // Servers that start together against one database take turns here.
            실행(QStringLiteral("SELECT pg_advisory_xact_lock(31058)"));
        }
        실행(QStringLiteral("CREATE TABLE IF NOT EXISTS dorvan_schema (version INTEGER NOT NULL)"));
        int version = 스키마버젼읽기();
        if (version < 0) {
            실행(QStringLiteral("INSERT INTO dorvan_schema (version) VALUES (0)"));
            version = 0;
        }
        if (version > 목록.size()) {
            throw DorvanError(QStringLiteral("the store has schema version %1, newer than this "
                                             "program knows (%2)")
                                  .arg(version)
                                  .arg(목록.size()));
        }
        for (qsizetype v = version; v < 목록.size(); ++v) {
            for (const QString& sql : 포스트그레스_ ? 목록[v].postgres : 목록[v].sqlite) {
                실행(sql);
            }
        }
        if (version < 목록.size()) {
            쿼리 q(*this, QStringLiteral("UPDATE dorvan_schema SET version = ?"));
            (q << int(목록.size())).실행();
        }
        커밋();
    } catch (...) {
        롤백();
        throw;
    }
}

std::optional<회원정보> 회원저장소::회원찾기(const QString& 아이디) {
    쿼리 q(*this, QStringLiteral("SELECT login_id, password_hash, phone, recommender, blocked, "
                                 "created_at FROM members WHERE login_id = ?"));
    (q << 아이디).실행();
    if (!q.next()) {
        return std::nullopt;
    }
    회원정보 m;
    m.아이디 = q.값(0).toString();
    m.암호해시 = q.값(1).toString().toLatin1();
    m.전화번호 = q.값(2).toString();
    m.추천인 = q.값(3).toString();
    m.블럭 = q.값(4).toLongLong() != 0;
    m.가입시각 = q.값(5).toLongLong();
    return m;
}

bool 회원저장소::회원추가(const 회원정보& 회원, bool 영속) {
    const auto insert = [&] {
        쿼리 q(*this, QStringLiteral("INSERT INTO members (login_id, password_hash, phone, "
                                     "recommender, blocked, created_at) VALUES (?, ?, ?, ?, ?, ?) "
                                     "ON CONFLICT (login_id) DO NOTHING"));
        (q << 회원.아이디 << QString::fromLatin1(회원.암호해시) << 회원.전화번호 << 회원.추천인
           << int(회원.블럭 ? 1 : 0) << 회원.가입시각)
            .실행();
        return q.바뀐행() > 0;
    };
    if (!영속) {
        return insert();
    }
    if (!포스트그레스_) {
        실행(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    bool added = false;
    try {
        트랜잭션시작(true);
        if (포스트그레스_) {
            // Whatever the database's own setting, this commit waits for the disk.
            실행(QStringLiteral("SET LOCAL synchronous_commit = on"));
        }
        added = insert();
        커밋();
    } catch (...) {
        롤백();
        if (!포스트그레스_) {
            try {
                실행(QStringLiteral("PRAGMA synchronous=NORMAL"));
            } catch (...) {
            }
        }
        throw;
    }
    if (!포스트그레스_) {
        실행(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return added;
}

bool 회원저장소::암호해시변경(const QString& 아이디, const QByteArray& 해시) {
    쿼리 q(*this, QStringLiteral("UPDATE members SET password_hash = ? WHERE login_id = ?"));
    (q << QString::fromLatin1(해시) << 아이디).실행();
    return q.바뀐행() > 0;
}

bool 회원저장소::블럭설정(const QString& 아이디, bool 블럭) {
    쿼리 q(*this, QStringLiteral("UPDATE members SET blocked = ? WHERE login_id = ?"));
    (q << int(블럭 ? 1 : 0) << 아이디).실행();
    return q.바뀐행() > 0;
}

QList<회원정보> 회원저장소::회원목록() {
    쿼리 q(*this, QStringLiteral("SELECT login_id, phone, recommender, blocked, created_at FROM "
                                 "members ORDER BY login_id"));
    q.실행();
    QList<회원정보> out;
    while (q.next()) {
        회원정보 m;
        m.아이디 = q.값(0).toString();
        m.전화번호 = q.값(1).toString();
        m.추천인 = q.값(2).toString();
        m.블럭 = q.값(3).toLongLong() != 0;
        m.가입시각 = q.값(4).toLongLong();
        out << m;
    }
    return out;
}

bool 회원저장소::추천인인정(const QString& 이름) {
    쿼리 q(*this, QStringLiteral("SELECT 1 FROM recommenders WHERE name = ? "
                                 "UNION ALL SELECT 1 FROM members WHERE login_id = ?"));
    (q << 이름 << 이름).실행();
    return q.next();
}

bool 회원저장소::추천인추가(const QString& 이름) {
    쿼리 q(*this, QStringLiteral("INSERT INTO recommenders (name) VALUES (?) "
                                 "ON CONFLICT (name) DO NOTHING"));
    (q << 이름).실행();
    return q.바뀐행() > 0;
}

bool 회원저장소::추천인삭제(const QString& 이름) {
    쿼리 q(*this, QStringLiteral("DELETE FROM recommenders WHERE name = ?"));
    (q << 이름).실행();
    return q.바뀐행() > 0;
}

QList<QString> 회원저장소::추천인목록() {
    쿼리 q(*this, QStringLiteral("SELECT name FROM recommenders ORDER BY name"));
    q.실행();
    QList<QString> out;
    while (q.next()) {
        out << q.값(0).toString();
    }
    return out;
}

릴리스정보 회원저장소::릴리스() {
    쿼리 q(*this, QStringLiteral("SELECT version, file_name FROM releases WHERE id = 1"));
    q.실행();
    릴리스정보 r;
    if (q.next()) {
        r.버젼 = q.값(0).toString();
        r.압축파일명 = q.값(1).toString();
    }
    return r;
}

void 회원저장소::릴리스설정(const 릴리스정보& 릴리스) {
    if (릴리스.버젼.isEmpty() && 릴리스.압축파일명.isEmpty()) {
        쿼리(*this, QStringLiteral("DELETE FROM releases")).실행();
        return;
    }
    쿼리 q(*this, QStringLiteral("INSERT INTO releases (id, version, file_name) VALUES (1, ?, ?) "
                                 "ON CONFLICT (id) DO UPDATE SET version = excluded.version, "
                                 "file_name = excluded.file_name"));
    (q << 릴리스.버젼 << 릴리스.압축파일명).실행();
}

void 회원저장소::로그인기록추가(const 로그인기록& 기록, const 기록보관규칙& 규칙) {
    // SQLite: the record and the trim commit together, one write to the log instead of two for
    // every login. PostgreSQL commits each statement where it runs, and BEGIN and COMMIT would
    // only add two round trips.
    const bool 묶음 = !포스트그레스_;
    if (묶음) {
        트랜잭션시작(true);
    }
    try {
        기록넣기(기록, 규칙);
        if (묶음) {
            커밋();
        }
    } catch (...) {
        if (묶음) {
            롤백();
        }
        throw;
    }
}

void 회원저장소::기록넣기(const 로그인기록& 기록, const 기록보관규칙& 규칙) {
    // One statement, so that servers sharing the database never add a second record for a lock.
    쿼리 add(*this, QStringLiteral("INSERT INTO logins (login_id, at, result, internal_ip, "
                                   "computer_name, computer_serial, peer, lock_until) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                   "ON CONFLICT (login_id, lock_until) WHERE lock_until > 0 "
                                   "DO UPDATE SET repeats = logins.repeats + 1"));
    (add << 기록.아이디 << 기록.시각 << 기록.결과 << 기록.내부아이피 << 기록.컴퓨터이름
         << 기록.컴퓨터시리얼 << 기록.접속주소 << std::max<qint64>(0, 기록.잠금끝))
        .실행();
    쿼리 trim(*this, QStringLiteral("DELETE FROM logins WHERE login_id = ? AND seq NOT IN "
                                    "(SELECT seq FROM logins WHERE login_id = ? "
                                    "ORDER BY at DESC, seq DESC LIMIT ?)"));
    (trim << 기록.아이디 << 기록.아이디 << std::max(0, 규칙.계정당최대)).실행();
}

QList<로그인기록> 회원저장소::최근로그인(const QString& 아이디, int 개수) {
    쿼리 q(*this, QStringLiteral("SELECT login_id, at, result, internal_ip, computer_name, "
                                 "computer_serial, peer, lock_until, repeats FROM logins "
                                 "WHERE login_id = ? ORDER BY at DESC, seq DESC LIMIT ?"));
    (q << 아이디 << 개수).실행();
    QList<로그인기록> out;
    while (q.next()) {
        로그인기록 r;
        r.아이디 = q.값(0).toString();
        r.시각 = q.값(1).toLongLong();
        r.결과 = q.값(2).toString();
        r.내부아이피 = q.값(3).toString();
        r.컴퓨터이름 = q.값(4).toString();
        r.컴퓨터시리얼 = q.값(5).toString();
        r.접속주소 = q.값(6).toString();
        r.잠금끝 = q.값(7).toLongLong();
        r.횟수 = q.값(8).toLongLong();
        out << r;
    }
    return out;
}

int 회원저장소::정리묶음(const QString& 선택, const QString& 지울것, const QList<QVariant>& 값들,
                         int 개수, std::chrono::milliseconds 기한) {
    struct 되돌리기 {
        std::chrono::milliseconds& 기한;
        ~되돌리기() { 기한 = std::chrono::milliseconds(0); }
    } 되돌림{정리기한_};
    정리기한_ = 기한;
    // PostgreSQL: the rows a request holds are left for the next batch rather than waited for,
    // so the housekeeping never queues behind a user while holding rows of its own.
    const QString sql =
        QStringLiteral("DELETE FROM %1 IN (%2 LIMIT ?%3)")
            .arg(지울것, 선택,
                 포스트그레스_ ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QString());
    const auto 지우기 = [&] {
        쿼리 q(*this, sql);
        for (const QVariant& v : 값들) {
            q << v;
        }
        (q << 개수).실행();
        return std::max(0, q.바뀐행());
    };
    if (!포스트그레스_) {
        // One statement is one transaction, and SQLite's busy timeout is the only wait.
        return 지우기();
    }
    트랜잭션시작(true);
    try {
        if (기한.count() > 0) {
            실행(QStringLiteral("SET LOCAL statement_timeout = %1").arg(기한.count()));
        }
        const int n = 지우기();
        커밋();
        return n;
    } catch (...) {
        롤백();
        throw;
    }
}

int 회원저장소::오래된기록정리(qint64 지금, const 기록보관규칙& 규칙, int 개수,
                               std::chrono::milliseconds 기한) {
    return 정리묶음(QStringLiteral("SELECT seq FROM logins WHERE at < ? ORDER BY at"),
                    QStringLiteral("logins WHERE seq"), {지금 - 규칙.보관ms}, 개수, 기한);
}

qint64 회원저장소::잠금끝(const QString& 아이디, qint64 지금, bool* 실패있음) {
    쿼리 q(*this, QStringLiteral("SELECT locked_until FROM login_failures WHERE login_id = ?"));
    (q << 아이디).실행();
    const bool 있음 = q.next();
    if (실패있음 != nullptr) {
        *실패있음 = 있음;
    }
    if (!있음) {
        return 0;
    }
    const qint64 until = q.값(0).toLongLong();
    return until > 지금 ? until : 0;
}

qint64 회원저장소::실패기록(const QString& 아이디, qint64 지금, const 잠금규칙& 규칙) {
    const qint64 창시작 = 지금 - 규칙.창ms;
    // One statement each, so that servers sharing the database never lose a count.
    쿼리 count(*this,
               QStringLiteral(
                   "INSERT INTO login_failures (login_id, failures, window_start, locked_until) "
                   "VALUES (?, 1, ?, 0) ON CONFLICT (login_id) DO UPDATE SET "
                   "failures = CASE WHEN login_failures.window_start <= ? THEN 1 "
                   "ELSE login_failures.failures + 1 END, "
                   "window_start = CASE WHEN login_failures.window_start <= ? THEN ? "
                   "ELSE login_failures.window_start END"));
    (count << 아이디 << 지금 << 창시작 << 창시작 << 지금).실행();
    const qint64 until = 지금 + 규칙.잠금ms;
    // Locking starts the count afresh, so the first failure after the lock does not relock.
    쿼리 lock(*this, QStringLiteral("UPDATE login_failures SET locked_until = ?, failures = 0, "
                                    "window_start = ? WHERE login_id = ? AND failures >= ?"));
    (lock << until << 지금 << 아이디 << 규칙.허용실패).실행();
    return lock.바뀐행() > 0 ? until : 0;
}

void 회원저장소::실패지우기(const QString& 아이디) {
    쿼리 q(*this, QStringLiteral("DELETE FROM login_failures WHERE login_id = ?"));
    (q << 아이디).실행();
}

int 회원저장소::오래된실패정리(qint64 지금, const 잠금규칙& 규칙, int 개수,
                               std::chrono::milliseconds 기한) {
    return 정리묶음(QStringLiteral("SELECT login_id FROM login_failures WHERE window_start <= ? "
                                   "AND locked_until <= ?"),
                    QStringLiteral("login_failures WHERE login_id"), {지금 - 규칙.창ms, 지금}, 개수,
                    기한);
}
