/*
 * Feeds the game picker dialog and checks its status line, counts, selection and game_chosen
 * signal. Games arrive in batches through add_games while set_progress reports how far the reading
 * is, and set_finished switches the status line to the final count. Most tests use four invented
 * games whose values make each search and sort have one right answer; one test connects the real
 * index worker to the same three methods.
 */
#include "app/i18n.h"
#include "core/analysis/pgn_index_worker.h"
#include "gui/analysis/game_picker_dialog.h"
#include "gui/look/theme.h"
#include "support/paths.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using analysis::PgnIndexEntry;

namespace {

PgnIndexEntry entry(int number, const char* white, const char* black, const char* result,
                    const char* date, int moves, const char* event) {
    PgnIndexEntry e;
    e.number = number;
    e.white = QString::fromUtf8(white);
    e.black = QString::fromUtf8(black);
    e.result = result;
    e.date = date;
    e.moves = moves;
    e.event = QString::fromUtf8(event);
    return e;
}

// Game 1 has Morphy as White and game 4 below has him as Black, so a search for him must look at
// both players and finds two.
QList<PgnIndexEntry> first_games() {
    return {entry(1, "Paul Morphy", "Duke Karl / Count Isouard", "1-0", "1858.??.??", 17,
                  "Paris Opera"),
            entry(2, "Adolf Anderssen", "Lionel Kieseritzky", "1-0", "1851.06.21", 23,
                  "London casual")};
}

// Adds names outside ASCII, a drawn result, and in game 4 the highest move count, which the
// sorting test relies on.
QList<PgnIndexEntry> later_games() {
    return {entry(3, "王伟", "Zoë Müller", "1/2-1/2", "2026.03.14", 41, "城市公开赛"),
            entry(4, "Anna", "Paul Morphy", "0-1", "2025.11.02", 58, "Club championship")};
}

// Finds the status line by its object name and returns null if the dialog has no such label.
QLabel* status_of(GamePickerDialog& dialog) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->objectName() == "mutedLabel") {
            return label;
        }
    }
    return nullptr;
}

} // namespace

class TestGamePicker : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { apply_theme(*qApp, QStringLiteral("light")); }

    void fills_as_the_index_grows_and_searches() {
        GamePickerDialog dialog("en-US");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.set_progress(40);
        dialog.add_games(first_games());
        QCOMPARE(status_of(dialog)->text(), QString("Reading the file... 40% · 2 games so far"));
        // The first game is selected without any click, while the file is still being read.
        QCOMPARE(dialog.selected_number(), 1); // Enter opens the first game at once

        dialog.add_games(later_games());
        dialog.set_finished();
        QCOMPARE(dialog.game_count(), 4);
        QCOMPARE(status_of(dialog)->text(), QString("4 games"));

        QTest::keyClicks(dialog.search_box(), "morphy");
        QCOMPARE(dialog.shown_count(), 2);
        QCOMPARE(status_of(dialog)->text(), QString("2 of 4 games"));
        // The two words match different columns of game 3, the Black player and the result
        // "1/2-1/2", and ignore case. setText replaces "morphy" instead of adding to it.
        dialog.search_box()->setText(QString::fromUtf8("müller 1/2")); // typed through an IME
        QCOMPARE(dialog.shown_count(), 1);
        // The selection has to move to the one game left by the search.
        QCOMPARE(dialog.selected_number(), 3);
    }

    void choosing_reports_the_number() {
        GamePickerDialog dialog("en-US");
        QSignalSpy chosen(&dialog, &GamePickerDialog::game_chosen);
        dialog.add_games(first_games() + later_games());
        dialog.set_finished();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Sorting by moves, then a double click on the top row.
        dialog.table()->sortByColumn(5, Qt::DescendingOrder);
        // Taken after sorting, so row 0 is the top row on screen. By falling move count the order
        // is 58, 41, 23, 17, which puts game 4 first; reporting the row instead of the game's
        // number would fail.
        const QRect top = dialog.table()->visualRect(dialog.table()->model()->index(0, 1));
        QTest::mouseClick(dialog.table()->viewport(), Qt::LeftButton, {}, top.center());
        QTest::mouseDClick(dialog.table()->viewport(), Qt::LeftButton, {}, top.center());
        // One signal in all: the single click before the double click only selects.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 4); // 58 moves
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void nothing_to_choose_from_an_empty_search() {
        GamePickerDialog dialog("en-US");
        QSignalSpy chosen(&dialog, &GamePickerDialog::game_chosen);
        dialog.add_games(first_games());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.search_box(), "nobody at all");
        QCOMPARE(dialog.shown_count(), 0);
        // Return normally opens the selected game; with no game listed it must not report one.
        QTest::keyClick(dialog.search_box(), Qt::Key_Return);
        QVERIFY(chosen.isEmpty());
    }

    // The real file through the real worker: what the worker finds, the picker lists.
    void lists_a_real_file() {
        GamePickerDialog dialog("en-US");
        analysis::PgnIndexWorker worker(test::fixture("chess/real_games.pgn"), "en-US");
        // The three connections and the spy come before start(), so no batch or final signal can
        // be missed.
        connect(&worker, &analysis::PgnIndexWorker::games_found, &dialog,
                &GamePickerDialog::add_games);
        connect(&worker, &analysis::PgnIndexWorker::progress, &dialog,
                &GamePickerDialog::set_progress);
        // The count carried by done is dropped here and read from the spy below.
        connect(&worker, &analysis::PgnIndexWorker::done, &dialog,
                [&](int) { dialog.set_finished(); });
        QSignalSpy done(&worker, &analysis::PgnIndexWorker::done);
        worker.start();
        // Runs the event loop while the worker reads, for at most 20 seconds.
        QVERIFY(done.wait(20000));
        QCOMPARE(dialog.game_count(), done.at(0).at(0).toInt());
        // Without this, a file in which no game was found would pass the comparison above as 0
        // equals 0.
        QVERIFY(dialog.game_count() >= 2);
    }

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const char* theme : {"light", "dark"}) {
            for (const char* language : {"en-US", "zh-CN"}) {
                QTest::newRow(qPrintable(QString("%1 %2").arg(theme, language)))
                    << theme << language;
            }
        }
    }
    void screenshots() {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        apply_theme(*qApp, theme);
        GamePickerDialog dialog(language);
        dialog.add_games(first_games() + later_games());
        // set_finished has not been called yet, so the first picture shows the dialog while still
        // reading at 62%. The second shows it finished and with a search.
        dialog.set_progress(62);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QWidget* child : dialog.findChildren<QWidget*>()) {
            if ((qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                 qobject_cast<QTableView*>(child)) &&
                child->isVisibleTo(&dialog)) {
                // A failure here returns from the test itself, so no picture is saved for that
                // row.
                QVERIFY2(!child->accessibleName().isEmpty(), child->metaObject()->className());
            }
        }
        QTest::qWait(30);
        test::save_screenshot(&dialog, QString("game_picker_%1_%2").arg(theme, language));
        dialog.set_finished();
        QTest::keyClicks(dialog.search_box(), "morphy");
        QTest::qWait(30);
        test::save_screenshot(&dialog, QString("game_picker_search_%1_%2").arg(theme, language));
    }
};

QTEST_MAIN(TestGamePicker)
#include "test_game_picker.moc"
