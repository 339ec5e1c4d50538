/*
 * Checks the analysis page on its own, with no controller or engine behind it. A test builds a
 * page, feeds it game text, a review, an accuracy or a busy state through its setters, clicks its
 * buttons, and reads the outcome from widgets, emitted signals and the cells of the move list.
 * Reviews come from a fixed table of engine records run through the real classifier, so the
 * expected marks and counts are computed with the same functions the program has. The finders look
 * widgets up by object name, text or parent, which makes those names and the English texts part of
 * what the tests rely on. The last slot writes screenshots in both themes and languages.
 */
#include "app/i18n.h"
#include "core/review/move_classification.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/move_list.h"
#include "gui/look/theme.h"
#include "support/games.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;
using namespace tarnwick::gui;

namespace {

// Eight plies, matched one to one by the records below. The text has no white space at either end,
// because a test compares it with the trimmed text the page emits.
const QString GAME =
    "[White \"Ann\"]\n[Black \"Bo\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 *";
// Six plies, a different length from GAME, so old marks put on the wrong list would show.
const QString OTHER_GAME = "1. d4 d5 2. c4 e6 3. Nc3 Nf6 *";

// A score with just its first value set; the second stays absent.
EvalPair cp(int value) {
    return {value, std::nullopt};
}

// Engine records for GAME as the analysis would leave them: two book moves, then searches.
QList<AnalysisResult> engine_records() {
    // The four lists run in parallel, one entry per ply of GAME; a ply added to one must be added
    // to the others, since the loop takes its length from this one.
    const QStringList moves{"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "c6d4", "f3e5", "d8g5"};
    // The two empty entries stand for the book plies, whose best move is not read.
    const QStringList best{"", "", "g1f3", "b8c6", "f1c4", "g8f6", "c4f7", "g8f6"};
    const QList<int> before{30, 30, 35, 35, 40, 40, 150, 150};
    // The last ply goes from 150 before to 600 after, the largest swing in the table; a test
    // expects a Blunder among the marks.
    const QList<int> after{30, 30, 35, 35, 40, 150, 150, 600};
    QList<AnalysisResult> records;
    for (int i = 0; i < moves.size(); ++i) {
        AnalysisResult r;
        r.move_uci = moves[i];
        // True for i = 0 and 1, that is 1. e4 e5.
        r.book = i < 2;
        r.legal_count = 20;
        r.move_score = 1.0;
        // Book records keep the default best move and scores, as no search ran for them.
        if (!r.book) {
            r.best_move = best[i];
            r.eval_before = cp(before[i]);
            r.eval_after = cp(after[i]);
        }
        records << r;
    }
    return records;
}

// The records and the parsed game must describe the same moves. Only the annotated half of the
// classifier's result is kept.
QList<AnnotatedResult> reviewed_game() {
    return classify(engine_records(), tarnwick::test::game_of(GAME)).first;
}

// Without a name the search gets a null QString, which matches children of any name; an empty but
// non-null one would match just the unnamed. The first match wins, and the result is null when
// there is none.
template <typename T> T* child(const QWidget& page, const char* name = nullptr) {
    const auto found = page.findChildren<T*>(name ? QString(name) : QString());
    return found.isEmpty() ? nullptr : found.first();
}

// The match is exact, so the text must be in the language the page shows at that moment. Null when
// no button has it.
QPushButton* button_with_text(const QWidget& page, const QString& text) {
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Accepts both object names because the same button is renamed from "primaryButton" to
// "dangerButton" while the page is busy. Tests can therefore keep the pointer across state
// changes.
QPushButton* primary(const AnalysisPage& page) {
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (button->objectName() == "primaryButton" || button->objectName() == "dangerButton") {
            return button;
        }
    }
    return nullptr;
}

// The label has no name of its own, so three things together pick it out: the muted style name,
// word wrap, and the page itself as parent. The last one excludes the wrapped label inside the
// summary card.
QLabel* status(const AnalysisPage& page) {
    for (QLabel* label : page.findChildren<QLabel*>("mutedLabel")) {
        if (label->wordWrap() && label->parentWidget() == &page) {
            return label;
        }
    }
    return nullptr;
}

// Starts from the summary card, so the status line, which shares the name and the word wrap,
// cannot be found here.
QLabel* counts(const AnalysisPage& page) {
    for (QLabel* label :
         page.findChild<QFrame*>("summaryCard")->findChildren<QLabel*>("mutedLabel")) {
        if (label->wordWrap()) {
            return label;
        }
    }
    return nullptr;
}

// The label of each ply as the move list holds it ("" for none).
QStringList marks(const AnalysisPage& page) {
    MoveListWidget* list = page.move_list();
    QStringList found;
    for (int ply = 1; ply <= list->plies(); ++ply) {
        // Plies count from 1, and each one up to plies() must have a cell, as the result is
        // dereferenced directly.
        const auto [row, column] = *list->cell_of_ply(ply);
        // The label is stored as an integer under Qt::UserRole; an invalid variant means the move
        // is unmarked and becomes an empty string, which keeps the list one entry per ply.
        const QVariant mark = list->table()->item(row, column)->data(Qt::UserRole);
        found << (mark.isValid() ? to_text(MoveLabel(mark.toInt())) : QString());
    }
    return found;
}

// Builds the same form as marks(), one text per ply with "" for none, so the two lists compare
// directly. No side means both players.
QStringList expected_marks(const QList<AnnotatedResult>& annotated,
                           std::optional<chess::Color> side) {
    QStringList found;
    for (const auto& label : labels_for(annotated, side)) {
        found << (label ? to_text(*label) : QString());
    }
    return found;
}

// A page that is really on screen: isVisible() is false for any child of a hidden window, so the
// visibility checks would mean nothing without show().
struct ShownPage {
    AnalysisPage page;
    explicit ShownPage(bool image_recognition = true) : page(nullptr, image_recognition) {
        // Sets English before any lookup, since button_with_text() searches by the shown text.
        page.retranslate("en-US");
        page.resize(420, 620);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
};

} // namespace

// Slots build their own pages and share no state, so they can run alone or in any order. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestAnalysisPage : public QObject {
    Q_OBJECT
private slots:
    void primary_button_follows_the_state() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        QSignalSpy analyze(&page, &AnalysisPage::analyze_requested);
        QSignalSpy stop(&page, &AnalysisPage::stop_requested);
        QPushButton* button = primary(page);
        QCOMPARE(button->text(), QString("Analyze"));
        QCOMPARE(button->objectName(), QString("primaryButton"));
        // Taken before the first state change; the later comparisons show that the button keeps
        // its width while its text changes.
        const int width = button->minimumWidth();

        // The added white space must be gone from the emitted text, which is compared with plain
        // GAME.
        page.set_pgn("  \n" + GAME + "\n\n");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(analyze.count(), 1);
        QCOMPARE(analyze.at(0).at(0).toString(), GAME);

        page.show_moves(GAME);
        page.set_busy(true);
        QCOMPARE(button->text(), QString("Stop"));
        QCOMPARE(button->objectName(), QString("dangerButton"));
        QVERIFY(child<QProgressBar>(page)->isVisible());
        QVERIFY(child<QPlainTextEdit>(page)->isReadOnly());
        for (const char* tool : {"Import...", "Image", "Clear"}) {
            QVERIFY(!button_with_text(page, tool)->isEnabled());
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(stop.count(), 1);
        // Still 1: the click made while busy went to stop_requested and not to analyze_requested
        // as well.
        QCOMPARE(analyze.count(), 1);
        QCOMPARE(button->minimumWidth(), width);

        // A value other than 0, so that the reset after the run can be seen.
        page.set_progress(40);
        // The review arrives while the page is still busy; its effect on the button, "Analyze
        // again", is checked once the busy state ends.
        page.set_review(reviewed_game());
        page.set_busy(false);
        QCOMPARE(button->text(), QString("Analyze again"));
        QCOMPARE(button->objectName(), QString("primaryButton"));
        QVERIFY(!child<QProgressBar>(page)->isVisible());
        QCOMPARE(child<QProgressBar>(page)->value(), 0);
        QVERIFY(!child<QPlainTextEdit>(page)->isReadOnly());
        for (const char* tool : {"Import...", "Image", "Clear"}) {
            QVERIFY(button_with_text(page, tool)->isEnabled());
        }
        QCOMPARE(button->minimumWidth(), width);
        // The fixed width has to hold the widest of the three texts. The probe copies the icon,
        // its size and the object name, so that its size hint is measured under the same
        // conditions as the real button's.
        for (const char* key : {"btn_analyze", "btn_reanalyze", "btn_stop"}) {
            QPushButton probe(t(key, "en-US"));
            probe.setIcon(button->icon());
            probe.setIconSize(button->iconSize());
            probe.setObjectName("primaryButton");
            QVERIFY(width >= probe.sizeHint().width());
        }
        // An empty review counts as no review, and the button returns to its first text.
        page.set_review({});
        QCOMPARE(button->text(), QString("Analyze"));
    }

    void blank_text_asks_for_a_game_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << "  \n\t  \n";
    }
    void blank_text_asks_for_a_game() {
        QFETCH(QString, text);
        ShownPage shown;
        QSignalSpy analyze(&shown.page, &AnalysisPage::analyze_requested);
        shown.page.set_pgn(text);
        QTest::mouseClick(primary(shown.page), Qt::LeftButton);
        QCOMPARE(analyze.count(), 0);
        QVERIFY(status(shown.page)->isVisible());
        QCOMPARE(status(shown.page)->text(), QString("Please enter a PGN game first."));
        // A new language clears the line.
        shown.page.retranslate("zh-CN");
        QVERIFY(!status(shown.page)->isVisible());
        // The line was cleared by the language change, so the Chinese text can only come from this
        // second click.
        QTest::mouseClick(primary(shown.page), Qt::LeftButton);
        QCOMPARE(status(shown.page)->text(), QString("请先输入 PGN 棋谱。"));
    }

