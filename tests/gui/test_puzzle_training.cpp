// The player's own positions in the Puzzles module: engine-checked answers, the refuting
// reply, the story and its game, the schedule with an injected clock and the due queue.
#include "app/i18n.h"
#include "board_helpers.h"
#include "data/puzzles.h"
#include "data/puzzles_mine.h"
#include "data/puzzles_schedule.h"
#include "gui/look/theme.h"
#include "gui/puzzles/collection_list.h"
#include "gui/puzzles/puzzle_page.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

const QString EN = "en-US";
const QString ZH = "zh-CN";

// Qh8 mates; Qh7 mates a move later; Qb8+ gives the queen away. Alice played Qb8+.
const QString QUEEN_FEN = "k7/8/1K6/8/8/8/7Q/8 w - - 0 1";
// The FEN tag repeats QUEEN_FEN, so the position to train stands before the first move of the
// game, which is why its source has ply 1 and move number 1.
const QString QUEEN_GAME = "[White \"Alice\"]\n[Black \"Bob\"]\n[Date \"2026.12.14\"]\n"
                           "[SetUp \"1\"]\n[FEN \"k7/8/1K6/8/8/8/7Q/8 w - - 0 1\"]\n\n"
                           "1. Qb8+ Kxb8 1/2-1/2\n";
// Black to move: Qxd1+ takes the queen that attacks her; Alice played Kf8.
const QString TRADE_FEN = "6k1/5ppp/8/8/3q4/8/5PPP/3Q2K1 b - - 0 1";

// Builds a position with one source, the shape add_game_positions takes. The id is derived from
// the FEN, so tests find the schedule entry again with position_id(fen).
GamePosition own_position(const QString& fen, const QString& best, const QString& san,
                          const QString& uci, const QString& label, int move_number) {
    GamePosition p;
    p.record.id = position_id(fen);
    p.record.fen = fen;
    p.record.moves = {best};
    PositionSource s;
    s.ply = 1;
    s.move_number = move_number;
    // The side to move is read from the FEN field between spaces: TRADE_FEN holds " b " and gives
    // "black".
    s.side = fen.contains(" w ") ? "white" : "black";
    s.played_san = san;
    s.played_uci = uci;
    s.label = label;
    s.date = "2026-12-14";
    s.white = "Alice";
    s.black = "Bob";
    p.sources = {s};
    return p;
}

// Matches the whole text exactly and returns the first hit, or nullptr. Callers pass translated
// text, so the lookup works only while the page shows the language they translate with.
template <typename T> T* child(QWidget* root, const QString& text) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->text() == text) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

