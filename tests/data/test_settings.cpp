/*
 * Checks how settings are read from and saved to settings.json, and how the API key and the
 * account token are kept out of it. Most tests write raw file content, call the getters or
 * setters, and then look at both the returned values and the file itself. Secrets go through the
 * platform's secret store, and one test starts this program again as a child process to see what
 * happens without one. Each test works in a temporary home, except the child slot, which uses the
 * one its parent prepared.
 */
#include "data/paths.h"
#include "data/secret_store.h"
#include "data/settings.h"
#include "support/environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <vector>

using namespace tarnwick;

namespace {

// Fixtures read more easily with single quotes; moc cannot parse raw string literals.
QByteArray quoted(const char* text) {
    // Every single quote is turned into a double one, so a fixture cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Replaces the whole file without going through the setters, which lets a test store content they
// would not write. A QVERIFY that fails in here marks the test as failed but returns only from
// this helper.
void write_raw(const QByteArray& content) {
    QDir().mkpath(data_dir());
    QFile file(settings_file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty. The default path is worked out at each call, so it
// follows the temporary home in use at that moment.
QByteArray read_raw(const QString& path = settings_file()) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares parsed values, so spacing in the file plays no part, and prints the actual value on
// failure. The first argument appears twice and should have no side effects.
#define COMPARE_JSON(actual, expected)                                                             \
    QVERIFY2(SettingsMap(actual) == SettingsMap(expected), SettingsMap(actual).dump().c_str())

// Parsing throws on broken text, so this is for files that a setter has just written or that are
// known to be valid.
SettingsMap file_json() {
    return SettingsMap::parse(read_raw().toStdString());
}

// The wildcard covers whatever follows "corrupt-", so a copy whose name was changed to avoid a
// clash is counted too.
QStringList corrupt_copies() {
    return QDir(data_dir()).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
}

// Every byte the program left under the data directory, so that a secret cannot hide in a
// temporary or moved-aside file either.
bool data_dir_contains(const QByteArray& needle) {
    QDirIterator it(data_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (read_raw(it.next()).contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void fresh_installation_reads_defaults() {
        test::TempHome home;
        COMPARE_JSON(load_settings(), SettingsMap::object());
        // With no file at all, the mode and the server have defaults, while the key, base URL,
        // model and account are empty.
        const ApiConfig config = get_api_config();
        QCOMPARE(config.mode, QStringLiteral("cloud"));
        QCOMPARE(config.server_url, QString(DEFAULT_SERVER_URL));
        QVERIFY(config.api_key.isEmpty());
        QVERIFY(config.base_url.isEmpty());
        QVERIFY(config.model.isEmpty());
        QCOMPARE(config.account, Account{});
        QVERIFY(get_stockfish_override().isEmpty());
        QVERIFY(get_share_reviews());
        QVERIFY2(!QFile::exists(settings_file()), "reading must not create the file");
        QVERIFY(QUrl(DEFAULT_SERVER_URL).scheme() == QStringLiteral("https"));
    }

    void install_id_is_made_once() {
        test::TempHome home;
        const QString id = get_install_id();
        // The id is 32 lowercase hexadecimal digits, the length of 128 bits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
        SettingsMap expected = SettingsMap::object();
        expected["install_id"] = id.toStdString();
        COMPARE_JSON(file_json(), expected);

        // A compact rewrite by hand survives: the second call reads and does not save.
        const QByteArray by_hand = "{\"install_id\": \" " + id.toLatin1() + " \"}";
        write_raw(by_hand);
        QCOMPARE(get_install_id(), id);
        QCOMPARE(read_raw(), by_hand);

        // A second home, opened while the first still exists, takes its place, so a new id is made
        // there.
        test::TempHome other;
        QVERIFY(get_install_id() != id);
    }

    // Qt Test runs the slot of the same name once for each row added here. The first three rows
    // are valid JSON but not objects; the others do not parse.
    void unusable_file_reads_empty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("bare string") << QByteArray("\"local\"");
        QTest::newRow("number") << QByteArray("42");
        // The mode can be seen in the text, yet the test expects "cloud": nothing is salvaged from
        // a file that does not parse.
        QTest::newRow("truncated") << QByteArray("{\"ai_mode\": \"local\"");
        // The bytes FF and FE cannot occur in UTF-8.
        QTest::newRow("not utf-8") << QByteArray("{\"model\": \"\xff\xfe\"}");
        QTest::newRow("empty") << QByteArray("");
    }
    void unusable_file_reads_empty() {
        QFETCH(QByteArray, content);
        test::TempHome home;
        write_raw(content);
        COMPARE_JSON(load_settings(), SettingsMap::object());
        QCOMPARE(get_ai_mode(), QStringLiteral("cloud"));
        QCOMPARE(get_server_url(), QString(DEFAULT_SERVER_URL));
    }

    // The content column is the file; the other four are what the getters must return for it.
    void values_read_through_their_tables_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("model");
        const QString fallback = DEFAULT_SERVER_URL;
        QTest::newRow("local") << quoted("{'ai_mode': ' local '}") << "local" << fallback << ""
                               << "";
        // Modes are matched with their exact case, so "Local" is unknown and falls back to
        // "cloud".
        QTest::newRow("wrong case") << quoted("{'ai_mode': 'Local'}") << "cloud" << fallback << ""
                                    << "";
        // Values of the wrong type are treated as missing and do not raise an error.
        QTest::newRow("not text") << quoted("{'ai_mode': 1, 'server_url': ['x']}") << "cloud"
                                  << fallback << ""
                                  << "";
        QTest::newRow("own values") << quoted("{'server_url': ' https://example.org ', 'base_url': "
                                              "' https://llm.example/v1', 'model': 'm-1 '}")
                                    << "cloud"
                                    << "https://example.org"
                                    << "https://llm.example/v1"
                                    << "m-1";
        // These old values are recognised after trimming and read as if they had never been set:
        // the default server, no base URL and no model.
        QTest::newRow("legacy values")
            << quoted("{'server_url': ' http://cloud.tarnwick.app ', 'base_url': "
                      "'https://api.deepseek.com', 'model': ' deepseek-flash'}")
            << "cloud" << fallback << ""
            << "";
        // Trimming leaves nothing, and an empty server address means the default.
        QTest::newRow("blank server")
            << quoted("{'server_url': '   '}") << "cloud" << fallback << ""
            << "";
    }
    void values_read_through_their_tables() {
        QFETCH(QByteArray, content);
        test::TempHome home;
        write_raw(content);
        // QTEST compares the result with the named column of the current row.
        QTEST(get_ai_mode(), "mode");
        QTEST(get_server_url(), "server");
        QTEST(get_base_url(), "base_url");
        QTEST(get_model(), "model");
        QCOMPARE(read_raw(), content); // legacy text stays until its key is saved
    }

    // Zero means automatic, and it is also the answer for anything unusable, so a bad value never
    // reaches the caller as a count.
    void analysis_engines_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("engines");
        QTest::newRow("missing") << QByteArray("{}") << 0;
        QTest::newRow("three") << QByteArray("{\"analysis_engines\": 3}") << 3;
        QTest::newRow("automatic") << QByteArray("{\"analysis_engines\": 0}") << 0;
        QTest::newRow("negative") << QByteArray("{\"analysis_engines\": -2}") << 0;
        QTest::newRow("absurd") << QByteArray("{\"analysis_engines\": 100000}") << 0;
        // A fraction is rejected, not rounded to 2 or 3.
        QTest::newRow("fraction") << QByteArray("{\"analysis_engines\": 2.5}") << 0;
        // A number written as text is not converted.
        QTest::newRow("text") << QByteArray("{\"analysis_engines\": \"4\"}") << 0;
    }
    void analysis_engines() {
        QFETCH(QByteArray, content);
        test::TempHome home;
        write_raw(content);
        QTEST(get_analysis_engines(), "engines");
    }

    void setters_keep_unknown_keys_and_order() {
        test::TempHome home;
        // The keys are deliberately out of alphabetical order, and two of them are unknown to the
        // program.
        write_raw(quoted("{'zeta': {'nested': [1, 2]}, 'ai_mode': 'local', 'alpha': '名字'}"));
        // The setters return something that tests true only when there is a problem, hence the
        // negation. The path is trimmed before it is stored.
        QVERIFY(!set_stockfish_path(QStringLiteral("  /opt/sf/stockfish  ")));
        // "offline" is not a known mode, so "cloud" is stored in place of "local".
        QVERIFY(!set_ai_mode(QStringLiteral("offline")));
        const SettingsMap settings = file_json();
        std::vector<std::string> keys;
        for (const auto& item : settings.items()) {
            keys.push_back(item.key());
        }
        // A changed key keeps its place and a new one goes to the end: ai_mode stays second and
        // stockfish_path comes last.
        QCOMPARE(keys, (std::vector<std::string>{"zeta", "ai_mode", "alpha", "stockfish_path"}));
        COMPARE_JSON(settings["ai_mode"], "cloud");
        QCOMPARE(get_stockfish_override(), QStringLiteral("/opt/sf/stockfish"));
        // Non-ASCII is written as it is, with an indent of 2.
        QVERIFY(read_raw().contains("\"alpha\": \"名字\""));
        QVERIFY(read_raw().contains("\n  \"zeta\": {\n    \"nested\""));
    }

    void api_config_round_trip() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        // Each value except the mode is padded with spaces, and the checks below expect them
        // trimmed.
        QVERIFY(!save_api_config(QStringLiteral("  sk-abc  "),
                                 QStringLiteral(" https://llm.example/v1 "),
                                 QStringLiteral(" m-2 "), QStringLiteral("local"),
                                 QStringLiteral(" https://self.example ")));
        ApiConfig config = get_api_config();
        QCOMPARE(config.api_key, QStringLiteral("sk-abc"));
        QCOMPARE(config.base_url, QStringLiteral("https://llm.example/v1"));
        QCOMPARE(config.model, QStringLiteral("m-2"));
        QCOMPARE(config.mode, QStringLiteral("local"));
        QCOMPARE(config.server_url, QStringLiteral("https://self.example"));
        // Reads the store directly, to show that the key did not come back from the settings file.
        QCOMPARE(read_secret(SECRET_API_KEY), QStringLiteral("sk-abc"));

        // Without mode or server the stored ones stay; an unknown mode is stored as cloud.
        QVERIFY(!save_api_config(QString(), QStringLiteral("b"), QStringLiteral("m")));
        config = get_api_config();
        QCOMPARE(config.mode, QStringLiteral("local"));
        QCOMPARE(config.server_url, QStringLiteral("https://self.example"));
        QVERIFY(config.api_key.isEmpty());
        // "LOCAL" fails the exact match, so the stored "local" becomes "cloud".
        QVERIFY(!save_api_config(QString(), QString(), QString(), QStringLiteral("LOCAL")));
        COMPARE_JSON(file_json()["ai_mode"], "cloud");
    }

    void account_round_trip() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        QVERIFY(!save_account(QStringLiteral(" 王小明 "), QStringLiteral(" tok-1 ")));
        QCOMPARE(get_account(), (Account{QStringLiteral("王小明"), QStringLiteral("tok-1")}));
        // The name goes into the file, while the token goes only into the secret store.
        COMPARE_JSON(file_json()["account_username"], "王小明");

        // A token of blanks is empty after trimming, so the stored one is deleted.
        QVERIFY(!save_account(QStringLiteral("王小明"), QStringLiteral("   ")));
        QVERIFY(read_secret(SECRET_ACCOUNT_TOKEN).isEmpty());
        QVERIFY(get_account().token.isEmpty());

        QVERIFY(!save_account(QStringLiteral("u"), QStringLiteral("tok-2")));
        // Set so that the end of the test can show that clear_account leaves other settings alone.
        QVERIFY(!set_ai_mode(QStringLiteral("local")));
        QVERIFY(!clear_account());
        QCOMPARE(get_account(), Account{});
        QVERIFY(!file_json().contains("account_username"));
        QCOMPARE(get_ai_mode(), QStringLiteral("local"));
    }

    void legacy_plain_secrets_move_to_the_store() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        write_raw(
            quoted("{'model': 'm', 'api_key': ' sk-legacy ', 'server_url': 'https://s.example', "
                   "'account_token': 'tok-legacy', 'account_username': 'ann'}"));
        // Reading one secret is enough to move both: the token is in the store before anyone has
        // asked for the account.
        QCOMPARE(get_api_key(), QStringLiteral("sk-legacy"));
        QCOMPARE(read_secret(SECRET_ACCOUNT_TOKEN), QStringLiteral("tok-legacy"));
        // Only the two secret keys leave the file; the other settings and the account name remain.
        SettingsMap expected = SettingsMap::parse(
            quoted("{'model': 'm', 'server_url': 'https://s.example', 'account_username': 'ann'}"));
        COMPARE_JSON(file_json(), expected);
        QCOMPARE(get_account(), (Account{QStringLiteral("ann"), QStringLiteral("tok-legacy")}));
        // The whole directory is searched, since rewriting the file could leave the old text in a
        // temporary file.
        QVERIFY(!data_dir_contains("sk-legacy"));
        QVERIFY(!data_dir_contains("tok-legacy"));
    }

