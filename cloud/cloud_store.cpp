/*
 * Stores accounts, sessions and samples through one named Qt SQL connection to SQLite. open() must
 * succeed before the other methods are used, since it registers the connection that db() looks up
 * for each query. Later database errors are thrown as StoreError through fail(), while open()
 * hands its error back as text. A Transaction spans calls on that same connection, so their writes
 * are kept or undone together. The sample byte total lives in memory: open() computes it and
 * add_sample() adds to it.
 */
#include "cloud_store.h"

#include "credentials.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>

namespace tarnwick::cloud {

namespace {

QString now_text() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

qint64 now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Uses of a session are written at most this often, not on every request.
constexpr qint64 USE_RESOLUTION_SECONDS = 60;

// Reads columns by position, so a SELECT passed here must list id, username, password_hash and
// created_at in that order, and the query must stand on a row.
Account account_from(const QSqlQuery& query) {
    return {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString()};
}

[[noreturn]] void fail(const QSqlError& error) {
    throw StoreError(error.text().toStdString());
}

void run(QSqlQuery& query) {
    if (!query.exec())
        fail(query.lastError());
}

} // namespace

CloudStore::~CloudStore() {
    if (connection_.isEmpty())
        return;
    // The handle is a temporary, gone by the end of this statement; removeDatabase() wants no
    // handle or query of the connection left in use.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

// The false keeps Qt from opening a closed connection as a side effect. Qt ties a connection to a
// thread, so calls belong on the one that ran open().
QSqlDatabase CloudStore::db() const {
    return QSqlDatabase::database(connection_, false);
}

std::optional<QString> CloudStore::open(const QString& path) {
    // A unique name per store, because addDatabase() replaces an existing connection of the same
    // name.
    connection_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    database.setDatabaseName(path);
    if (!database.open())
        return database.lastError().text();
    // foreign_keys applies to the connection, not the file, so it is set on every open; the ON
    // DELETE CASCADE of sessions depends on it. IF NOT EXISTS leaves an older table as it is,
    // which is why the columns are checked afterwards.
    const char* schema[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA foreign_keys=ON",
        "CREATE TABLE IF NOT EXISTS accounts ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " password_hash TEXT NOT NULL,"
        " created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS sessions ("
        " selector BLOB PRIMARY KEY,"
        " verifier_hash BLOB NOT NULL,"
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " created_at TEXT NOT NULL,"
        " last_used INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS samples ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " install_id TEXT NOT NULL,"
        " received_at TEXT NOT NULL,"
        " body TEXT NOT NULL)",
    };
    for (const char* statement : schema) {
        QSqlQuery query(database);
        if (!query.exec(QString::fromLatin1(statement)))
            return query.lastError().text();
    }
    // Sessions of a database from before their uses were kept count as used now.
    QSqlQuery columns(database);
    if (!columns.exec(QStringLiteral("PRAGMA table_info(sessions)")))
        return columns.lastError().text();
    bool has_last_used = false;
    while (columns.next())
        has_last_used = has_last_used || columns.value(1).toString() == QLatin1String("last_used");
    if (!has_last_used) {
        QSqlQuery upgrade(database);
        // SQLite adds a NOT NULL column only with a non-null default, and 0 would make every old
        // session look idle since the epoch, so the UPDATE must follow.
        if (!upgrade.exec(QStringLiteral(
                "ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0")) ||
            !upgrade.exec(QStringLiteral("UPDATE sessions SET last_used = %1").arg(now_seconds())))
            return upgrade.lastError().text();
    }
    QSqlQuery index(database);
    if (!index.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS sessions_of_account ON sessions (account_id)")))
        return index.lastError().text();
    QSqlQuery size(database);
    // The cast makes LENGTH count bytes instead of characters, so an é counts 2, in the same unit
    // as the body.size() that add_sample() adds. SUM over no rows is NULL, which COALESCE turns
    // into 0.
    if (!size.exec(QStringLiteral("SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB))), 0) "
                                  "FROM samples")) ||
        !size.next())
        return size.lastError().text();
    sample_bytes_ = size.value(0).toLongLong();
    return std::nullopt;
}

// SQLite refuses BEGIN inside an open transaction, so these cannot nest on one store. If the
// constructor throws, the destructor does not run and nothing is rolled back.
CloudStore::Transaction::Transaction(CloudStore& store) : store_(store) {
    QSqlDatabase database = store_.db();
    if (!database.transaction())
        fail(database.lastError());
}

CloudStore::Transaction::~Transaction() {
    if (open_)
        store_.db().rollback();
}

void CloudStore::Transaction::commit() {
    QSqlDatabase database = store_.db();
    if (!database.commit())
        fail(database.lastError());
    // Cleared only after the commit succeeded, so that a failed one is still rolled back by the
    // destructor.
    open_ = false;
}

std::optional<Account> CloudStore::find_account(const QString& username) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "SELECT id, username, password_hash, created_at FROM accounts WHERE username = ?"));
    query.addBindValue(username);
    run(query);
    if (query.next())
        return account_from(query);
    return std::nullopt;
}

