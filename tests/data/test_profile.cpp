/*
 * Checks how the profile is created, loaded, changed and saved as JSON in the data directory. Each
 * test gets a temporary home and an empty base directory in which an older profile may be placed.
 * write_file puts raw JSON in place, load_profile turns it into a record with defaults for what is
 * absent or invalid, and stored reads the file directly to show what a save really wrote. Setters
 * change the record and save it in one step, and their result converts to false when there was no
 * error.
 */
#include "data/paths.h"
#include "data/profile.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace tarnwick;
using Json = nlohmann::ordered_json;

namespace {

// Fixtures read more easily with single quotes; moc cannot parse raw string literals.
QByteArray quoted(const char* text) {
    // Replaces each single quote, so a fixture cannot contain an apostrophe as text.
    return QByteArray(text).replace('\'', '"');
}

// QVERIFY returns from this helper alone, so the calling test goes on after a failed open,
// although the failure is recorded. The file is closed and flushed when the helper returns.
void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file reads as empty bytes, the same as an empty file, so tests that care about the
// difference ask QFile::exists.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes past load_profile, so that defaults filled in on loading cannot hide what the file lacks.
// ordered_json keeps the keys in file order, which the test of the written order depends on.
// Parsing throws if the file is missing or not valid JSON.
Json stored() {
    return Json::parse(read_file(profile_file()).toStdString());
}

} // namespace

class TestProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;
    // Stands in for the base directory, so that no test looks at the source tree.
    QString legacy_dir() const { return QDir(home_->path()).filePath("base"); }

