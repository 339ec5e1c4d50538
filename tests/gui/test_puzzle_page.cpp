/*
 * Exercises the puzzle page as a user would: each test sends mouse clicks and key strokes to a
 * shown window, then checks the board, the status text, the collection list and the stored data.
 * Before each test init() builds a fresh temporary home, window and page, and cleanup() takes them
 * down in reverse. Controls are looked up by their catalogue text in the page's current language,
 * so a lookup must match the language last set. Promotion pop-ups and question boxes block the
 * click that opens them, so their answers are armed beforehand through polling timers. Imports and
 * opponent replies arrive later through the event loop, and tests wait for them with the QTRY
 * macros.
 */
#include "app/i18n.h"
#include "board_helpers.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "glyph_helpers.h"
#include "gui/board/promotion_popup.h"
#include "gui/look/sound_recorder.h"
#include "gui/look/theme.h"
#include "gui/puzzles/collection_list.h"
#include "gui/puzzles/puzzle_page.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

const QString EN = "en-US";
const QString ZH = "zh-CN";

// The directory must already exist. A short write counts as a failure, and qFatal ends the whole
// run, so a caller can use the returned path without checking it. The file is closed when `file`
// goes out of scope, before anyone reads it.
QString write_file(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

// Each row holds the same position under its own id, "m0", "m1" and so on. Black's g8h8 is the
// lead-in move and d1d8 the answer. Large row counts keep an import busy long enough for a test to
// act while it runs.
QByteArray many_puzzles_csv(int rows) {
    QByteArray csv = "PuzzleId,FEN,Moves\n";
    for (int i = 0; i < rows; ++i) {
        csv += "m" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8\n";
    }
    return csv;
}

// Returns the first match by exact text, hidden widgets included. A missing control ends the run
// through qFatal, so callers use the result without a null check; the return after it just
// satisfies the compiler.
template <typename T> T* child(QWidget* root, const QString& text) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->text() == text) {
            return widget;
        }
    }
    qFatal("no control reads %s", qPrintable(text));
    return nullptr;
}

// Runs `act` once a widget that `find` returns is shown, from inside whatever event loop
// shows it (the promotion pop-up's or a message box's).
void when_shown(QObject* owner, std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
    // Arm this before the call that blocks, since nothing after that call runs until the widget
    // closes. The owner is both parent and connection context, so destroying it also ends the
    // polling.
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find, act] {
        QWidget* widget = find();
        if (widget && widget->isVisible()) {
            // The timer stops before `act` runs, because `act` may spin the event loop and a
            // second tick would run it twice. deleteLater() is needed as this code runs inside the
            // timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(widget);
        }
    });
    timer->start();
}

// Any other modal widget makes the cast give null, which keeps the polling going. That is also why
// the static_cast below is valid: `act` receives nothing but message boxes.
void when_question_opens(QObject* owner, std::function<void(QMessageBox*)> act) {
    when_shown(
        owner, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [act](QWidget* box) { act(static_cast<QMessageBox*>(box)); });
}