    void legacy_secret_is_replaced_by_a_write() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        // The old token is still in the file when the new one is saved, and the api_key is present
        // but empty.
        write_raw(quoted("{'account_token': 'tok-old', 'api_key': ''}"));
        QVERIFY(!save_account(QStringLiteral("bo"), QStringLiteral("tok-new")));
        // The new token has to win; moving the old one after the write would bring it back.
        QCOMPARE(get_account().token, QStringLiteral("tok-new"));
        QVERIFY(!file_json().contains("account_token"));
        // An empty plain value has nothing to move, but its key is removed from the file all the
        // same.
        QVERIFY(!file_json().contains("api_key"));
        QVERIFY(!data_dir_contains("tok-old"));
    }

    void secrets_never_reach_the_data_directory() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        const QByteArray key = "sk-never-on-disk-7f3a";
        const QByteArray token = "tok-never-on-disk-91c2";
        QVERIFY(!save_api_config(key, QStringLiteral("https://llm.example"), QStringLiteral("m"),
                                 QStringLiteral("local")));
        QVERIFY(!save_account(QStringLiteral("ann"), token));
        get_install_id();
        // Breaking the file sends the next save down the path that sets a copy aside, so that the
        // search below covers this copy too.
        write_raw("{broken");
        QVERIFY(!set_ai_mode(QStringLiteral("cloud")));
        QVERIFY(!save_api_config(key, QString(), QString()));
        QCOMPARE(get_api_config().api_key, QString(key));
        // The account name was lost with the broken file, but the token lives in the store and can
        // still be read.
        QCOMPARE(get_account().token, QString(token));
        QVERIFY(!data_dir_contains(key));
        QVERIFY(!data_dir_contains(token));
    }

    void secrets_are_read_from_many_threads() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        QVERIFY(!save_api_config(QStringLiteral("sk-threads"), QString(), QString()));
        // The list has its full size before the threads start, so each thread writes only its own
        // element and nothing is reallocated.
        QList<QString> seen(8);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 8; ++i) {
            // The index is captured by value because the loop variable changes while the threads
            // run.
            threads.emplace_back(QThread::create([&seen, i] { seen[i] = get_api_key(); }));
            threads.back()->start();
        }
        for (auto& thread : threads) {
            // Each thread must have ended before its result is read and before its QThread object
            // is destroyed.
            QVERIFY(thread->wait(30000));
        }
        for (const QString& value : seen) {
            QCOMPARE(value, QStringLiteral("sk-threads"));
        }
    }

    void unparsable_file_is_moved_aside_before_a_save() {
        test::TempHome home;
        // The file breaks off after the second key, so it holds a readable path that must not be
        // used.
        const QByteArray broken = "{\"stockfish_path\": \"/opt/sf\", \"install_id\": ";
        write_raw(broken);
        QVERIFY(get_stockfish_override().isEmpty());
        QVERIFY2(corrupt_copies().isEmpty(), "reading alone moves nothing");

        // The save cannot merge into a broken file, so it moves that file aside first and starts a
        // new one.
        QVERIFY(!set_ai_mode(QStringLiteral("local")));
        const QStringList copies = corrupt_copies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^settings\\.json\\.corrupt-\\d{8}-\\d{6}$"))
                    .match(copies.first())
                    .hasMatch());
        // The copy holds the original bytes, so the settings in it can still be recovered by hand.
        QCOMPARE(read_raw(QDir(data_dir()).filePath(copies.first())), broken);
        // The new file holds the saved mode and nothing taken over from the broken one.
        COMPARE_JSON(file_json(), SettingsMap::parse(quoted("{'ai_mode': 'local'}")));

        // A second broken file in the same second keeps the first copy.
        write_raw("[]");
        QVERIFY(!set_ai_mode(QStringLiteral("cloud")));
        QCOMPARE(corrupt_copies().size(), 2);
    }

    void settings_and_kept_aside_copies_are_the_owners_alone() {
        test::TempHome home;
        // The text ends before the model's value, so the key has to be found and blanked without a
        // successful parse.
        write_raw(quoted("{'api_key': 'sk-in-a-broken-file', 'model': "));
        // Starts with group and others able to read the file, so the two checks at the end fail if
        // those rights are carried over.
        QVERIFY(QFile::setPermissions(settings_file(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(!set_ai_mode(QStringLiteral("local")));
        const QStringList copies = corrupt_copies();
        QCOMPARE(copies.size(), 1);
        const QString copy = QDir(data_dir()).filePath(copies.first());
        // The key is blanked in the copy; everything else stays for repair by hand.
        QCOMPARE(read_raw(copy), quoted("{'api_key': '', 'model': "));
        QVERIFY(test::owner_only(copy));
        QVERIFY(test::owner_only(settings_file()));
    }

    void without_a_secret_service_secrets_stay_in_memory() {
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // The address points to a socket that does not exist, so the child cannot reach a secret
        // service even when the desktop has one running.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
        env.insert(QStringLiteral("TW_CHILD_WITHOUT_SECRET_SERVICE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The slot name as argument makes Qt Test run that slot alone, so the child does not start
        // further children.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("child_without_secret_service")});
        QVERIFY(child.waitForFinished(120000));
        // The child's own test output becomes the failure message, since its checks are not
        // visible in this process.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QVERIFY2(!read_raw(it.next()).contains("sk-memory-only"), qPrintable(it.filePath()));
        }
        // Shows that the child really wrote into this home, so the search above did not pass
        // merely for want of files.
        QVERIFY(read_raw(home.path() + "/.tarnwick/settings.json").contains("\"model\": \"m\""));
    }

    // Runs only as the child of the test above, in a session without a secret service.
    void child_without_secret_service() {
        // In a normal run this slot is called like the others, and the variable set by the parent
        // is what tells the two cases apart.
        if (qEnvironmentVariableIsEmpty("TW_CHILD_WITHOUT_SECRET_SERVICE")) {
            QSKIP("run by without_a_secret_service_secrets_stay_in_memory");
        }
        // A failing write confirms that the store is out of reach before the rest relies on it.
        QVERIFY(!write_secret(QStringLiteral("probe"), QStringLiteral("x")));
        // Each save says that its secret lasts only for this run; the file itself is fine.
        const auto only_this_run = [](const SecretSaveResult& result) {
            return result.secret_for_this_run_only && !result.error;
        };
        QVERIFY(only_this_run(
            save_api_config(QStringLiteral("sk-memory-only"), QString(), QStringLiteral("m"))));
        QCOMPARE(get_api_key(), QStringLiteral("sk-memory-only"));
        QVERIFY(only_this_run(save_account(QStringLiteral("a"), QStringLiteral("tok-memory"))));
        QCOMPARE(get_account().token, QStringLiteral("tok-memory"));
        // An empty token is also reported as lasting for this run only, because the deletion
        // cannot reach the store either.
        QVERIFY(only_this_run(save_account(QStringLiteral("a"), QString())));
        QVERIFY(get_account().token.isEmpty());
        QVERIFY(only_this_run(clear_account()));

        // A legacy plain value that cannot be moved stays in the file, still readable.
        write_raw(quoted("{'api_key': 'sk-legacy-kept'}"));
        QCOMPARE(get_api_key(), QStringLiteral("sk-legacy-kept"));
        QVERIFY(read_raw().contains("sk-legacy-kept"));
        // The last write leaves the model setting that the parent looks for after the child has
        // ended.
        write_raw(quoted("{'model': 'm'}"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
