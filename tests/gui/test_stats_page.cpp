/*
 * Drives a StatsPage from outside: a Profile goes in through refresh(), and the figures, the table
 * rows and the state of the delete button are read back from its widgets. Some profiles are built
 * in memory by with_history(); the tests on recording and on the twenty-game limit use
 * create_profile(), update_profile() and load_profile(), so they cover the stored data as well. A
 * click on the delete button only emits history_cleared; the handler connected here asks, clears
 * the profile and refreshes the page.
 */
#include "app/i18n.h"
#include "data/profile.h"
#include "gui/analysis/accuracy_text.h"
#include "gui/analysis/stats_page.h"
#include "gui/look/theme.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

const QString GAME = "1. e4 e5 2. Nf3 Nc6 *";

QPushButton* delete_button(const StatsPage& page) {
    // Takes the first push button found, so another one added to the page could be picked up
    // instead.
    return page.findChild<QPushButton*>();
}

QLabel* no_data(const StatsPage& page, const QString& language = "en-US") {
    // The object name is shared with the username line, so the text decides. `language` must be
    // the one the page shows, or nothing matches and the result is null.
    for (QLabel* label : page.findChildren<QLabel*>("mutedLabel")) {
        if (label->text() == t("stat_no_data", language)) {
            return label;
        }
    }
    return nullptr;
}

QStringList column(const QTableWidget& table, int column) {
    QStringList cells;
    for (int row = 0; row < table.rowCount(); ++row) {
        cells << table.item(row, column)->text();
    }
    return cells;
}

// Builds a profile in memory, oldest game first, so the last accuracy given is also the latest
// one. An empty list gives a named profile without games.
Profile with_history(const QList<double>& accuracies) {
    Profile profile;
    profile.username = "Ann";
    int second = 0;
    for (const double accuracy : accuracies) {
        // The seconds are padded to two digits, so the games get distinct dates in rising order:
        // 10:00:00, 10:00:01 and so on.
        profile.history.append(
            {QString("2024-05-01 10:00:%1").arg(second++, 2, 10, QChar('0')), accuracy, GAME});
        profile.latest_accuracy = accuracy;
        ++profile.total_games;
    }
    return profile;
}

struct ShownPage {
    StatsPage page;
    ShownPage() {
        // The expected strings are English, so the language is set here and not left to a default.
        page.retranslate("en-US");
        page.resize(460, 520);
        // isVisible() is false for a child whose window is not shown, so the checks on the no-data
        // label need a page on screen.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
};

// What the main window does on `history_cleared`: ask, and clear only on OK.
void confirm_and_clear(StatsPage& page, Profile& profile, QMessageBox::StandardButton answer) {
    QMessageBox box(QMessageBox::Warning, t("stat_clear_history_title", "en-US"),
                    t("stat_clear_history_text", "en-US"), QMessageBox::Ok | QMessageBox::Cancel,
                    &page);
    // Queued before exec(), which blocks in its own event loop; the click then happens inside that
    // loop. With the box as context, the timer is dropped if the box goes away first.
    QTimer::singleShot(0, &box, [&box, answer] { box.button(answer)->click(); });
    if (box.exec() == QMessageBox::Ok) {
        // clear_history() returns something that tests false on success. The page is refreshed
        // afterwards, since it does not follow the profile by itself.
        QVERIFY(!clear_history(profile));
        page.refresh(profile);
    }
}

} // namespace