// Each test drives the real page by mouse clicks and then reads the result from the controller,
// the visible labels or the saved schedule. Time is a plain member that the tests move forward by
// hand, so intervals of days are checked without waiting.
class TestPuzzleTraining : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function, so every test starts with the same two
    // untrained positions. The temporary home has to exist before the positions are stored, and
    // they are stored before the page is built.
    void init() {
        home_ = std::make_unique<TempHome>();
        add_game_positions({"g-queen", QUEEN_GAME},
                           {own_position(QUEEN_FEN, "h2h8", "Qb8+", "h2b8", "Blunder", 1)});
        add_game_positions({"g-trade", "1. e4 *"},
                           {own_position(TRADE_FEN, "d4d1", "Kf8", "g8f8", "Mistake", 30)});
        now_ = QDateTime::fromString("2026-12-19 19:00:00", "yyyy-MM-dd HH:mm:ss");
        window_ = std::make_unique<QMainWindow>();
        page_ = new PuzzlePage(window_.get());
        // The window owns the page from here on; page_ only points to it and is stale once window_
        // is reset.
        window_->setCentralWidget(page_);
        // The lambda captures this and reads now_ at each call, so a test moves the clock by
        // assigning now_, without setting a new function.
        controller()->set_clock([this] { return now_; });
        controller()->set_answer_checks(true);
        page_->retranslate(EN);
        window_->resize(960, 660);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        // The window goes first, so that the page and its controller are gone before the home they
        // worked with. The theme is set on the application, which outlives the window, and so has
        // to be put back for the next test.
        window_.reset();
        home_.reset();
        apply_theme(*qApp, "light");
    }

    void my_games_come_first_in_both_languages() {
        QCOMPARE(controller()->rows().first().id, QString(MY_GAMES_COLLECTION_ID));
        QCOMPARE(controller()->rows().first().text, QString("From my games (2)"));
        page_->retranslate(ZH);
        QCOMPARE(controller()->rows().first().text, QString("来自我的对局 (2)"));
        // Positions never trained count as due at once, hence 2 before any answer.
        QCOMPARE(controller()->due_count(), 2);
        QVERIFY(train_due()->text().contains("2"));
    }

    // Another winning move is accepted after the engine's check; the story then tells where
    // the position came from and opens the game at the move.
    void an_alternative_win_is_accepted_and_the_story_follows() {
        choose(MY_GAMES_COLLECTION_ID);
        QCOMPARE(controller()->puzzle()->fen, QUEEN_FEN);
        QVERIFY(!story_card()->isVisible());
        play("h2h7");
        // This move differs from the stored h2h8, so the answer is open until the engine has
        // replied. Meanwhile the board takes no moves, and the test has to wait with a running
        // event loop.
        QVERIFY(controller()->checking());
        QVERIFY(!controller()->accepts_moves());
        QTRY_VERIFY_WITH_TIMEOUT(controller()->session()->solved(), 20000);
        QCOMPARE(status(), t("puzzle_status_solved", EN));
        // The puzzle ends with the accepted move: no reply is played, although Qh7 needs one more
        // move to mate.
        QCOMPARE(uci_texts(board()->moves()), QStringList{"h2h7"});

        QVERIFY(story_card()->isVisible());
        const QString story = story_text();
        QVERIFY2(story.contains("You played Qb8+?? here on 2026-12-14 (Blunder)."),
                 qPrintable(story));
        QVERIFY(story.contains("Alice – Bob, move 1"));
        // The spy has to be connected before the click, or the signal would be missed.
        QSignalSpy opened(controller(), &PuzzleController::open_game_requested);
        QTest::mouseClick(open_game(), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toString(), QUEEN_GAME);
        QCOMPARE(opened.first().at(1).toInt(), 1);

        // Solved at the first try: tomorrow, then in three days.
        const ReviewSchedule after = load_schedule(now_).entries.value(position_id(QUEEN_FEN));
        QCOMPARE(after.due, now_.date().addDays(1));
        QCOMPARE(controller()->due_count(), 1);
    }

    // A losing move is refused: the refuting reply stands on the board for a moment, then
    // the position comes back for the retry; the miss brings it back tomorrow.
    void a_losing_move_shows_its_refutation() {
        choose(MY_GAMES_COLLECTION_ID);
        play("h2b8");
        // Waiting for the reply in the status text marks the moment the refutation is shown. The
        // checks that follow must run at once, while both moves still stand on the board.
        QTRY_VERIFY_WITH_TIMEOUT(status().contains("Kxb8"), 20000);
        QCOMPARE(status(), t("puzzle_status_refuted", EN, {{"move", "Qb8+"}, {"reply", "Kxb8"}}));
        QCOMPARE(uci_texts(board()->moves()), (QStringList{"h2b8", "a8b8"}));
        QVERIFY(!controller()->accepts_moves());
        QVERIFY(story_card()->isVisible()); // missed: the story is told
        QTRY_VERIFY_WITH_TIMEOUT(controller()->accepts_moves(), 5000);
        // An empty move list means the board is back at the start position of the puzzle.
        QVERIFY(board()->moves().empty());

        const ReviewSchedule missed = load_schedule(now_).entries.value(position_id(QUEEN_FEN));
        QCOMPARE(missed.lapses, 1);
        QCOMPARE(missed.due, now_.date().addDays(1));

        // Solving it now does not count as a first try.
        play("h2h8");
        // No waiting here: h2h8 is the stored answer and is accepted at once.
        QVERIFY(controller()->session()->solved());
        // The one review is the miss; the later solve adds none.
        QCOMPARE(load_schedule(now_).entries.value(position_id(QUEEN_FEN)).reviews, 1);
        // The miss made it a favourite, as any missed puzzle.
        QVERIFY(favorite_keys().contains(position_id(QUEEN_FEN)));
    }

    // Train due serves every due position until none is left; the next day brings back
    // the ones whose day has come.
    void train_due_until_none_is_left() {
        QTest::mouseClick(train_due(), Qt::LeftButton);
        QVERIFY(controller()->due_training());
        QCOMPARE(controller()->puzzle()->fen, QUEEN_FEN);
        play("h2h8");
        QVERIFY(controller()->session()->solved());
        QTest::mouseClick(next(), Qt::LeftButton);
        QCOMPARE(controller()->puzzle()->fen, TRADE_FEN);
        play("d4d1");
        // The wait also ends when the board takes moves again, so a refused answer fails in the
        // next check instead of using up the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(controller()->session()->solved() || controller()->accepts_moves(),
                                 20000);
        QVERIFY(controller()->session()->solved());
        QCOMPARE(controller()->due_count(), 0);
        // With nothing left in the queue, the next button ends the training and shows the closing
        // message.
        QTest::mouseClick(next(), Qt::LeftButton);
        QCOMPARE(status(), t("puzzle_due_done", EN));
        QVERIFY(!controller()->due_training());

        const puzzles::Retention none = controller()->retention();
        QCOMPARE(none.positions, 2);
        // One success is not enough to count as learned; the second one, a day later, brings the
        // number to 2 below.
        QCOMPARE(none.learned, 0);

        now_ = now_.addDays(1);
        // Changing now_ notifies nobody, so the due count has to be refreshed by hand after each
        // move of the clock.
        controller()->refresh_due();
        QCOMPARE(controller()->due_count(), 2);
        QTest::mouseClick(train_due(), Qt::LeftButton);
        play("h2h8");
        QTest::mouseClick(next(), Qt::LeftButton);
        play("d4d1");
        QTRY_VERIFY(controller()->session()->solved());
        QCOMPARE(controller()->retention().learned, 2);
        QVERIFY(retention_label()->text().contains("learned 2"));

        // The second success was on 2026-12-20, so the next date is 2026-12-23: nothing is due on
        // the 22nd, both positions on the 23rd.
        now_ = now_.addDays(2); // due again in three days, not two
        controller()->refresh_due();
        QCOMPARE(controller()->due_count(), 0);
        now_ = now_.addDays(1);
        controller()->refresh_due();
        QCOMPARE(controller()->due_count(), 2);
    }

    // A favourite joins the queue only when asked for.
    void favorites_join_when_asked() {
        PuzzleRecord favorite;
        favorite.id = "fav1";
        favorite.fen = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
        favorite.moves = {"d1d8"};
        add_favorite(favorite);
        controller()->refresh_due();
        QCOMPARE(controller()->due_count(), 2);
        // A check box reacts only to clicks on its indicator and text. The widget may be wider
        // than both, so the click goes near the left edge and not to the centre.
        QTest::mouseClick(include_favorites(), Qt::LeftButton, {},
                          QPoint(8, include_favorites()->height() / 2));
        QCOMPARE(controller()->due_count(), 3);
    }

    void removing_a_game_removes_its_untrained_positions() {
        // The trade position has not been trained, so it leaves both the list and the due queue
        // together with its game.
        controller()->remove_game("g-trade");
        QCOMPARE(controller()->rows().first().text, QString("From my games (1)"));
        QCOMPARE(controller()->due_count(), 1);
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            for (const QString& language : {EN, ZH}) {
                // Set up anew for each of the four pairs of theme and language, since the answers
                // below change the schedule. The theme follows init() because cleanup() sets the
                // light one.
                cleanup();
                init();
                apply_theme(*qApp, theme);
                page_->set_theme(theme);
                page_->retranslate(language);
                choose(MY_GAMES_COLLECTION_ID);
                shoot("mistake-before", theme, language);
                play("h2b8");
                // Moves are accepted again once the refutation has been taken back; a click before
                // that would be lost.
                QTRY_VERIFY_WITH_TIMEOUT(controller()->accepts_moves(), 20000);
                play("h2h7");
                QTRY_VERIFY_WITH_TIMEOUT(controller()->session()->solved(), 20000);
                shoot("mistake-after", theme, language);
            }
        }
    }