std::optional<Account> CloudStore::find_account(qint64 id) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "SELECT id, username, password_hash, created_at FROM accounts WHERE id = ?"));
    query.addBindValue(id);
    run(query);
    if (query.next())
        return account_from(query);
    return std::nullopt;
}

std::optional<Account> CloudStore::create_account(const QString& username,
                                                  const QString& password_hash) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "INSERT INTO accounts (username, password_hash, created_at) VALUES (?, ?, ?)"));
    query.addBindValue(username);
    query.addBindValue(password_hash);
    query.addBindValue(now_text());
    // Inserting first leaves the decision to the UNIQUE constraint, with no gap between a check
    // and the insert in which the name could be taken.
    if (!query.exec()) {
        // Only a holder of the name makes this a taken name; anything else is a failure.
        const QSqlError error = query.lastError();
        if (find_account(username))
            return std::nullopt;
        fail(error);
    }
    return find_account(query.lastInsertId().toLongLong());
}

// A row does not clash with itself, so changing anna to Anna succeeds. An id without a row updates
// nothing and gives false too.
bool CloudStore::rename_account(qint64 id, const QString& username) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral("UPDATE accounts SET username = ? WHERE id = ?"));
    query.addBindValue(username);
    query.addBindValue(id);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        const auto holder = find_account(username);
        if (holder && holder->id != id)
            return false;
        fail(error);
    }
    return query.numRowsAffected() == 1;
}

void CloudStore::add_session(const QByteArray& selector, const QByteArray& verifier_hash,
                             qint64 account, int keep, std::chrono::seconds idle) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT INTO sessions (selector, verifier_hash, account_id, "
                                 "created_at, last_used) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(selector);
    query.addBindValue(verifier_hash);
    query.addBindValue(account);
    query.addBindValue(now_text());
    query.addBindValue(now_seconds());
    run(query);
    // Rows are numbered in the order they were added, so the highest are the newest.
    QSqlQuery oldest(db());
    // With keep 2 and rowids 4, 7 and 9, rows 9 and 7 stay and 4 goes.
    oldest.prepare(QStringLiteral(
        "DELETE FROM sessions WHERE account_id = ? AND rowid NOT IN "
        "(SELECT rowid FROM sessions WHERE account_id = ? ORDER BY rowid DESC LIMIT ?)"));
    oldest.addBindValue(account);
    oldest.addBindValue(account);
    // At least 1, so the session just added survives; SQLite would read a negative LIMIT as no
    // limit.
    oldest.addBindValue(std::max(1, keep));
    run(oldest);
    QSqlQuery expired(db());
    // Strictly less, to mirror the check in session_account(): a session unused for exactly the
    // idle time is still alive in both.
    expired.prepare(QStringLiteral("DELETE FROM sessions WHERE last_used < ?"));
    expired.addBindValue(now_seconds() - qint64(idle.count()));
    run(expired);
}

std::optional<Account> CloudStore::session_account(const QByteArray& selector,
                                                   const QByteArray& verifier_hash,
                                                   std::chrono::seconds idle) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "SELECT verifier_hash, account_id, last_used FROM sessions WHERE selector = ?"));
    query.addBindValue(selector);
    run(query);
    if (!query.next())
        return std::nullopt;
    if (!same_secret(query.value(0).toByteArray(), verifier_hash))
        return std::nullopt;
    const qint64 account = query.value(1).toLongLong();
    const qint64 last_used = query.value(2).toLongLong();
    // Ends the read before the same table is written below; the values had to be copied out first.
    query.finish();
    const qint64 now = now_seconds();
    if (now - last_used > qint64(idle.count())) {
        remove_session(selector);
        return std::nullopt;
    }
    // With last_used 1000, a use at 1059 writes nothing and one at 1060 stores 1060. The idle
    // limit counts from the recorded time, which can trail the real last use by up to 59 seconds.
    if (now - last_used >= USE_RESOLUTION_SECONDS) {
        QSqlQuery used(db());
        used.prepare(QStringLiteral("UPDATE sessions SET last_used = ? WHERE selector = ?"));
        used.addBindValue(now);
        used.addBindValue(selector);
        run(used);
    }
    return find_account(account);
}

void CloudStore::remove_session(const QByteArray& selector) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE selector = ?"));
    query.addBindValue(selector);
    run(query);
}

void CloudStore::add_sample(const QString& install_id, const QByteArray& body) {
    QSqlQuery query(db());
    query.prepare(
        QStringLiteral("INSERT INTO samples (install_id, received_at, body) VALUES (?, ?, ?)"));
    query.addBindValue(install_id);
    query.addBindValue(now_text());
    query.addBindValue(QString::fromUtf8(body));
    run(query);
    sample_bytes_ += body.size();
}

int CloudStore::sample_count() {
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM samples")))
        fail(query.lastError());
    return query.next() ? query.value(0).toInt() : 0;
}

} // namespace tarnwick::cloud