// A button of a question box by its catalogue key, in the language the test runs in.
QPushButton* box_button(QMessageBox* box, const char* key) {
    for (QAbstractButton* button : box->buttons()) {
        // The key is looked up in English, the language init() sets. screenshots() also runs in
        // Chinese and therefore compares the button texts itself.
        if (button->text() == t(key, EN)) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    qFatal("the question has no %s button", key);
    return nullptr;
}

// The pop-up is asked for again on every tick, so this can be armed while the board has none yet.
void when_popup_opens(BoardWidget* board, std::function<void(PromotionPopup*)> act) {
    when_shown(
        board, [board]() -> QWidget* { return board->promotion_popup(); },
        [act](QWidget* popup) { act(static_cast<PromotionPopup*>(popup)); });
}

// Whether the button's text and icon fit inside its padding.
bool text_fits(const QPushButton* button) {
    // The option is filled by hand because the style computes the content rectangle from it, with
    // the current theme's padding.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect inside =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    int needed = button->fontMetrics().horizontalAdvance(button->text());
    if (!button->icon().isNull()) {
        // An icon costs its own width plus 4 pixels: a 16 pixel icon beside a 60 pixel text needs
        // 80.
        needed += button->iconSize().width() + 4;
    }
    return needed <= inside.width();
}

} // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which surround every test
// and every data row, and the slots ending in _data, which supply the rows for the test of the
// same name.
class TestPuzzlePage : public QObject {
    Q_OBJECT
private slots:
    // The home comes first so that the page is built while it exists. The window owns the page,
    // and English is set here because most lookups and expected texts rely on it. Tests that loop
    // over languages or themes also call this directly to start over.
    void init() {
        home_ = std::make_unique<TempHome>();
        window_ = std::make_unique<QMainWindow>();
        page_ = new PuzzlePage(window_.get());
        window_->setCentralWidget(page_);
        page_->retranslate(EN);
        window_->resize(960, 660);
        window_->show();
        // Visibility checks and simulated clicks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The window, and the page with it, goes before the home it may still be using. Resetting a
    // window that a test already closed does nothing. The theme belongs to the application, which
    // outlives each test, so it is put back by hand.
    void cleanup() {
        window_.reset();
        home_.reset();
        apply_theme(*qApp, "light");
    }

    void solves_sample_puzzles_on_the_board() {
        SoundRecorder sounds;
        page_->set_sound_enabled(true);
        choose_collection(BUILTIN_COLLECTION_ID);
        const qint64 total = PuzzleCollection(builtin_collection()).count();
        // A four-move line and a ten-move line with an en-passant capture and an
        // under-promotion among the replies.
        int solved = 0;
        for (qint64 index : {3, 7}) {
            jump_to(index);
            const QStringList line = page_->controller()->puzzle()->moves;
            // The opponent's first move is already on the board when a puzzle opens, so move 0 of
            // the line is not the solver's.
            QCOMPARE(uci_texts(board()->moves()), line.mid(0, 1));
            // The solver's moves sit at odd positions. In a four-move line, i = 1 leaves two moves
            // on the board and the reply makes three; i = 3 leaves four, and no reply follows.
            for (qsizetype i = 1; i < line.size(); i += 2) {
                QTRY_VERIFY(page_->controller()->accepts_moves());
                // Clearing here makes the sound counts below relative to this turn: one for the
                // solver's move, two once the reply has been played.
                sounds.clear();
                QElapsedTimer clock;
                clock.start();
                play(line.at(i));
                QCOMPARE(uci_texts(board()->moves()), line.mid(0, i + 1));
                QCOMPARE(sounds.played().size(), 1);
                if (i + 1 < line.size()) {
                    QCOMPARE(status(), QString("Correct! Keep going."));
                    // No hint can be asked for while the reply is still pending.
                    QVERIFY(!hint_button()->isEnabled());
                    QTRY_COMPARE(board()->moves().size(), std::size_t(i + 2));
                    // Shows that the reply waited instead of following at once. The clock started
                    // before the clicks, and 20 ms of slack allows for a timer that fires a little
                    // early.
                    QVERIFY(clock.elapsed() >= PUZZLE_REPLY_DELAY_MS - 20);
                    QCOMPARE(uci_texts(board()->moves()), line.mid(0, i + 2));
                    QCOMPARE(sounds.played().size(), 2);
                }
            }
            ++solved;
            QCOMPARE(status(), QString("🎉 Puzzle solved!"));
            QCOMPARE(list()->info_lines().at(0),
                     QString("Lichess Sample · Solved %1/%2").arg(solved).arg(total));
            // The piece that made the last move can no longer be picked up, so the solved board is
            // locked. For a last move "a8b8" the square tested is b8.
            QVERIFY(!board()->can_pick(square(line.last().mid(2, 2).toLatin1().constData())));
        }
        // Reads the stored progress, not the page, to show that both solves were saved.
        QCOMPARE(solved_indices(BUILTIN_COLLECTION_ID), (QSet<qint64>{3, 7}));
    }

    void wrong_move_leaves_the_board_and_adds_a_favourite() {
        choose_collection(BUILTIN_COLLECTION_ID);
        // Taken before the mistake, so that moves and position can both be compared after it.
        const auto moves = board()->moves();
        const QString fen = board()->current_fen();
        QCOMPARE(list()->item_of(FAVORITES_COLLECTION_ID)->text(), QString("Favorites (0)"));
        QCOMPARE(favorite_button()->text(), QString("Favorite"));

        play("a7a6"); // the line wants d6h2
        QCOMPARE(status(), QString("That move is wrong. Try again."));
        QCOMPARE(board()->moves(), moves);
        QCOMPARE(board()->current_fen(), fen);
        // A leftover selection would turn the first click of the next attempt into the second half
        // of a move.
        QVERIFY(!board()->selected_square());
        QCOMPARE(list()->item_of(FAVORITES_COLLECTION_ID)->text(), QString("Favorites (1)"));
        QCOMPARE(favorite_button()->text(), QString("Unfavorite"));

        play("d6h2");
        QCOMPARE(status(), QString("🎉 Puzzle solved!"));
        // Solving the puzzle afterwards neither removes the favourite nor adds it a second time.
        QCOMPARE(list()->item_of(FAVORITES_COLLECTION_ID)->text(), QString("Favorites (1)"));
    }

    void the_solved_message_draws_every_character() {
        for (const QString& language : {EN, ZH}) {
            // Each language starts from a fresh home and page, so the same first puzzle is
            // unsolved again and d6h2 is once more its answer. Pointers taken from the earlier
            // page are invalid after this.
            cleanup();
            init();
            page_->retranslate(language);
            choose_collection(BUILTIN_COLLECTION_ID);
            play("d6h2");
            auto* label = page_->panel()->findChild<QLabel*>("puzzleStatus");
            QCOMPARE(label->text(), t("puzzle_status_solved", language));
            // Makes sure the emoji is in the text at all; without it the glyph check below could
            // pass while testing nothing unusual. It lies outside the 16-bit range, hence the
            // conversion to UCS-4.
            QVERIFY(label->text().toUcs4().contains(U'\U0001F389'));
            const QStringList missing = missing_glyphs(label->text(), label->font());
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
            QVERIFY(QFileInfo(save_screenshot(label, "puzzle-solved-label-" + language)).size() >
                    0);
        }
    }

    void next_during_the_reply_drops_it() {
        choose_collection(BUILTIN_COLLECTION_ID);
        jump_to(3);
        play("g2a8");
        // The lead-in move and g2a8 are on the board and the reply is still pending, which is the
        // moment the next click has to hit.
        QCOMPARE(board()->moves().size(), std::size_t(2));
        QTest::mouseClick(child<QPushButton>(page_, "Next"), Qt::LeftButton);
        QCOMPARE(page_->controller()->index(), qint64(4));
        const auto shown = board()->moves();
        // Twice the delay, so a reply that had survived the change of puzzle would have landed on
        // the new board by now.
        QTest::qWait(PUZZLE_REPLY_DELAY_MS * 2);
        QCOMPARE(board()->moves(), shown);
        QCOMPARE(jump_edit()->text(), QString("5"));
        QCOMPARE(status(), QString());
    }

    // The box counts from 1 and the collection holds 1499 puzzles. Numbers outside that range move
    // to the nearest end: 0 becomes 1 and 100000 becomes 1499. Letters leave the current puzzle in
    // place, shown as 4 because the test first jumps to index 3.
    void jump_box_keeps_within_the_collection_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a number") << "12"
                                  << "12";
        QTest::newRow("zero") << "0"
                              << "1";
        QTest::newRow("past the end") << "100000"
                                      << "1499";
        QTest::newRow("letters") << "abc"
                                 << "4";
    }

