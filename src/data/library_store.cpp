#include "data/library_store.h"

#include "data/corrupt_file.h"
#include "data/library_sql.h"
#include "data/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace tarnwick {

namespace {

// SQLite's result codes that mean the disk (or the quota) is full.
constexpr int SQLITE_FULL_CODE = 13;

// Each step brings the file from the version before it to its own; a new version appends
// one and raises LIBRARY_SCHEMA_VERSION.
const char* const SCHEMA_V1[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE games("
    " id INTEGER PRIMARY KEY,"
    " hash TEXT NOT NULL UNIQUE,"
    " white TEXT NOT NULL DEFAULT '', black TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL DEFAULT '*', date TEXT NOT NULL DEFAULT '',"
    " event TEXT NOT NULL DEFAULT '', time_control TEXT NOT NULL DEFAULT '',"
    " opening TEXT NOT NULL DEFAULT '', opening_family TEXT NOT NULL DEFAULT '',"
    " start_fen TEXT NOT NULL DEFAULT '', moves TEXT NOT NULL DEFAULT '',"
    " plies INTEGER NOT NULL DEFAULT 0, tags TEXT NOT NULL DEFAULT '[]',"
    " player_side TEXT NOT NULL DEFAULT '', pgn TEXT NOT NULL DEFAULT '',"
    " added_at TEXT NOT NULL DEFAULT '',"
    " review_id INTEGER, accuracy REAL, counts TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX games_date ON games(date)",
    "CREATE INDEX games_white ON games(white COLLATE NOCASE)",
    "CREATE INDEX games_black ON games(black COLLATE NOCASE)",
    "CREATE INDEX games_accuracy ON games(accuracy)",
    "CREATE INDEX games_opening ON games(opening_family)",
    "CREATE TABLE reviews("
    " id INTEGER PRIMARY KEY,"
    " game_id INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,"
    " depth INTEGER, engine TEXT NOT NULL DEFAULT '', reviewed_at TEXT NOT NULL DEFAULT '',"
    " accuracy REAL, white_accuracy REAL, black_accuracy REAL,"
    " counts TEXT NOT NULL DEFAULT '{}')",
    "CREATE INDEX reviews_game ON reviews(game_id)",
    "CREATE TABLE plies("
    " review_id INTEGER NOT NULL REFERENCES reviews(id) ON DELETE CASCADE,"
    " ply INTEGER NOT NULL, san TEXT NOT NULL, uci TEXT NOT NULL,"
    " label TEXT NOT NULL DEFAULT '', book INTEGER NOT NULL DEFAULT 0,"
    " move_score REAL NOT NULL DEFAULT 0,"
    " before_cp INTEGER, before_mate INTEGER, after_cp INTEGER, after_mate INTEGER,"
    " best_move TEXT NOT NULL DEFAULT '', engine_score TEXT NOT NULL DEFAULT '',"
    " lines TEXT NOT NULL DEFAULT '[]', phase INTEGER NOT NULL DEFAULT 0,"
    " loss REAL NOT NULL DEFAULT 0, side INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(review_id, ply)) WITHOUT ROWID",
    "CREATE INDEX plies_loss ON plies(loss DESC)",
    "CREATE TABLE review_phases("
    " review_id INTEGER NOT NULL REFERENCES reviews(id) ON DELETE CASCADE,"
    " phase INTEGER NOT NULL, plies INTEGER NOT NULL, score REAL NOT NULL,"
    " inaccuracies INTEGER NOT NULL, mistakes INTEGER NOT NULL, misses INTEGER NOT NULL,"
    " blunders INTEGER NOT NULL, PRIMARY KEY(review_id, phase)) WITHOUT ROWID",
    "CREATE TABLE queue("
    " game_id INTEGER PRIMARY KEY REFERENCES games(id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL, depth INTEGER NOT NULL,"
    " state TEXT NOT NULL DEFAULT 'pending', error TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX queue_order ON queue(state, seq)",
    "CREATE TABLE position_cache(key TEXT PRIMARY KEY, result BLOB NOT NULL) WITHOUT ROWID",
};

// The list's text filter scans the searched texts of every game; in the games rows they sit
// beside the PGN and the moves, so a scan read the whole file. Here they are a few megabytes.
const char* const SCHEMA_V2[] = {
    "CREATE TABLE game_text(id INTEGER PRIMARY KEY, text TEXT NOT NULL)",
    "INSERT INTO game_text SELECT id, white || char(10) || black || char(10) || event ||"
    " char(10) || opening FROM games",
    "CREATE TRIGGER game_text_added AFTER INSERT ON games BEGIN"
    " INSERT OR REPLACE INTO game_text VALUES(new.id, new.white || char(10) || new.black ||"
    " char(10) || new.event || char(10) || new.opening); END",
    "CREATE TRIGGER game_text_changed AFTER UPDATE OF white, black, event, opening ON games BEGIN"
    " UPDATE game_text SET text = new.white || char(10) || new.black || char(10) || new.event ||"
    " char(10) || new.opening WHERE id = new.id; END",
    "CREATE TRIGGER game_text_deleted AFTER DELETE ON games BEGIN"
    " DELETE FROM game_text WHERE id = old.id; END",
};

// Atomic, so stores opened at the same time on different threads still get different names; Qt
// would drop an existing connection whose name is used again.
std::atomic<int> next_connection{0};

// Local time, written so that sorting the text sorts by time.
QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Writes pairs such as [["Event","Open"],["Round","3"]]. Unlike a JSON object, this keeps the
// order of the tags and any name that occurs twice.
QString tags_json(const QList<QPair<QString, QString>>& tags) {
    QJsonArray array;
    for (const auto& [name, value] : tags) {
        array.append(QJsonArray{name, value});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Text that isn't a JSON array gives no tags, and an item without exactly two parts is skipped.
QList<QPair<QString, QString>> tags_from_json(const QString& text) {
    QList<QPair<QString, QString>> tags;
    for (const QJsonValue& pair : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray item = pair.toArray();
        if (item.size() == 2) {
            tags.append({item[0].toString(), item[1].toString()});
        }
    }
    return tags;
}

// Removes the files SQLite keeps beside a database, after the database itself moved.
void move_aside_companions(const QString& path) {
    // SQLite finds these files by the database's name, so left in place they would sit beside the
    // new file made at the same path.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion)) {
            move_aside_corrupt(companion);
        }
    }
}

} // namespace

// Sorts an SQL error into a full disk or a general failure and keeps the driver's text. Code 13 is
// a full disk; 266 has 10 in its low byte and is a general failure, as is an error without a
// numeric code.
LibraryError library_error(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes keep the primary code in the low byte.
    if (ok && (code & 0xff) == SQLITE_FULL_CODE) {
        return {QStringLiteral("library_disk_full"), error.text()};
    }
    return {QStringLiteral("library_failed"), error.text()};
}

QString LibraryStore::default_path() {
    return QDir(data_dir()).filePath(LIBRARY_FILE_NAME);
}

// Only stores the two names; open() registers the connection, and database() has nothing usable to
// return before that.
LibraryStore::LibraryStore(QString path, QString connection)
    : path_(std::move(path)), connection_(std::move(connection)) {}

// The inner block lets go of the local handle before the connection is removed, since Qt expects
// no QSqlDatabase or query to be using it by then.
LibraryStore::~LibraryStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// Looks up the shared connection by name; false stops Qt from opening it as a side effect.
QSqlDatabase LibraryStore::database() const {
    return QSqlDatabase::database(connection_, false);
}

// Returns a ready store or an error. The notice is optional and is set when a damaged file was
// moved aside, so it can come together with a successful result: the store is then a new, empty
// library.
LibraryResult<std::unique_ptr<LibraryStore>>
LibraryStore::open(const QString& given_path, std::optional<LibraryError>* notice) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return LibraryError{QStringLiteral("library_failed"),
                            QStringLiteral("Qt's SQLite driver (libqt6sql6-sqlite) is missing")};
    }
    const QString path = given_path.isEmpty() ? default_path() : given_path;
    // SQLite creates a missing file but not a missing directory.
    QDir().mkpath(QFileInfo(path).absolutePath());

    // The second pass is there for the fresh file that follows a damaged one; every other outcome
    // returns from the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString connection =
            QStringLiteral("tarnwick-library-%1").arg(next_connection.fetch_add(1));
        // Made before the connection is added, so each early return below also closes and removes
        // the connection through the destructor.
        std::unique_ptr<LibraryStore> store(new LibraryStore(path, connection));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            // Waits up to 5000 milliseconds for another connection's lock before reporting the
            // file as busy.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open()) {
                return library_error(db.lastError());
            }
        }
        // A file that is not a database reads as one until the first statement.
        bool readable = false;
        LibraryError error;
        {
            // Reading the schema version makes SQLite look into the file. A new, empty file passes
            // and gives 0. The block ends the query before the store may be reset below.
            QSqlQuery probe(store->database());
            readable = probe.exec(QStringLiteral("PRAGMA schema_version")) && probe.next();
            if (!readable) {
                error = library_error(probe.lastError());
            }
        }
        if (!readable) {
            // A full disk says nothing about the file's contents, so the library stays where it
            // is. A failure on the second pass is returned too, as moving files again would not
            // help.
            if (attempt > 0 || error.code == QLatin1String("library_disk_full")) {
                return error;
            }
            // Closes the connection before the file is moved; the error survives because it is
            // declared outside the probe's block.
            store.reset();
            // A value here is the reason the move failed, and the damaged file is then not
            // replaced.
            if (const auto failed = move_aside_corrupt(path)) {
                return LibraryError{QStringLiteral("library_failed"), *failed};
            }
            move_aside_companions(path);
            if (notice) {
                *notice = LibraryError{QStringLiteral("library_damaged"), path};
            }
            continue;
        }
        {
            QSqlQuery pragma(store->database());
            // WAL lets the list read while the queue writes; NORMAL sync is safe in WAL (a power
            // cut may lose the last commit, never corrupt the file).
            for (const char* statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                          "PRAGMA foreign_keys=ON"}) {
                if (!pragma.exec(QLatin1String(statement))) {
                    return library_error(pragma.lastError());
                }
            }
        }
        if (auto failed = store->migrate()) {
            return *failed;
        }
        return store;
    }
    return LibraryError{QStringLiteral("library_failed"), path};
}