    void image_button_needs_recognition_in_the_build() {
        for (const bool built_in : {false, true}) {
            ShownPage shown(built_in);
            QPushButton* image = button_with_text(shown.page, "Image");
            QSignalSpy requested(&shown.page, &AnalysisPage::image_requested);
            QCOMPARE(image->isVisible(), built_in);
            QCOMPARE(image->isEnabled(), built_in);
            // Leaving the busy state must restore the earlier state of the button, not simply
            // enable it: with built_in false it stays disabled after set_busy(false).
            shown.page.set_busy(true);
            QVERIFY(!image->isEnabled());
            shown.page.set_busy(false);
            QCOMPARE(image->isEnabled(), built_in);
            QTest::mouseClick(image, Qt::LeftButton);
            QCOMPARE(requested.count(), built_in ? 1 : 0);
        }
    }

    void review_marks_and_counts_follow_the_side() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        QVERIFY(page.show_moves(GAME));
        const QList<AnnotatedResult> annotated = reviewed_game();
        page.set_accuracy(81.3);
        page.set_review(annotated);
        QCOMPARE(marks(page), expected_marks(annotated, std::nullopt));
        QVERIFY(marks(page).contains("Blunder"));
        QCOMPARE(counts(page)->text(), format_summary(summary_for(annotated, std::nullopt)));
        QVERIFY(counts(page)->isVisible());

