#pragma once
// The account store: accounts, recommenders, the current release, login records and the
// failed-login counters, in SQLite (a file path, the embedded default) or PostgreSQL (a
// "postgresql://" URL, so that several servers share one database), through the same Qt SQL
// code. One object is one database connection and belongs to the thread that created it, as
// Qt SQL requires. Every statement binds its values; none is built from outside text.
// Failures throw DorvanError; the text never carries a password. A connection that broke
// (저장소끊김) is opened again by the next call.

#include "platform/error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct 회원정보 {
    QString 아이디;
    QByteArray 암호해시;
    QString 전화번호;
    QString 추천인;
    bool 블럭 = false;
    qint64 가입시각 = 0; // ms since the epoch, UTC
};

struct 로그인기록 {
    QString 아이디;
    qint64 시각 = 0; // ms since the epoch, UTC
    QString 결과;    // "성공", "암호틀림", "블럭", "잠김"
    QString 내부아이피;
    QString 컴퓨터이름;
    QString 컴퓨터시리얼;
    QString 접속주소; // the peer address the server saw
    // A refusal of a locked ID: when that lock ends. All refusals of one lock share one
    // record, the first one's, and 횟수 counts them; 0 for every other attempt.
    qint64 잠금끝 = 0;
    qint64 횟수 = 1;
};

struct 릴리스정보 {
    QString 버젼;
    QString 압축파일명;
    bool operator==(const 릴리스정보&) const = default;
};

// How repeated failed logins lock an ID.
struct 잠금규칙 {
    int 허용실패 = 5;           // failures within the window that lock the ID
    qint64 창ms = 5 * 60'000;   // the window
    qint64 잠금ms = 5 * 60'000; // how long the lock lasts
};

// How much login history is kept: never more than 계정당최대 records per ID (the oldest go
// first), and none older than 보관ms once the housekeeping has run.
struct 기록보관규칙 {
    qint64 보관ms = 90LL * 24 * 60 * 60'000;
    int 계정당최대 = 100;
};

class 저장소상태;

// A store call failed because the connection broke (the database restarted, went away, or
// did not answer within the deadline), not because of what the call asked.
class 저장소끊김 : public DorvanError {
public:
    저장소끊김(QString message, bool 기한넘음)
        : DorvanError(std::move(message)), 기한넘음_(기한넘음) {}
    // The call ran past its deadline: the store is slow or hung, so running it again at once
    // would only make the user wait twice as long.
    bool 기한넘음() const { return 기한넘음_; }

private:
    bool 기한넘음_;
};

class 회원저장소 {
public:
    // Opens the store named by 주소 (see 주소설명) under a connection name unique to this object.
    // Does not create the schema: call 스키마준비 once per process before serving.
    // With 상태 (the server's), every call reports to it and has its deadline: connecting,
    // each statement (PostgreSQL's statement timeout, and a watcher that cuts off a database
    // that does not answer at all), and SQLite's wait for a lock. Without, nothing is limited.
    explicit 회원저장소(const QString& 주소, 저장소상태* 상태 = nullptr);
    ~회원저장소();
    회원저장소(const 회원저장소&) = delete;
    회원저장소& operator=(const 회원저장소&) = delete;

    // Creates the tables or brings an older schema up to date, in one transaction that
    // concurrent starters wait for; seeds the recommender "수원" when the store is new.
    void 스키마준비();
    bool 포스트그레스() const { return 포스트그레스_; }
    // The address without any password, for logs.
    static QString 로그용주소(const QString& 주소);
    // Statements sent so far that may have changed something (anything but a read). A caller
    // that sees a 저장소끊김 runs its work again only when this did not move meanwhile: a write
    // whose connection broke may have been committed all the same.
    quint64 쓰기수() const { return 쓰기수_; }
    // A cheap round trip that finds a broken connection before a user's request does.
    void 점검();

    // Accounts.
    std::optional<회원정보> 회원찾기(const QString& 아이디);
    // Inserts unless the ID exists; false when it did. With 영속 the commit reaches stable
    // storage before this returns, so a "성공" sent afterwards survives a power cut.
    bool 회원추가(const 회원정보& 회원, bool 영속);
    bool 암호해시변경(const QString& 아이디, const QByteArray& 해시); // false: no such ID
    bool 블럭설정(const QString& 아이디, bool 블럭);                  // false: no such ID
    QList<회원정보> 회원목록();