// Compares the version stored in the file with the program's and runs the steps in between. A new
// file reads as 0 and gets both steps, a file at 1 gets just the second.
std::optional<LibraryError> LibraryStore::migrate() {
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return library_error(query.lastError());
    }
    const int version = query.value(0).toInt();
    // A file from a later version is refused before any schema statement touches it.
    if (version > LIBRARY_SCHEMA_VERSION) {
        return LibraryError{QStringLiteral("library_newer"), path_};
    }
    if (version == LIBRARY_SCHEMA_VERSION) {
        return std::nullopt;
    }
    // SQLite can roll back table changes and user_version alike, so a failed step leaves the file
    // at its old version with its old tables.
    return write([&]() -> std::optional<LibraryError> {
        QSqlQuery step(database());
        if (version < 1) {
            for (const char* statement : SCHEMA_V1) {
                if (!step.exec(QLatin1String(statement))) {
                    return library_error(step.lastError());
                }
            }
        }
        // On an existing library this also copies the searched texts of the games already there;
        // on a new one there are none to copy, and the triggers keep the table in step from then
        // on.
        if (version < 2) {
            for (const char* statement : SCHEMA_V2) {
                if (!step.exec(QLatin1String(statement))) {
                    return library_error(step.lastError());
                }
            }
        }
        if (!step.exec(QStringLiteral("PRAGMA user_version=%1").arg(LIBRARY_SCHEMA_VERSION))) {
            return library_error(step.lastError());
        }
        return std::nullopt;
    });
}