    void jump_box_keeps_within_the_collection() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        choose_collection(BUILTIN_COLLECTION_ID);
        jump_to(3);
        // The box still shows 4, and the typed text would otherwise be added to it.
        jump_edit()->clear();
        QTest::keyClicks(jump_edit(), typed);
        QTest::keyClick(jump_edit(), Qt::Key_Return);
        QCOMPARE(jump_edit()->text(), shown);
        QCOMPARE(page_->controller()->index() + 1, shown.toLongLong());
        QCOMPARE(page_->panel()->findChild<QLabel*>("mutedLabel")->text(), QString("/1499"));
    }

    // The cell is a position in the pop-up: 0 is the queen, 1 the rook. A dismissed pop-up plays
    // no move, so the praise for the previous correct move stays on show.
    void promotion_asks_for_the_piece_data() {
        QTest::addColumn<int>("cell"); // -1: Escape
        QTest::addColumn<QString>("status");
        QTest::newRow("queen solves") << 0 << "🎉 Puzzle solved!";
        QTest::newRow("rook is wrong") << 1 << "That move is wrong. Try again.";
        QTest::newRow("dismissed") << -1 << "Correct! Keep going.";
    }

    void promotion_asks_for_the_piece() {
        QFETCH(int, cell);
        QFETCH(QString, status);
        choose_collection(BUILTIN_COLLECTION_ID);
        // The solver plays f5f6, f6f7 and f7f8q; the other three moves are the opponent's. The
        // third solver move is the promotion.
        jump_to(111); // b5b4 f5f6 b4b3 f6f7 a3a2 f7f8q
        play("f5f6");
        QTRY_VERIFY(page_->controller()->accepts_moves());
        play("f6f7");
        QTRY_VERIFY(page_->controller()->accepts_moves());
        const auto before = board()->moves();
        // Armed before the move, because the second click of f7f8 does not return until the pop-up
        // has been answered.
        when_popup_opens(board(), [cell](PromotionPopup* popup) {
            if (cell < 0) {
                QTest::keyClick(popup, Qt::Key_Escape);
            } else {
                QTest::mouseClick(popup->cell(cell), Qt::LeftButton);
            }
        });
        play("f7f8");
        // The data column's local variable hides the method, hence `this->`.
        QCOMPARE(this->status(), status);
        // A wrong piece and a dismissal both leave the board as it was and let the solver try
        // again.
        if (cell != 0) {
            QCOMPARE(board()->moves(), before);
            QVERIFY(page_->controller()->accepts_moves());
        } else {
            QCOMPARE(uci_texts(board()->moves()).last(), QString("f7f8q"));
        }
    }

    void an_import_that_ends_during_the_promotion_changes_only_the_list() {
        QTemporaryDir sources;
        const QString big = write_file(sources.path(), "big.csv", many_puzzles_csv(150000));
        choose_collection(BUILTIN_COLLECTION_ID);
        jump_to(111);
        play("f5f6");
        QTRY_VERIFY(page_->controller()->accepts_moves());
        play("f6f7");
        QTRY_VERIFY(page_->controller()->accepts_moves());
        // Started only now, with the promotion one move away, so the import is still running when
        // the pop-up opens.
        import_file(big);
        bool running_when_asked = false;
        when_popup_opens(board(), [this, &running_when_asked](PromotionPopup* shown) {
            running_when_asked = page_->controller()->import_running();
            // The board may close and release the pop-up when the import replaces the puzzle.
            QPointer<PromotionPopup> popup(shown);
            // Waits for a condition, not for a new widget: the finder gives null while the import
            // runs, then the board, which is visible already. The queen is thus chosen after the
            // import has ended, if the pop-up is still there.
            when_shown(
                page_,
                [this]() -> QWidget* {
                    return page_->controller()->import_running() ? nullptr : board();
                },
                [popup](QWidget*) {
                    if (popup && popup->isVisible()) {
                        QTest::mouseClick(popup->cell(0), Qt::LeftButton);
                    }
                });
        });
        play("f7f8");
        // Without this overlap the test would pass without having tried the case it is for.
        QVERIFY(running_when_asked);
        QTRY_VERIFY(!page_->controller()->import_running());
        QCOMPARE(status(), QString("Imported 150000 puzzles."));
        QCOMPARE(page_->controller()->display_name(list()->selected_id()), QString("big"));
        // The page has moved on to the first imported puzzle, with just its lead-in move played.
        // The late queen answer must not count for either puzzle, so nothing is solved and no
        // favourite is added.
        QCOMPARE(page_->controller()->puzzle()->id, QString("m0"));
        QCOMPARE(uci_texts(board()->moves()), QStringList{"g8h8"});
        QVERIFY(solved_indices(BUILTIN_COLLECTION_ID).isEmpty());
        QVERIFY(load_favorites().isEmpty());
    }

    // One row for each kind of outcome: a single puzzle, several puzzles with the plural message,
    // and a file type that is refused. For PGN the expected id is the Event tag of the first game.
    void imports_through_the_page_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("first_id"); // empty when nothing was imported
        QTest::newRow("csv") << "club.csv"
                             << QByteArray("PuzzleId,FEN,Moves,Rating,Themes\n"
                                           "c1,6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8,"
                                           "1500,mate\n")
                             << "Imported 1 puzzle."
                             << "c1";
        QTest::newRow("pgn") << "mates.pgn"
                             << QByteArray("[Event \"m1\"]\n[FEN \"6k1/5ppp/8/8/8/8/8/R5K1 w - - "
                                           "0 1\"]\n\n1. Ra8# *\n\n[Event \"m2\"]\n[FEN "
                                           "\"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\"]\n\n1. Ra8# *\n")
                             << "Imported 2 puzzles."
                             << "m1";
        QTest::newRow("unsupported")
            << "notes.docx" << QByteArray("x")
            << "Unsupported file format. Please choose a CSV or PGN collection." << QString();
    }

    void imports_through_the_page() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, status);
        QFETCH(QString, first_id);
        QTemporaryDir sources;
        // import_file() replaces the file dialog with a function that emits this signal, so the
        // spy records the title and filter the page asked with.
        QSignalSpy titles(this, &TestPuzzlePage::dialog_asked);
        import_file(write_file(sources.path(), name, content));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.at(0).at(0).toString(), QString("Choose a puzzle file"));
        QCOMPARE(titles.at(0).at(1).toString(),
                 QString("Puzzle files (*.csv *.pgn *.txt);;All files (*.*)"));
        // The import button is disabled while an import runs, so its return marks the end, whether
        // by success or refusal.
        QTRY_VERIFY(import_button()->isEnabled());
        QCOMPARE(this->status(), status);
        // After a refusal the list still has its two starting entries and nothing selected.
        if (first_id.isEmpty()) {
            QCOMPARE(list()->count(), 2);
            QCOMPARE(list()->selected_id(), QString());
            return;
        }
        // The list also holds the information lines, which count as rows next to the three
        // collections.
        QCOMPARE(list()->count(), 3 + list()->info_lines().size());
        // The count is the second word of the status: "Imported 1 puzzle." and club.csv give "club
        // (1)".
        QCOMPARE(list()->currentItem()->text(),
                 QFileInfo(name).completeBaseName() + QString(" (%1)").arg(status.split(' ')[1]));
        QCOMPARE(page_->controller()->puzzle()->id, first_id);
        QVERIFY(board()->is_interactive());
    }

    void a_cancelled_dialog_imports_nothing() {
        // An empty path is what a cancelled file dialog returns.
        page_->set_file_chooser([](QWidget*, const QString&, const QString&) { return QString(); });
        QTest::mouseClick(import_button(), Qt::LeftButton);
        QVERIFY(!page_->controller()->import_running());
        QCOMPARE(status(), QString());
    }

    void closing_during_a_large_import_leaves_no_file() {
        QTemporaryDir sources;
        // The window closes as soon as the first progress shows, well before the end.
        bool closed = false;
        connect(page_->controller(), &PuzzleController::view_changed, this, [&] {
            // The flag keeps shutdown() from being called again if the view changes once more
            // during or after it.
            if (!closed && status().startsWith("Importing... ")) {
                closed = true;
                page_->shutdown();
            }
        });
        import_file(write_file(sources.path(), "huge.csv", many_puzzles_csv(300000)));
        QTRY_VERIFY(closed);
        QVERIFY(import_button()->isEnabled());
        // Destroying the window comes before the checks. They read the folder at once, without
        // waiting, so the import must have cleared up by the time this returns.
        window_.reset();
        QVERIFY(load_index().isEmpty());
        QCOMPARE(QDir(puzzle_dir()).entryList(QDir::Files), QStringList());
    }

    void delete_asks_first_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void delete_asks_first() {
        QFETCH(bool, yes);
        QTemporaryDir sources;
        import_file(write_file(sources.path(), "club.csv", many_puzzles_csv(3)));
        QTRY_VERIFY(import_button()->isEnabled());
        const QString id = list()->selected_id();
        QString text;
        bool no_is_default = false;
        when_question_opens(this, [&](QMessageBox* box) {
            text = box->text();
            // With No as the default, a stray Return key keeps the collection.
            no_is_default = box->defaultButton() == box_button(box, "btn_answer_no");
            QTest::mouseClick(box_button(box, yes ? "btn_answer_yes" : "btn_answer_no"),
                              Qt::LeftButton);
        });
        // Returns after the question has been answered, which is why the handler may hold
        // references to local variables.
        QTest::mouseClick(delete_button(), Qt::LeftButton);
        QCOMPARE(text, QString("Delete the collection \"club\"?"));
        QVERIFY(no_is_default);
        // Each check works for both rows: `yes` expects the entry gone, the index empty and
        // nothing selected; `no` expects all three unchanged.
        QCOMPARE(list()->item_of(id) == nullptr, yes);
        QCOMPARE(load_index().isEmpty(), yes);
        QCOMPARE(list()->selected_id(), yes ? QString() : id);
    }

    // The second import ends while the question about "old" is open, and a finished import selects
    // its own collection. Yes must still delete "old", not whatever is selected by then.
    void the_question_keeps_the_collection_it_asked_about() {
        QTemporaryDir sources;
        import_file(write_file(sources.path(), "old.csv", many_puzzles_csv(3)));
        QTRY_VERIFY(import_button()->isEnabled());
        const QString old_id = list()->selected_id();
        import_file(write_file(sources.path(), "new.csv", many_puzzles_csv(150000)));
        bool running_when_asked = false;
        when_question_opens(this, [this, &running_when_asked](QMessageBox* box) {
            running_when_asked = page_->controller()->import_running();
            // The box itself is the widget handed back once the import is over, so Yes is clicked
            // after the list has changed. With the box as owner, the polling cannot outlive it.
            when_shown(
                box,
                [this, box]() -> QWidget* {
                    return page_->controller()->import_running() ? nullptr : box;
                },
                [box](QWidget*) {
                    QTest::mouseClick(box_button(box, "btn_answer_yes"), Qt::LeftButton);
                });
        });
        QTest::mouseClick(delete_button(), Qt::LeftButton);
        QVERIFY(running_when_asked);
        QVERIFY(!list()->item_of(old_id));
        // Exactly the new collection is left, both in the stored index and in the list.
        QCOMPARE(load_index().size(), 1);
        QVERIFY(list()->item_of(load_index().at(0).id));
        QCOMPARE(load_index().at(0).name, QString("new"));
    }

    void hiding_the_builtin_collection() {
        choose_collection(BUILTIN_COLLECTION_ID);
        QString asked;
        when_question_opens(this, [&asked](QMessageBox* box) {
            asked = box->text();
            QTest::mouseClick(box_button(box, "btn_answer_yes"), Qt::LeftButton);
        });
        QTest::mouseClick(delete_button(), Qt::LeftButton);
        // It cannot be brought back, and the question says so.
        QCOMPARE(asked, t("puzzle_delete_builtin_text", EN, {{"name", "Lichess Sample"}}));
        // The favourites entry is what remains. With no collection to act on, Delete is disabled
        // and the jump box is hidden.
        QCOMPARE(list()->count(), 1);
        QCOMPARE(status(), t("puzzle_empty", EN));
        QVERIFY(!delete_button()->isEnabled());
        QVERIFY(!jump_edit()->isVisible());
        // For good: a new page does not list it either.
        PuzzlePage again;
        // The second page shares the temporary home, so it shows what was stored and not what the
        // first page remembers.
        QCOMPARE(again.collection_list()->count(), 1);
    }

    void every_control_is_named_and_follows_the_language() {
        choose_collection(BUILTIN_COLLECTION_ID);
        // The page starts in English, so this order covers a switch away and the switch back, each
        // with a change of theme.
        for (const QString& language : {ZH, EN}) {
            page_->retranslate(language);
            const QString theme = language == ZH ? "dark" : "light";
            apply_theme(*qApp, theme);
            page_->set_theme(theme);
            // Lets the new texts and fonts reach the layout before widths are measured.
            QTest::qWait(20);
            save_screenshot(window_.get(), QString("puzzle-switched-%1-%2").arg(theme, language));
            // Texts that change length with the language or the theme's font still fit.
            for (QPushButton* pushed : page_->findChildren<QPushButton*>()) {
                // Hidden buttons may not have been given their final size, so their widths say
                // nothing.
                if (pushed->isVisible()) {
                    QVERIFY2(text_fits(pushed), qPrintable(pushed->text()));
                }
            }
            QCOMPARE(import_button()->text(), t("puzzle_import", language));
            QCOMPARE(list()->item_of(BUILTIN_COLLECTION_ID)->text(),
                     t("puzzle_builtin_name", language) + " (1499)");
            QCOMPARE(jump_edit()->accessibleName(), t("puzzle_jump_tip", language));
            // Screen readers announce the accessible name, so every button, text box and list
            // needs one, in both languages.
            for (QWidget* control : page_->findChildren<QWidget*>()) {
                const bool named_kind = qobject_cast<QAbstractButton*>(control) ||
                                        qobject_cast<QLineEdit*>(control) ||
                                        qobject_cast<QListWidget*>(control);
                if (named_kind) {
                    QVERIFY2(!control->accessibleName().isEmpty(),
                             qPrintable(control->metaObject()->className()));
                }
            }
        }
    }

    // A long import shows how far it got, with a Cancel that leaves nothing behind.
    void import_progress_and_cancel() {
        QTemporaryDir sources;
        // Written once, in a folder apart from the temporary home, so it survives the cleanup()
        // calls in the loops.
        const QString big = write_file(sources.path(), "big.csv", many_puzzles_csv(600000));
        for (const QString theme : {"light", "dark"}) {
            for (const QString& language : {EN, ZH}) {
                cleanup();
                init();
                apply_theme(*qApp, theme);
                page_->set_theme(theme);
                page_->retranslate(language);
                choose_collection(BUILTIN_COLLECTION_ID);
                QProgressBar* bar = page_->findChild<QProgressBar*>();
                QVERIFY(bar && !bar->isVisible());
                import_file(big);
                // Waits for real progress, so that Cancel interrupts an import that is already
                // under way.
                QTRY_VERIFY(bar->isVisible() && bar->value() > 0);
                QCOMPARE(bar->accessibleName(), t("puzzle_import_progress", language));
                QPushButton* cancel = button("puzzle_import_cancel");
                QVERIFY(cancel->isVisible());
                QVERIFY(!import_button()->isEnabled());
                shoot("import-progress", theme, language);
                QTest::mouseClick(cancel, Qt::LeftButton);
                // The page returns to normal at once, without waiting for the worker, and the
                // earlier collection stays selected.
                QVERIFY(!bar->isVisible());
                QVERIFY(import_button()->isEnabled());
                QCOMPARE(status(), t("puzzle_status_import_cancelled", language));
                QCOMPARE(list()->selected_id(), QString(BUILTIN_COLLECTION_ID));
                // The stopped worker clears its own files.
                QTRY_COMPARE_WITH_TIMEOUT(
                    QDir(puzzle_dir()).entryList({"*.jsonl*", "*.offsets*"}, QDir::Files),
                    QStringList(), 30000);
                QVERIFY(load_index().isEmpty());
            }
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            for (const QString& language : {EN, ZH}) {
                // A fresh home for each combination keeps the favourite and the solved mark of one
                // round out of the next round's pictures.
                cleanup();
                init();
                apply_theme(*qApp, theme);
                page_->set_theme(theme);
                page_->retranslate(language);
                choose_collection(BUILTIN_COLLECTION_ID);
                jump_to(3);
                play("g2a8");
                // The hint is available again once the reply to g2a8 has been played.
                QTRY_VERIFY(page_->controller()->accepts_moves());
                QTest::mouseClick(hint_button(), Qt::LeftButton);
                shoot("mid-solve", theme, language);
                play("h2h3");
                shoot("wrong", theme, language);
                play("a8b8");
                shoot("solved", theme, language);
                const QString name = QString("puzzle-delete-%1-%2").arg(theme, language);
                // The handler looks for the No text in the current language and captures its
                // values by copy. Answering No keeps the collection, which is checked after the
                // click.
                when_question_opens(this, [name, language](QMessageBox* box) {
                    save_screenshot(box, name);
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == t("btn_answer_no", language)) {
                            QTest::mouseClick(button, Qt::LeftButton);
                        }
                    }
                });
                QTest::mouseClick(delete_button(), Qt::LeftButton);
                QCOMPARE(list()->selected_id(), QString(BUILTIN_COLLECTION_ID));
            }
        }
    }