        QTest::mouseClick(button_with_text(page, "Black"), Qt::LeftButton);
        QCOMPARE(page.review_side(), std::optional(chess::BLACK));
        const QStringList black = marks(page);
        QCOMPARE(black, expected_marks(annotated, chess::BLACK));
        // Indexes 0, 2, 4 and 6 are plies 1, 3, 5 and 7, which are White's.
        for (int i = 0; i < black.size(); i += 2) {
            QCOMPARE(black[i], QString()); // White's moves carry no mark
        }
        QCOMPARE(counts(page)->text(), format_summary(summary_for(annotated, chess::BLACK)));

        // A new review of the same game keeps the side.
        page.show_moves(GAME);
        // The move list was filled again just before, so the marks have to be put back for the
        // side still chosen, not for both.
        page.set_review(annotated);
        QVERIFY(button_with_text(page, "Black")->isChecked());
        QCOMPARE(marks(page), expected_marks(annotated, chess::BLACK));
        QCOMPARE(counts(page)->text(), format_summary(summary_for(annotated, chess::BLACK)));
        QTest::mouseClick(button_with_text(page, "All"), Qt::LeftButton);
        QCOMPARE(marks(page), expected_marks(annotated, std::nullopt));
    }

    void marks_stay_with_the_reviewed_game() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        page.show_moves(GAME);
        page.set_accuracy(81.3);
        page.set_review(reviewed_game());
        // Another game arrives from a file or from Play: the summary stays, but the side
        // buttons must not put the old marks on the new moves.
        QVERIFY(page.show_moves(OTHER_GAME));
        QVERIFY(page.findChild<QFrame*>("summaryCard")->isVisible());
        for (const char* side : {"White", "Black", "All"}) {
            QTest::mouseClick(button_with_text(page, side), Qt::LeftButton);
            // Six empty marks, one for each ply of OTHER_GAME, whichever side is chosen.
            QCOMPARE(marks(page), QStringList(6, QString()));
        }
        // The loop ended on "All", so the counts cover both sides of the game that was reviewed,
        // not of the one now listed.
        QCOMPARE(counts(page)->text(), format_summary(summary_for(reviewed_game(), std::nullopt)));
        QCOMPARE(primary(page)->text(), QString("Analyze again"));
    }

    // Two rows sit at the edge of a range: 49.9 still reads Volatile, while 85.0 already reads
    // Optimal. The Chinese texts have full-width punctuation.
    void performance_line_data() {
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("just below steady") << 49.9 << "Performance: Volatile (49.9%)"
                                           << "本局表现：欠考虑（49.9%）";
        QTest::newRow("exactly optimal") << 85.0 << "Performance: Optimal (85.0%)"
                                         << "本局表现：卓越（85.0%）";
        QTest::newRow("precise") << 78.4 << "Performance: Precise (78.4%)"
                                 << "本局表现：精准（78.4%）";
    }
    void performance_line() {
        QFETCH(double, accuracy);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        ShownPage shown;
        QLabel* line = shown.page.findChild<QLabel*>("accuracyLabel");
        shown.page.set_accuracy(accuracy);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), english);
        // The accuracy is not set again, so the page has to keep the number and build the line
        // anew from it.
        shown.page.retranslate("zh-CN");
        QCOMPARE(line->text(), chinese);
    }

    void summary_card_shows_only_with_content() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        QFrame* card = page.findChild<QFrame*>("summaryCard");
        QVERIFY(!card->isVisible());
        // A summary that has an entry for each label, all of them zero. It must count as no
        // content although its map is not empty.
        ReviewSummary empty;
        for (const MoveLabel label : MOVE_LABELS) {
            empty.counts[label] = 0;
        }
        page.set_classification(empty);
        QVERIFY(!card->isVisible());
        page.set_accuracy(70.0);
        QVERIFY(card->isVisible());
        // The card is open for the accuracy alone; without moves to count the counts line stays
        // hidden.
        QVERIFY(!counts(page)->isVisible());
        page.set_accuracy(std::nullopt);
        QVERIFY(!card->isVisible());
        ReviewSummary some = empty;
        some.counts[MoveLabel::best] = 2;
        some.counts[MoveLabel::blunder] = 1;
        page.set_classification(some);
        QVERIFY(card->isVisible());
        // Labels with a count of zero are left out of the line.
        QCOMPARE(counts(page)->text(), QString("Best 2 · Blunder 1"));
    }

    void editor_and_move_list_take_turns() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        auto* stack = page.findChild<QStackedWidget*>();
        QSignalSpy shown_moves(&page, &AnalysisPage::moves_shown);
        QSignalSpy plies(&page, &AnalysisPage::ply_selected);
        // Index 0 of the stack is the editor and index 1 the move list.
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(page.show_moves(GAME));
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(shown_moves.count(), 1);
        QCOMPARE(shown_moves.at(0).at(0).toString(), GAME);

        QTableWidget* table = page.move_list()->table();
        // Row 1, column 2 is Black's second move, so the signal must carry ply 2 * 1 + 2 = 4. The
        // click point is in viewport coordinates, as visualRect() gives it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(1, 2)).center());
        QCOMPARE(plies.count(), 1);
        QCOMPARE(plies.at(0).at(0).toInt(), 4);
        page.set_current_ply(4);
        QVERIFY(page.move_list()->is_current_cell(1, 2));

        // Text set while the moves are shown goes to the editor behind them.
        page.set_pgn("edited");
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(page.pgn_text(), QString("edited"));

        // Text that is no game brings the editor back, empties the list and emits no moves_shown.
        QVERIFY(!page.show_moves("not a game"));
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(page.move_list()->plies(), 0);
        QCOMPARE(shown_moves.count(), 1);
    }

    void clear_empties_the_page_first() {
        ShownPage shown;
        AnalysisPage& page = shown.page;
        page.set_pgn(GAME);
        page.show_moves(GAME);
        page.set_accuracy(81.3);
        page.set_review(reviewed_game());
        bool emptied = false;
        // The slot runs inside the emit, so it sees the page exactly as a receiver of
        // clear_requested finds it: text, moves and counts must be gone by then.
        connect(&page, &AnalysisPage::clear_requested, this, [&] {
            emptied = page.pgn_text().isEmpty() && page.move_list()->plies() == 0 &&
                      page.findChild<QStackedWidget*>()->currentIndex() == 0 &&
                      !counts(page)->isVisible();
        });
        QTest::mouseClick(button_with_text(page, "Clear"), Qt::LeftButton);
        QVERIFY(emptied);
        QCOMPARE(primary(page)->text(), QString("Analyze"));
    }

    void every_control_is_named() {
        // Both languages are tried, as a name could be empty in just one of them.
        for (const QString language : {"en-US", "zh-CN"}) {
            ShownPage shown;
            shown.page.retranslate(language);
            for (QWidget* widget : shown.page.findChildren<QWidget*>()) {
                // The parts a table makes for itself are the table's business.
                if (qobject_cast<QAbstractItemView*>(widget->parentWidget())) {
                    continue;
                }
                const bool control = qobject_cast<QAbstractButton*>(widget) ||
                                     qobject_cast<QPlainTextEdit*>(widget) ||
                                     qobject_cast<QProgressBar*>(widget) ||
                                     qobject_cast<QTableWidget*>(widget);
                if (control) {
                    QVERIFY2(!widget->accessibleName().isEmpty(),
                             widget->metaObject()->className());
                }
            }
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            // The theme belongs to the application, so it is applied before the page is built and
            // put back to light at the end.
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* hosted = new AnalysisPage();
                AnalysisPage& page = *hosted;
                page.set_theme(theme);
                page.retranslate(language);
                test::SidePanelHost host(hosted, t("tab_analysis", language), {440, 680});
                const QString suffix = "_" + theme + "_" + language;
                test::save_screenshot(&host, "position_before_review" + suffix);
                page.set_pgn(GAME);
                page.show_moves(GAME);
                page.set_accuracy(81.3);
                page.set_review(reviewed_game());
                page.set_status(t("analysis_done", language));
                page.set_current_ply(6);
                test::save_screenshot(&host, "position_after_review" + suffix);
                // Busy is set on top of the finished review, so this picture shows a repeated
                // analysis with the old marks still there.
                page.set_busy(true);
                page.set_progress(60);
                page.set_status(t("status_analyzing", language, {{"percent", 60}}));
                test::save_screenshot(&host, "position_analyzing" + suffix);
            }
        }
        apply_theme(*qApp, "light");
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestAnalysisPage)
#include "test_analysis_page.moc"