    // Recommenders: a registered name, or the ID of an existing account.
    bool 추천인인정(const QString& 이름);
    bool 추천인추가(const QString& 이름); // false: already registered
    bool 추천인삭제(const QString& 이름); // false: not registered
    QList<QString> 추천인목록();

    // The current release; empty fields when unset.
    릴리스정보 릴리스();
    void 릴리스설정(const 릴리스정보& 릴리스);

    // Login records, newest first. Adding one drops the oldest of its ID beyond the rule's
    // count; a refusal of a locked ID only counts itself in the record of its lock when that
    // is still there, so retrying against a lock cannot grow the store.
    void 로그인기록추가(const 로그인기록& 기록, const 기록보관규칙& 규칙);
    QList<로그인기록> 최근로그인(const QString& 아이디, int 개수);
    // Housekeeping: drops at most 개수 of the records older than the rule keeps, the oldest
    // first; returns how many went. Its statements have 기한 (0: none) instead of a request's
    // deadline, and running past it fails with a 저장소끊김 whose 기한넘음 is set but does not
    // count the store down: a big or blocked clean-up says nothing about the requests.
    int 오래된기록정리(qint64 지금, const 기록보관규칙& 규칙, int 개수,
                       std::chrono::milliseconds 기한 = {});

    // Failed-login counters, kept per submitted ID whether or not the account exists, so that
    // the lock does not tell which IDs exist. All times are ms since the epoch.
    // The time until which 아이디 is locked, or 0. 실패있음, when given, says whether the ID has
    // a counter at all (failures within its window, or a lock, past or present).
    qint64 잠금끝(const QString& 아이디, qint64 지금, bool* 실패있음 = nullptr);
    // Counts one failure; returns the time until which the ID is now locked, or 0.
    qint64 실패기록(const QString& 아이디, qint64 지금, const 잠금규칙& 규칙);
    void 실패지우기(const QString& 아이디);
    // Housekeeping, as 오래된기록정리: drops at most 개수 counters whose window and lock are
    // both over; returns how many went.
    int 오래된실패정리(qint64 지금, const 잠금규칙& 규칙, int 개수,
                       std::chrono::milliseconds 기한 = {});

private:
    class 쿼리;
    void 열기();
    void 닫기() noexcept;
    void 세션준비();
    // Opens the connection again when the last call found it broken.
    void 이어두기();
    // Runs one call against the connection: its deadline, its report to 상태_, and the kind of
    // its failure. 보낼: sends the statement, false on failure; 오류: the failure's text.
    void 호출(const QString& sql, const std::function<bool()>& 보낼,
              const std::function<QSqlError()>& 오류);
    void 실행(const QString& sql);
    void 트랜잭션시작(bool 쓰기);
    // 로그인기록추가's two statements: the record, then the trim of its ID's history.
    void 기록넣기(const 로그인기록& 기록, const 기록보관규칙& 규칙);
    void 커밋();
    void 롤백() noexcept;
    int 스키마버젼읽기();
    // One housekeeping batch: DELETE FROM <지울것> IN (<선택> LIMIT 개수), 선택 binding 값들.
    int 정리묶음(const QString& 선택, const QString& 지울것, const QList<QVariant>& 값들, int 개수,
                 std::chrono::milliseconds 기한);

    QString 주소_;
    QString 연결이름_;
    QSqlDatabase db_;
    bool 포스트그레스_ = false;
    저장소상태* 상태_ = nullptr;
    bool 끊어짐_ = false;
    bool 기한끔_ = false; // while the schema is prepared: a migration may take long
    // While a housekeeping batch runs: its deadline, in place of a request's.
    std::chrono::milliseconds 정리기한_{0};
    quint64 쓰기수_ = 0;
    // Prepared statements of this connection, by their text (see 쿼리); dropped with it.
    QHash<QString, std::shared_ptr<QSqlQuery>> 준비된_;
};

// What --db accepts, for --help texts.
QString 주소설명();