signals:
    void dialog_asked(QString title, QString filter);

private:
    // These accessors fetch the widget anew on every call, so they stay right after a test has
    // replaced the page through cleanup() and init().
    BoardWidget* board() const { return page_->board(); }
    CollectionList* list() const { return page_->collection_list(); }
    QLineEdit* jump_edit() const {
        for (QLineEdit* edit : page_->panel()->findChildren<QLineEdit*>()) {
            // Text boxes have no fixed text to search for, so this one is found by its accessible
            // name. The result is null when none matches.
            if (edit->accessibleName() == t("puzzle_jump_tip", page_->controller()->language())) {
                return edit;
            }
        }
        return nullptr;
    }
    QPushButton* import_button() const { return button("puzzle_import"); }
    QPushButton* delete_button() const { return button("puzzle_delete"); }
    QPushButton* hint_button() const { return button("puzzle_hint"); }
    QPushButton* favorite_button() const {
        // The button's text changes with the state of the puzzle, so both texts are tried.
        for (const char* key : {"puzzle_favorite", "puzzle_unfavorite"}) {
            for (auto* b : page_->findChildren<QPushButton*>()) {
                if (b->text() == t(key, page_->controller()->language())) {
                    return b;
                }
            }
        }
        return nullptr;
    }
    // A button that is missing, or whose text is in another language than the controller's, ends
    // the run through child().
    QPushButton* button(const char* key) const {
        return child<QPushButton>(page_, t(key, page_->controller()->language()));
    }

    QString status() const {
        const auto* label = page_->panel()->findChild<QLabel*>("puzzleStatus");
        // A hidden label reads as empty, so comparing with QString() means that no message is on
        // show.
        return label->isVisible() ? label->text() : QString();
    }

    void choose_collection(const QString& id) {
        QListWidgetItem* item = list()->item_of(id);
        // A failed check in a helper marks the test as failed but leaves only the helper; the
        // calling test carries on.
        QVERIFY(item);
        // Item rectangles are given in the viewport's coordinates, so the click has to go to the
        // viewport and not to the list.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualItemRect(item).center());
        QCOMPARE(list()->selected_id(), id);
    }

    // Takes an index from 0 and types the number from 1, so jump_to(111) enters 112. Selecting the
    // old text first makes the typing replace it.
    void jump_to(qint64 index) {
        jump_edit()->selectAll();
        QTest::keyClicks(jump_edit(), QString::number(index + 1));
        QTest::mouseClick(button("puzzle_jump"), Qt::LeftButton);
        QCOMPARE(page_->controller()->index(), index);
    }

    // Clicks the move's two squares on the board.
    void play(const QString& uci) {
        // Four characters are used: "f7f8q" clicks f7 and then f8. A promotion piece has to be
        // chosen in the pop-up instead.
        const QByteArray from = uci.left(2).toLatin1();
        const QByteArray to = uci.mid(2, 2).toLatin1();
        click(*board(), from.constData());
        click(*board(), to.constData());
    }

    // Starts the import and returns without waiting for its end, so callers watch the import
    // button or import_running(). The path is captured by copy because the page keeps the function
    // after this call.
    void import_file(const QString& path) {
        page_->set_file_chooser(
            [this, path](QWidget*, const QString& title, const QString& filter) {
                emit dialog_asked(title, filter);
                return path;
            });
        QTest::mouseClick(import_button(), Qt::LeftButton);
    }

    void shoot(const QString& state, const QString& theme, const QString& language) {
        QTest::qWait(200); // let the last slide finish
        // The name carries state, theme and language, so one run's pictures do not overwrite each
        // other.
        const QString path =
            save_screenshot(window_.get(), QString("puzzle-%1-%2-%3").arg(state, theme, language));
        QVERIFY(QFileInfo(path).size() > 0);
    }

    // Members are destroyed in reverse order, so the home outlives the window here too. `page_` is
    // a plain pointer into the window's widget tree and is invalid once the window is reset, until
    // init() sets it again.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<QMainWindow> window_;
    PuzzlePage* page_ = nullptr;
};

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestPuzzlePage)
#include "test_puzzle_page.moc"