// Runs the body between BEGIN and COMMIT and returns its error, or that of the transaction itself.
// The body must use this store's connection and must not call another method that uses write(),
// since SQLite refuses a BEGIN inside a transaction.
std::optional<LibraryError>
LibraryStore::write(const std::function<std::optional<LibraryError>()>& body) {
    QSqlDatabase db = database();
    QSqlQuery begin(db);
    // IMMEDIATE takes the write lock at once, so a busy file waits here, not mid-way.
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return library_error(begin.lastError());
    }
    std::optional<LibraryError> error = body();
    // COMMIT through a statement: its error carries SQLite's code (a full disk).
    QSqlQuery end(db);
    // COMMIT is tried only if the body succeeded. When it fails the transaction may still be open,
    // so that case goes through the rollback below as well.
    if (!error && !end.exec(QStringLiteral("COMMIT"))) {
        error = library_error(end.lastError());
    }
    if (error) {
        // The result is ignored so that the first error is the one reported; after a full disk
        // SQLite may have rolled back by itself already.
        end.exec(QStringLiteral("ROLLBACK"));
    }
    return error;
}

// A key stored with empty text gives an empty string, which differs from the missing value for an
// unknown key.
std::optional<QString> LibraryStore::meta(const QString& key) const {
    SqlQuery query(database(), "SELECT value FROM meta WHERE key = ?", {key});
    if (query.ok() && query->next()) {
        return query->value(0).toString();
    }
    return std::nullopt;
}