class TestStatsPage : public QObject {
    Q_OBJECT
private slots:
    void figures_and_rows_data() {
        QTest::addColumn<QList<double>>("accuracies");
        QTest::addColumn<QString>("average");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QStringList>("performance"); // newest first
        QTest::newRow("three games")
            << QList<double>{90.0, 70.0, 55.5} << "71.8%"
            << "55.5%" << QStringList{"Steady (55.5%)", "Competent (70.0%)", "Optimal (90.0%)"};
        // 85.0 is still Optimal while 84.9 is already Precise. The mean is 219.8 / 3 = 73.27,
        // shown as 73.3%.
        QTest::newRow("edges of the words")
            << QList<double>{85.0, 84.9, 49.9} << "73.3%"
            << "49.9%" << QStringList{"Volatile (49.9%)", "Precise (84.9%)", "Optimal (85.0%)"};
        // On paper the mean is 70.05 here and 70.15 in the next row. Neither has an exact double,
        // so the rounding of true halves is tested separately with 0.25 and 0.75.
        QTest::newRow("a mean on the half goes to even")
            << QList<double>{70.0, 70.1} << "70.0%"
            << "70.1%" << QStringList{"Competent (70.1%)", "Competent (70.0%)"};
        QTest::newRow("and up when odd")
            << QList<double>{70.1, 70.2} << "70.2%"
            << "70.2%" << QStringList{"Competent (70.2%)", "Competent (70.1%)"};
    }
    void figures_and_rows() {
        QFETCH(QList<double>, accuracies);
        QFETCH(QString, average);
        QFETCH(QString, latest);
        QFETCH(QStringList, performance);
        ShownPage shown;
        const Profile profile = with_history(accuracies);
        shown.page.refresh(profile);
        QCOMPARE(shown.page.games_text(), QString::number(accuracies.size()));
        QCOMPARE(shown.page.average_text(), average);
        QCOMPARE(shown.page.latest_text(), latest);
        QCOMPARE(column(*shown.page.table(), 1), performance);
        // The history runs from oldest to newest and the table the other way round, so the first
        // row holds the last entry.
        QCOMPARE(column(*shown.page.table(), 0).first(), profile.history.last().date);
        QCOMPARE(shown.page.table()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        // With games present the label still exists and is only hidden, so no_data() finds it.
        QVERIFY(!no_data(shown.page)->isVisible());
        QVERIFY(delete_button(shown.page)->isEnabled());
    }

    void one_decimal_rounds_halves_to_even_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("already one decimal") << 87.5 << "87.5";
        QTest::newRow("whole") << 90.0 << "90.0";
        // 0.25 and 0.75 are exact in binary and so are real ties: 2.5 tenths go to the even 2, 7.5
        // tenths to the even 8.
        QTest::newRow("half to even, down") << 0.25 << "0.2";
        QTest::newRow("half to even, up") << 0.75 << "0.8";
        QTest::newRow("below the half") << 71.8333 << "71.8";
    }
    void one_decimal_rounds_halves_to_even() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(one_decimal(value), text);
    }

    void empty_states() {
        ShownPage shown;
        StatsPage& page = shown.page;
        // No profile at all.
        for (const QString& value : {page.games_text(), page.average_text(), page.latest_text()}) {
            QCOMPARE(value, QString("—"));
        }
        QVERIFY(no_data(page)->isVisible());
        QVERIFY(!delete_button(page)->isEnabled());

        page.refresh(with_history({80.0}));
        // The username line is the first label with this object name; the test relies on that
        // order.
        const QString name_line = page.findChildren<QLabel*>("mutedLabel").first()->text();
        QCOMPARE(name_line, QString("Username: Ann"));
        // Without a profile the rows and figures go, but the username line keeps its last text.
        page.refresh(std::nullopt);
        QCOMPARE(page.table()->rowCount(), 0);
        QCOMPARE(page.games_text(), QString("—"));
        QCOMPARE(page.findChildren<QLabel*>("mutedLabel").first()->text(), name_line);

        // A profile whose history was deleted keeps its counter.
        Profile cleared = with_history({});
        cleared.total_games = 0;
        page.refresh(cleared);
        // With a profile present the count is a real 0, while average and latest have no game to
        // work from and show the dash.
        QCOMPARE(page.games_text(), QString("0"));
        QCOMPARE(page.average_text(), QString("—"));
        QCOMPARE(page.latest_text(), QString("—"));
        QVERIFY(no_data(page)->isVisible());
        QVERIFY(!delete_button(page)->isEnabled());
    }

    void recorded_games_and_deleting_them() {
        // Declared before the profile is created, and so destroyed after everything below that
        // uses it.
        test::TempHome home;
        Profile profile = create_profile("Ann", "en-US");
        QVERIFY(!update_profile(profile, 78.4, GAME));
        ShownPage shown;
        StatsPage& page = shown.page;
        page.refresh(*load_profile());
        QCOMPARE(page.games_text(), QString("1"));
        QCOMPARE(page.average_text(), QString("78.4%"));
        QCOMPARE(page.latest_text(), QString("78.4%"));
        QCOMPARE(column(*page.table(), 1), QStringList{"Precise (78.4%)"});
        QCOMPARE(column(*page.table(), 0), QStringList{profile.history.first().date});

        bool asked = false;
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        // `answer` is captured by reference, so changing it later changes what the same handler
        // replies on the second click.
        connect(&page, &StatsPage::history_cleared, this, [&] {
            asked = true;
            confirm_and_clear(page, profile, answer);
        });
        // The signal is handled directly, so the dialog has been shown and answered by the time
        // mouseClick() returns.
        QTest::mouseClick(delete_button(page), Qt::LeftButton);
        QVERIFY(asked);
        // Cancel must leave both the stored profile and the page as they were.
        QCOMPARE(load_profile()->history.size(), 1);
        QCOMPARE(page.games_text(), QString("1"));
        QCOMPARE(page.table()->rowCount(), 1);

        answer = QMessageBox::Ok;
        QTest::mouseClick(delete_button(page), Qt::LeftButton);
        QCOMPARE(load_profile()->history.size(), 0);
        // Clearing resets the game counter along with the history.
        QCOMPARE(page.games_text(), QString("0"));
        QCOMPARE(page.average_text(), QString("—"));
        QCOMPARE(page.latest_text(), QString("—"));
        QCOMPARE(page.table()->rowCount(), 0);
        QVERIFY(no_data(page)->isVisible());
        QVERIFY(!delete_button(page)->isEnabled());
    }

    void only_the_last_twenty_games_are_listed() {
        test::TempHome home;
        Profile profile = create_profile("Ann", "en-US");
        // Accuracies run from 50.0 to 74.0. The counter keeps all 25 games, while the table shows
        // 20.
        for (int i = 0; i < 25; ++i) {
            QVERIFY(!update_profile(profile, 50.0 + i, GAME));
        }
        ShownPage shown;
        shown.page.refresh(*load_profile());
        QCOMPARE(shown.page.games_text(), QString("25"));
        QCOMPARE(shown.page.table()->rowCount(), 20);
        // The average covers the kept games only: 55.0 to 74.0.
        QCOMPARE(shown.page.average_text(), QString("64.5%"));
        QCOMPARE(shown.page.latest_text(), QString("74.0%"));
    }

    void retranslate_and_refresh() {
        ShownPage shown;
        StatsPage& page = shown.page;
        page.refresh(with_history({90.0}));
        page.retranslate("zh-CN");
        // Header, button and captions change with retranslate() itself; the performance words and
        // the username line are checked after another refresh().
        QCOMPARE(page.table()->horizontalHeaderItem(0)->text(), QString("日期"));
        QCOMPARE(delete_button(page)->text(), QString("删除历史记录"));
        QVERIFY(!page.findChildren<QLabel*>("statCaption").isEmpty());
        QCOMPARE(page.findChildren<QLabel*>("statCaption").first()->text(), QString("总对局数"));
        page.refresh(with_history({90.0}));
        QCOMPARE(page.table()->item(0, 1)->text(), QString("卓越 (90.0%)"));
        QCOMPARE(page.findChildren<QLabel*>("mutedLabel").first()->text(), QString("用户名：Ann"));
        QVERIFY(!page.table()->accessibleName().isEmpty());
        QCOMPARE(delete_button(page)->accessibleName(), delete_button(page)->text());
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* page = new StatsPage();
                page->retranslate(language);
                page->refresh(with_history({90.0, 70.0, 55.5, 81.3, 47.2}));
                test::SidePanelHost host(page, t("tab_stats", language), {440, 560});
                test::save_screenshot(&host, "statistics_" + theme + "_" + language);
                // The same page is refreshed while the host holds it, so the filled and empty
                // pictures share one layout.
                page->refresh(with_history({}));
                test::save_screenshot(&host, "statistics_empty_" + theme + "_" + language);
            }
        }
        // The theme belongs to the whole application, so it is put back for whatever runs next.
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestStatsPage)
#include "test_stats_page.moc"
