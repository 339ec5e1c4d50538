/*
 * Checks that secrets written through write_secret land in the platform's secret store and can be
 * read, replaced and deleted one by one. Results are read back with read_secret and, in the round
 * trip, also with the separate secret-tool program. A test::TempHome changes the service name, so
 * test entries stay apart from the user's own.
 */
#include "data/secret_store.h"
#include "support/environment.h"

#include <QProcess>
#include <QTest>

using namespace tarnwick;

namespace {

// Looks the entry up from outside the program, so the test proves that the value sits in
// the platform's store and not merely in this process.
QString lookup_with_secret_tool(const QString& service, const QString& name) {
    QProcess tool;
    // The arguments are pairs of attribute and value: the entry is found by its service under
    // "server" and its name under "user".
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                               service, QStringLiteral("user"), name});
    // Also taken when the tool cannot be started. The marker text makes the caller's check fail,
    // where an empty result would pass for a deleted entry.
    if (!tool.waitForFinished(30000)) {
        return QStringLiteral("<secret-tool did not finish>");
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT
private slots:
    void entries_live_under_the_application_name() {
        // The plain name has to be checked before TempHome exists, since TempHome switches it to a
        // test name.
        QCOMPARE(secret_service(), QStringLiteral("Tarnwick"));
        test::TempHome home;
        QVERIFY(secret_service().startsWith(QStringLiteral("Tarnwick-test-")));
    }

    void round_trip_through_the_platform_store() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        // Read after TempHome is set up, so that the outside lookup searches under the test name.
        const QString service = secret_service();
        QVERIFY(read_secret(SECRET_API_KEY).isEmpty());
        // The ü shows that the value survives as UTF-8 on the way in and out.
        QVERIFY(write_secret(SECRET_API_KEY, QStringLiteral("sk-ü-1")));
        QCOMPARE(read_secret(SECRET_API_KEY), QStringLiteral("sk-ü-1"));
        QCOMPARE(lookup_with_secret_tool(service, SECRET_API_KEY), QStringLiteral("sk-ü-1"));

        QVERIFY(write_secret(SECRET_API_KEY, QStringLiteral("sk-2")));
        QCOMPARE(lookup_with_secret_tool(service, SECRET_API_KEY), QStringLiteral("sk-2"));

        // Writing an empty value removes the entry.
        QVERIFY(write_secret(SECRET_API_KEY, QString()));
        QVERIFY(read_secret(SECRET_API_KEY).isEmpty());
        QVERIFY(lookup_with_secret_tool(service, SECRET_API_KEY).isEmpty());
        QVERIFY2(delete_secret(SECRET_API_KEY), "removing a missing entry is no failure");
    }

    void entries_are_separate() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        QVERIFY(write_secret(SECRET_API_KEY, QStringLiteral("k")));
        QVERIFY(write_secret(SECRET_ACCOUNT_TOKEN, QStringLiteral("t")));
        // Both entries share one service, so a deletion that ignored the name would take the API
        // key as well.
        QVERIFY(delete_secret(SECRET_ACCOUNT_TOKEN));
        QCOMPARE(read_secret(SECRET_API_KEY), QStringLiteral("k"));
        QVERIFY(read_secret(SECRET_ACCOUNT_TOKEN).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"