// Inserts the key or overwrites its value.
std::optional<LibraryError> LibraryStore::set_meta(const QString& key, const QString& value) {
    return write([&]() -> std::optional<LibraryError> {
        SqlQuery query(database(),
                       "INSERT INTO meta(key, value) VALUES(?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       {key, value});
        return query.error();
    });
}

// Returns one entry per game in the order given: the row's id, and whether it was added now or was
// there already. On an error nothing is stored and the entries are dropped with it.
LibraryResult<QList<LibraryStore::Added>> LibraryStore::add_games(const QList<LibraryGame>& games) {
    QList<Added> added;
    // Taken once, so all games of a batch that bring no time of their own share the same one.
    const QString now = now_text();
    auto error = write([&]() -> std::optional<LibraryError> {
        QSqlQuery find(database());
        find.prepare(QStringLiteral("SELECT id FROM games WHERE hash = ?"));
        QSqlQuery insert(database());
        insert.prepare(QStringLiteral(
            "INSERT INTO games(hash, white, black, result, date, event, time_control, opening,"
            " opening_family, start_fen, moves, plies, tags, player_side, pgn, added_at)"
            " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const LibraryGame& game : games) {
            // The lookup sees rows added earlier in this batch: the same game listed twice gives,
            // say, id 12 with true and then id 12 with false. No other writer can slip in between
            // lookup and insert, because write() holds the lock.
            find.addBindValue(game.hash);
            if (!find.exec()) {
                return library_error(find.lastError());
            }
            if (find.next()) {
                // The stored game stays as it is; differing fields of the new copy are not merged
                // in.
                added.append({find.value(0).toLongLong(), false});
                // Frees the lookup statement for the next round, as the other branch does before
                // inserting.
                find.finish();
                continue;
            }
            find.finish();
            // Follows the column list above. Moves are joined with spaces and counted, so e4, e5,
            // Nf3 become "e4 e5 Nf3" with 3 plies. The review fields are not written and start out
            // as the table's defaults.
            for (const QVariant& value :
                 {QVariant(game.hash), QVariant(game.white), QVariant(game.black),
                  QVariant(game.result), QVariant(game.date), QVariant(game.event),
                  QVariant(game.time_control), QVariant(game.opening),
                  QVariant(game.opening_family), QVariant(game.start_fen),
                  QVariant(game.moves.join(' ')), QVariant(int(game.moves.size())),
                  QVariant(tags_json(game.tags)), QVariant(game.player_side), QVariant(game.pgn),
                  QVariant(game.added_at.isEmpty() ? now : game.added_at)}) {
                insert.addBindValue(bindable(value));
            }
            if (!insert.exec()) {
                return library_error(insert.lastError());
            }
            // The insert trigger also adds a game_text row, but SQLite restores the last row id
            // when a trigger ends, so this is the id in games.
            added.append({insert.lastInsertId().toLongLong(), true});
        }
        return std::nullopt;
    });
    if (error) {
        return *error;
    }
    return added;
}

// Gives the whole game, or nothing for an unknown id; the indexes below follow the order of the
// SELECT.
std::optional<LibraryGame> LibraryStore::game(qint64 id) const {
    SqlQuery query(database(),
                   "SELECT id, hash, white, black, result, date, event, time_control, opening,"
                   " opening_family, start_fen, moves, tags, player_side, pgn, added_at,"
                   " review_id, accuracy, counts FROM games WHERE id = ?",
                   {id});
    if (!query.ok() || !query->next()) {
        return std::nullopt;
    }
    const QSqlQuery& row = *query;
    LibraryGame game;
    game.id = row.value(0).toLongLong();
    game.hash = row.value(1).toString();
    game.white = row.value(2).toString();
    game.black = row.value(3).toString();
    game.result = row.value(4).toString();
    game.date = row.value(5).toString();
    game.event = row.value(6).toString();
    game.time_control = row.value(7).toString();
    game.opening = row.value(8).toString();
    game.opening_family = row.value(9).toString();
    game.start_fen = row.value(10).toString();
    // Skipping empty parts makes a game without moves an empty list, where a plain split would
    // give one empty move.
    game.moves = row.value(11).toString().split(' ', Qt::SkipEmptyParts);
    game.tags = tags_from_json(row.value(12).toString());
    game.player_side = row.value(13).toString();
    game.pgn = row.value(14).toString();
    game.added_at = row.value(15).toString();
    // NULL until add_review makes a review current, and left unset here so that it isn't taken for
    // id 0.
    if (!row.value(16).isNull()) {
        game.review_id = row.value(16).toLongLong();
    }
    if (!row.value(17).isNull()) {
        game.accuracy = row.value(17).toDouble();
    }
    game.counts = row.value(18).toString();
    return game;
}

// The hash column is UNIQUE, so at most one row can match.
std::optional<qint64> LibraryStore::game_by_hash(const QString& hash) const {
    SqlQuery query(database(), "SELECT id FROM games WHERE hash = ?", {hash});
    if (query.ok() && query->next()) {
        return query->value(0).toLongLong();
    }
    return std::nullopt;
}

// Also 0 when the count can't be read.
int LibraryStore::game_count() const {
    SqlQuery query(database(), "SELECT COUNT(*) FROM games", {});
    return query.ok() && query->next() ? query->value(0).toInt() : 0;
}

QList<qint64> LibraryStore::game_ids() const {
    QList<qint64> ids;
    SqlQuery query(database(), "SELECT id FROM games ORDER BY id", {});
    while (query.ok() && query->next()) {
        ids.append(query->value(0).toLongLong());
    }
    return ids;
}

// Deletes the games in one transaction. The cascades take their reviews, with plies and phases,
// and their queue entries, and a trigger removes the searched text; position_cache is not tied to
// games and stays. An unknown id deletes nothing and is no error.
std::optional<LibraryError> LibraryStore::remove_games(const QList<qint64>& ids) {
    return write([&]() -> std::optional<LibraryError> {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("DELETE FROM games WHERE id = ?"));
        for (const qint64 id : ids) {
            query.addBindValue(id);
            if (!query.exec()) {
                return library_error(query.lastError());
            }
        }
        return std::nullopt;
    });
}

// Stores the text as given, with a null string becoming empty text; an unknown id changes nothing
// and reports no error.
std::optional<LibraryError> LibraryStore::set_player_side(qint64 id, const QString& side) {
    return write([&]() -> std::optional<LibraryError> {
        return SqlQuery(database(), "UPDATE games SET player_side = ? WHERE id = ?", {side, id})
            .error();
    });
}

} // namespace tarnwick
