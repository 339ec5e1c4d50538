// Sign-ins against the tarnwick-cloud stand-in as a crowd, a stranger and a long-lived
// player meet them: a bounded hashing queue, limits that a stranger cannot turn against
// the owner, and sessions that end.
#include "core/coach/cloud_client.h"
#include "raw_http.h"
#include "support/cloud_process.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::CloudProcess;

namespace {

const QString PASSWORD = QStringLiteral("password1");
const QHostAddress STRANGER(QStringLiteral("127.0.0.2"));

QString error_code(const std::function<void()>& call) {
    try {
        call();
    } catch (const CloudRequestError& error) {
        return error.service_code();
    }
    return {};
}

// Runs `statement` on the service's database from outside, as an operator would; the
// first value it gives, or -1 when it failed.
qint64 run_sql(const QString& file, const QString& statement) {
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 value = -1;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(file);
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(statement)) {
                value = query.next() ? query.value(0).toLongLong() : 0;
            }
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

QString nth_session(int n) {
    return QStringLiteral("rowid = (SELECT MIN(rowid) + %1 FROM sessions)").arg(n);
}

} // namespace

class TestSignInLimits : public QObject {
    Q_OBJECT

private slots:
    void a_crowd_beyond_the_hashing_queue_is_told_busy_at_once() {
        // The crowd comes from one address here; the other limits are lifted so that it
        // stands for many.
        CloudProcess cloud({{"TARNWICK_CLOUD_ATTEMPT_LIMIT", "1000"},
                            {"TARNWICK_CLOUD_ACCOUNT_LIMIT", "1000"},
                            {"TARNWICK_CLOUD_ADDRESS_CONNECTIONS", "500"}});
        QVERIFY(!cloud.url().isEmpty());
        register_account(cloud.url(), QStringLiteral("pat"), PASSWORD);
        constexpr int CROWD = 80;
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < CROWD; ++i) {
            crowd.push_back(test::connect_from(cloud.url()));
            QVERIFY(crowd.back());
        }
        for (auto& socket : crowd) {
            socket->write(test::sign_in_request(QStringLiteral("pat"), PASSWORD));
            socket->flush();
        }
        int signed_in = 0;
        int busy = 0;
        for (auto& socket : crowd) {
            const QByteArray answer = test::read_answer(*socket);
            const int status = test::status_of(answer);
            if (status == 200) {
                ++signed_in;
            } else {
                QCOMPARE(status, 503);
                QCOMPARE(test::code_of(answer), QStringLiteral("busy"));
                ++busy;
            }
        }
        QCOMPARE(signed_in + busy, CROWD);
        // Two hashing threads and sixteen places in the queue.
        QVERIFY2(busy > 0, "every sign-in of the crowd was queued");
        QVERIFY(signed_in >= 18);
        // Once the crowd has gone, a sign-in is hashed again.
        QCOMPARE(error_code([&] { sign_in(cloud.url(), QStringLiteral("pat"), PASSWORD); }),
                 QString());
    }

    void a_strangers_guesses_do_not_lock_the_owner_out() {
        CloudProcess cloud({{"TARNWICK_CLOUD_ATTEMPT_LIMIT", "100"}});
        register_account(cloud.url(), QStringLiteral("quinn"), PASSWORD);
        const QByteArray guess = test::sign_in_request(QStringLiteral("quinn"), "not-it-1");
        QList<QString> codes;
        for (int i = 0; i < 12; ++i) {
            const auto [status, code] = test::exchange(cloud.url(), guess, STRANGER);
            QVERIFY2(status != 0, "cannot connect from 127.0.0.2");
            codes.append(code);
        }
        QCOMPARE(codes.first(), QStringLiteral("bad_credentials"));
        QCOMPARE(codes.last(), QStringLiteral("too_many_attempts"));
        // The owner, from an address of their own, signs in as ever, and the stranger
        // stays locked out even with the right password.
        QCOMPARE(error_code([&] { sign_in(cloud.url(), QStringLiteral("quinn"), PASSWORD); }),
                 QString());
        QCOMPARE(test::exchange(cloud.url(),
                                test::sign_in_request(QStringLiteral("quinn"), PASSWORD), STRANGER)
                     .second,
                 QStringLiteral("too_many_attempts"));
    }

    void sessions_end_after_thirty_idle_days() {
        CloudProcess cloud({{"TARNWICK_CLOUD_ATTEMPT_LIMIT", "100"}});
        const auto token = [&] {
            return sign_in(cloud.url(), QStringLiteral("ruth"), PASSWORD)
                .value(QStringLiteral("token"))
                .toString();
        };
        register_account(cloud.url(), QStringLiteral("ruth"), PASSWORD);
        const QString stale = token();
        const QString recent = token();
        const qint64 day = 24 * 3600;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The register session is the first row, the two sign-ins the next.
        QCOMPARE(run_sql(cloud.database(), "UPDATE sessions SET last_used = " +
                                               QString::number(now - 30 * day - 120) + " WHERE " +
                                               nth_session(1)),
                 0);
        QCOMPARE(run_sql(cloud.database(),
                         "UPDATE sessions SET last_used = " + QString::number(now - 29 * day) +
                             " WHERE " + nth_session(2)),
                 0);
        QCOMPARE(error_code([&] { fetch_account(cloud.url(), stale); }),
                 QStringLiteral("unknown_token"));
        QCOMPARE(error_code([&] { fetch_account(cloud.url(), recent); }), QString());
        // A use starts its thirty days afresh.
        QVERIFY(run_sql(cloud.database(),
                        "SELECT last_used FROM sessions WHERE " + nth_session(2)) >= now - 60);
    }

    void an_account_keeps_its_twenty_newest_sessions() {
        CloudProcess cloud({{"TARNWICK_CLOUD_ATTEMPT_LIMIT", "100"}});
        QStringList tokens{register_account(cloud.url(), QStringLiteral("sam"), PASSWORD)
                               .value(QStringLiteral("token"))
                               .toString()};
        const QString other = register_account(cloud.url(), QStringLiteral("tess"), PASSWORD)
                                  .value(QStringLiteral("token"))
                                  .toString();
        for (int i = 0; i < 21; ++i) {
            tokens.append(sign_in(cloud.url(), QStringLiteral("sam"), PASSWORD)
                              .value(QStringLiteral("token"))
                              .toString());
        }
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            QCOMPARE(error_code([&] { fetch_account(cloud.url(), tokens[i]); }),
                     i < 2 ? QStringLiteral("unknown_token") : QString());
        }
        // Another account's sessions are not counted against this one.
        QCOMPARE(error_code([&] { fetch_account(cloud.url(), other); }), QString());
    }
};

QTEST_GUILESS_MAIN(TestSignInLimits)
#include "test_sign_in_limits.moc"