private:
    PuzzleController* controller() const { return page_->controller(); }
    BoardWidget* board() const { return page_->board(); }
    CollectionList* list() const { return page_->collection_list(); }
    QString language() const { return controller()->language(); }
    // The button is found by its full text, count included, so it is found only if its label
    // agrees with due_count(). Otherwise the run aborts.
    QPushButton* train_due() const {
        for (QPushButton* b : page_->findChildren<QPushButton*>()) {
            if (b->text() ==
                t("puzzle_due_train", language(), {{"count", controller()->due_count()}})) {
                return b;
            }
        }
        qFatal("no Train due button");
        return nullptr;
    }
    QPushButton* next() const { return child<QPushButton>(page_, t("puzzle_next", language())); }
    QPushButton* open_game() const {
        return child<QPushButton>(page_, t("puzzle_open_game", language()));
    }
    QCheckBox* include_favorites() const {
        return child<QCheckBox>(page_, t("puzzle_due_include_favorites", language()));
    }
    QWidget* story_card() const { return page_->findChild<QWidget*>("panelCard"); }
    QString story_text() const { return story_card()->findChild<QLabel*>()->text(); }
    // Looked up by accessible name, because the visible text changes with the numbers.
    QLabel* retention_label() const {
        for (QLabel* label : page_->findChildren<QLabel*>()) {
            if (label->accessibleName() == t("puzzle_retention_name", language())) {
                return label;
            }
        }
        return nullptr;
    }
    // A hidden label gives an empty string, so old text in it cannot pass for a current message.
    QString status() const {
        const auto* label = page_->panel()->findChild<QLabel*>("puzzleStatus");
        return label->isVisible() ? label->text() : QString();
    }
    // Clicks the row as a user would. The event goes to the viewport, since that is where an item
    // view receives the mouse and what visualItemRect() is relative to.
    void choose(const QString& id) {
        QListWidgetItem* item = list()->item_of(id);
        QVERIFY(item);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualItemRect(item).center());
        QCOMPARE(list()->selected_id(), id);
    }
    // Plays a move as two clicks: "h2h7" becomes a click on h2 and one on h7. Characters after the
    // fourth are ignored, so a promotion piece would not be chosen.
    void play(const QString& uci) {
        const QByteArray from = uci.left(2).toLatin1();
        const QByteArray to = uci.mid(2, 2).toLatin1();
        click(*board(), from.constData());
        click(*board(), to.constData());
    }
    void shoot(const QString& state, const QString& theme, const QString& language) {
        // Lets the event loop run for a moment so that pending repaints are done before the
        // picture is taken.
        QTest::qWait(250);
        const QString path = save_screenshot(
            window_.get(), QString("puzzle-training-%1-%2-%3").arg(state, theme, language));
        QVERIFY(QFileInfo(path).size() > 0);
    }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<QMainWindow> window_;
    PuzzlePage* page_ = nullptr;
    QDateTime now_;
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestPuzzleTraining)
#include "test_puzzle_training.moc"