private slots:
    void init() {
        // The home has to exist before legacy_dir is used, because that path is built from it.
        home_ = std::make_unique<test::TempHome>();
        QDir().mkpath(legacy_dir());
    }
    void cleanup() { home_.reset(); }

    void new_profile_is_written_in_order() {
        const Profile profile = create_profile(QStringLiteral("李雷"), QStringLiteral("en-US"));
        const Json json = stored();
        std::vector<std::string> keys;
        for (const auto& item : json.items()) {
            keys.push_back(item.key());
        }
        // The full list is compared, so an added, missing or moved key fails the test.
        QCOMPARE(keys, (std::vector<std::string>{"username", "language", "theme", "piece_set",
                                                 "board_theme", "sound_set", "hint_enabled",
                                                 "eval_depth", "analysis_depth", "created_at",
                                                 "total_games", "history", "latest_accuracy"}));
        QVERIFY(json["language"] == "en-US");
        QVERIFY(json["theme"] == "light");
        QVERIFY(json["piece_set"] == DEFAULT_PIECE_SET);
        QVERIFY(json["board_theme"] == "blue");
        QVERIFY(json["sound_set"] == "digital");
        QVERIFY(json["hint_enabled"] == true);
        QVERIFY(json["eval_depth"] == 14 && json["analysis_depth"] == 14);
        QVERIFY(json["total_games"] == 0 && json["history"].empty());
        // With no game played the key is written as null and not left out.
        QVERIFY(json["latest_accuracy"].is_null());
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(profile.created_at)
                    .hasMatch());
        // UTF-8 as it is, indent of 2.
        QVERIFY(read_file(profile_file()).startsWith("{\n  \"username\": \"李雷\",\n"));
        QCOMPARE(load_profile(legacy_dir())->username, QStringLiteral("李雷"));
    }

    void loading_normalises_data() {
        // The first column is the file content, the others are what loading must make of it. Keys
        // absent from a row take their defaults, such as 14 for both depths.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sound_set");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<int>("eval_depth");
        QTest::addColumn<int>("analysis_depth");
        QTest::newRow("sound off") << quoted("{'sound': false}") << "off" << true << 14 << 14;
        // The boolean sound is turned into a sound set: false becomes "off" and true becomes
        // "digital". eval_enabled is ignored.
        QTest::newRow("sound on") << quoted("{'sound': true, 'eval_enabled': false}") << "digital"
                                  << true << 14 << 14;
        // When both keys are present, sound_set decides, so sound being false does not switch it
        // off.
        QTest::newRow("set wins over sound")
            << quoted("{'sound': false, 'sound_set': 'digital'}") << "digital" << true << 14 << 14;
        QTest::newRow("unknown set")
            << quoted("{'sound_set': 'bells'}") << "digital" << true << 14 << 14;
        // 15 is not accepted for eval_depth and falls back to 14, while 18 is accepted for
        // analysis_depth.
        QTest::newRow("depth 15") << quoted("{'eval_depth': 15, 'analysis_depth': 18}") << "digital"
                                  << true << 14 << 18;
        // A number written as text is not converted. 20 as a number is no valid analysis_depth
        // either, so both fall back to 14.
        QTest::newRow("depth as text") << quoted("{'eval_depth': '20', 'analysis_depth': 20}")
                                       << "digital" << true << 14 << 14;
        // 22 is accepted for eval_depth, though the setter test below shows that analysis_depth
        // refuses it.
        QTest::newRow("hint off") << quoted("{'hint_enabled': false, 'eval_depth': 22}")
                                  << "digital" << false << 22 << 14;
    }
    void loading_normalises() {
        QFETCH(QByteArray, content);
        write_file(profile_file(), content);
        const auto profile = load_profile(legacy_dir());
        QVERIFY(profile);
        QTEST(profile->sound_set, "sound_set");
        QTEST(profile->hint_enabled, "hint");
        QTEST(profile->eval_depth, "eval_depth");
        QTEST(profile->analysis_depth, "analysis_depth");
        // No row sets the language, so this is the default of a loaded profile.
        QCOMPARE(profile->language, QStringLiteral("zh-CN"));
        QCOMPARE(profile->board_theme, QStringLiteral("blue"));
        QCOMPARE(read_file(profile_file()), content); // loading never writes back

        // The first save after loading drops the two old keys. Until then they stay in the file,
        // as the comparison above shows.
        QVERIFY(!save_profile(*profile));
        QVERIFY(!stored().contains("sound"));
        QVERIFY(!stored().contains("eval_enabled"));
    }

    void present_values_and_unknown_fields_are_kept() {
        // The theme is kept although it is an unknown name, unlike sound_set, where an unknown
        // name is replaced by the default.
        write_file(profile_file(),
                   quoted("{'theme': 'neon', 'extra': {'a': [1]}, 'username': 'x', "
                          "'history': [{'date': 'd', 'accuracy': 91.5, 'pgn': 'p'}], "
                          "'latest_accuracy': 91.5, 'total_games': 7}"));
        auto profile = load_profile(legacy_dir());
        QCOMPARE(profile->theme, QStringLiteral("neon"));
        QCOMPARE(profile->total_games, 7);
        // The entry in the file has three keys, and the fourth field of the record reads as empty.
        QCOMPARE(profile->history, (QList<HistoryEntry>{{"d", 91.5, "p", ""}}));
        // Changing one setting rewrites the whole file, so this save shows whether the unknown key
        // "extra" and the other values survive the round trip.
        QVERIFY(!set_hint_enabled(*profile, false));
        QVERIFY(stored()["extra"] == Json::parse(quoted("{'a': [1]}").toStdString()));
        QVERIFY(stored()["theme"] == "neon");
        QVERIFY(stored()["latest_accuracy"] == 91.5);
    }

    void odd_types_read_as_defaults() {
        // One wrong type must not spoil the rest of the profile. 1e30 does not fit an int and
        // reads as 0. Of the history, the bare 3 and the entry with accuracy as text are dropped,
        // while the third entry stays because its accuracy is a number, with its pgn of 1 read as
        // empty.
        write_file(profile_file(),
                   quoted("{'username': 5, 'language': null, 'hint_enabled': 'yes', "
                          "'total_games': 1e30, 'history': [3, {'accuracy': '80'}, "
                          "{'accuracy': 70, 'pgn': 1}], 'latest_accuracy': '80', "
                          "'sound': 'no'}"));
        const auto profile = load_profile(legacy_dir());
        QVERIFY(profile);
        QVERIFY(profile->username.isEmpty());
        QCOMPARE(profile->language, QStringLiteral("zh-CN"));
        QVERIFY(profile->hint_enabled);
        QCOMPARE(profile->total_games, 0);
        QCOMPARE(profile->history, (QList<HistoryEntry>{{"", 70.0, "", ""}}));
        QVERIFY(!profile->latest_accuracy);
        QCOMPARE(profile->sound_set, QStringLiteral("digital"));
    }

    void legacy_profile_moves_into_the_data_directory() {
        const QString legacy = QDir(legacy_dir()).filePath("profile.json");
        write_file(legacy, quoted("{'username': 'old', 'sound': false, 'eval_enabled': true}"));
        QVERIFY(!QFile::exists(profile_file()));
        const auto profile = load_profile(legacy_dir());
        QVERIFY(profile);
        QCOMPARE(profile->username, QStringLiteral("old"));
        QCOMPARE(profile->sound_set, QStringLiteral("off"));
        // The old file is gone after loading and the new one already has the converted form: sound
        // false was written as sound_set "off".
        QVERIFY(!QFile::exists(legacy));
        QVERIFY(stored()["sound_set"] == "off");
        QVERIFY(!stored().contains("sound"));

        // From now on the data directory's copy is the profile.
        write_file(legacy, quoted("{'username': 'stale'}"));
        // Once the data directory has a profile, one that turns up in the base directory is not
        // read.
        QCOMPARE(load_profile(legacy_dir())->username, QStringLiteral("old"));
    }

    void no_profile_anywhere_is_absent() {
        QVERIFY(!load_profile(legacy_dir()));
        write_file(QDir(legacy_dir()).filePath("profile.json"), "not json");
        // An old profile that does not parse counts as absent, and nothing is created in the data
        // directory for it.
        QVERIFY(!load_profile(legacy_dir()));
        QVERIFY(!QFile::exists(profile_file()));
    }

    void recording_games_caps_the_history() {
        Profile profile = create_profile("p", "zh-CN");
        // Game n has accuracy 50 + n and the PGN text n, so an entry shows which game it came
        // from. 21 games are one more than the history holds.
        for (int game = 1; game <= 21; ++game) {
            QVERIFY(!update_profile(profile, 50.0 + game, QString::number(game)));
        }
        // The total goes on counting past the cap, while the history has lost its oldest entry and
        // now starts with game 2.
        QCOMPARE(profile.total_games, 21);
        QCOMPARE(profile.history.size(), 20);
        QCOMPARE(profile.history.first().pgn, QStringLiteral("2"));
        QCOMPARE(profile.latest_accuracy, std::optional<double>(71.0));
        // The mean covers only the kept entries: 52 ... 71.
        QCOMPARE(*get_avg_accuracy(profile), 61.5);
        const auto reloaded = load_profile(legacy_dir());
        QCOMPARE(reloaded->history, profile.history);
        QCOMPARE(reloaded->total_games, 21);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(reloaded->history.last().date)
                    .hasMatch());

        // Clearing also resets the total and the latest accuracy, but the name and the creation
        // date stay.
        QVERIFY(!clear_history(profile));
        const auto cleared = load_profile(legacy_dir());
        QVERIFY(cleared->history.isEmpty());
        QCOMPARE(cleared->total_games, 0);
        QVERIFY(!cleared->latest_accuracy);
        QCOMPARE(cleared->username, QStringLiteral("p"));
        QCOMPARE(cleared->created_at, profile.created_at);
        // With no entries there is no mean, so the result is empty and not 0.
        QVERIFY(!get_avg_accuracy(*cleared));
    }

    void recorded_pgn_is_cut_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<QString>("kept");
        const QString exact(200, 'a');
        QTest::newRow("200 kept whole") << exact << exact;
        // The first 200 characters are kept and three dots follow, so the stored text is 203 long.
        QTest::newRow("201 cut") << exact + "b" << exact + "...";
        // Characters, not UTF-16 units: 200 knights (outside the BMP) stay whole.
        QString knights;
        // Each knight takes two UTF-16 units, so the string has a size of 400. A cut by
        // QString::size would shorten it.
        for (int i = 0; i < 200; ++i) {
            knights += QString::fromUcs4(U"\U0001FA04");
        }
        QTest::newRow("wide characters") << knights << knights;
    }
    void recorded_pgn_is_cut() {
        QFETCH(QString, pgn);
        Profile profile = create_profile("p", "zh-CN");
        QVERIFY(!update_profile(profile, 80.0, pgn));
        QTEST(load_profile(legacy_dir())->history.last().pgn, "kept");
    }

    void setters_store_valid_values() {
        Profile profile = create_profile("p", "zh-CN");
        QVERIFY(!set_sound_set(profile, "off"));
        QCOMPARE(load_profile(legacy_dir())->sound_set, QStringLiteral("off"));
        // An unknown set is no error: the call succeeds and the default "digital" is what loads
        // afterwards.
        QVERIFY(!set_sound_set(profile, "loud"));
        QCOMPARE(load_profile(legacy_dir())->sound_set, QStringLiteral("digital"));
        // The same depth is tried on both fields. It is valid for eval_depth, while analysis_depth
        // loads as 14.
        QVERIFY(!set_eval_depth(profile, 22));
        QVERIFY(!set_analysis_depth(profile, 22));
        auto loaded = load_profile(legacy_dir());
        QCOMPARE(loaded->eval_depth, 22);
        QCOMPARE(loaded->analysis_depth, 14);
        QVERIFY(!set_language(profile, "en-US"));
        QVERIFY(!set_theme(profile, "dark"));
        QVERIFY(!set_piece_set(profile, "merida"));
        QVERIFY(!set_board_theme(profile, "green"));
        loaded = load_profile(legacy_dir());
        QCOMPARE(loaded->language, QStringLiteral("en-US"));
        QCOMPARE(loaded->theme, QStringLiteral("dark"));
        QCOMPARE(loaded->piece_set, QStringLiteral("merida"));
        QCOMPARE(loaded->board_theme, QStringLiteral("green"));
    }

    void blank_username_changes_nothing() {
        Profile profile = create_profile("ann", "zh-CN");
        const QByteArray before = read_file(profile_file());
        profile.theme = "dark"; // unsaved: a save would reveal it
        // A name of spaces is ignored without an error. Both the record and the file keep the old
        // name, and the unsaved theme does not reach the file.
        QVERIFY(!set_username(profile, "   "));
        QCOMPARE(profile.username, QStringLiteral("ann"));
        QCOMPARE(read_file(profile_file()), before);
        // Surrounding spaces are trimmed, so "  bob " is stored as "bob".
        QVERIFY(!set_username(profile, "  bob "));
        QCOMPARE(load_profile(legacy_dir())->username, QStringLiteral("bob"));
    }

    void unreadable_profile_is_moved_aside() {
        // Valid JSON that breaks off in the middle, as a write that was cut short would leave it.
        const QByteArray broken = "{\"username\": \"ann\", \"history\": [";
        write_file(profile_file(), broken);
        // The group and others may read the broken file, so the owner_only check on the copy
        // proves that the permissions were tightened when it was moved.
        QVERIFY(QFile::setPermissions(profile_file(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(!load_profile(legacy_dir()));
        QVERIFY2(QDir(data_dir()).entryList({"profile.json.corrupt-*"}).isEmpty(),
                 "loading alone moves nothing");
        // Writing a new profile is what moves the broken file aside, so its bytes are kept and not
        // overwritten.
        create_profile("ann", "zh-CN");
        const QStringList copies = QDir(data_dir()).entryList({"profile.json.corrupt-*"});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(read_file(QDir(data_dir()).filePath(copies.first())), broken);
        QCOMPARE(load_profile(legacy_dir())->username, QStringLiteral("ann"));
        QVERIFY(test::owner_only(QDir(data_dir()).filePath(copies.first())));
        QVERIFY(test::owner_only(profile_file()));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
