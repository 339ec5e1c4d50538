/*
 * Drives a real PlayController through setup, timed play, undo, pause, resignation, engine failure
 * and teardown, and checks its texts, signals and session state. Replies come from an engine
 * process, either the default one or a shell script that STOCKFISH_PATH points to, so the tests
 * wait on the Qt event loop instead of calling the engine directly. A script has to be in place
 * before start_game(), because a worker may be launched there, ahead of the player's move. Data
 * slots supply rows for the slots that share their name without the suffix, and the script
 * directory is shared by the whole test object.
 */
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "core/engine/engine_move_worker.h"
#include "gui/play/play_controller.h"
#include "support/environment.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::gui;

namespace {

// Upper bound for one wait, in milliseconds, not a fixed delay: the waits that use it return as
// soon as their condition holds.
constexpr int ENGINE_WAIT_MS = 20000;

// Parses the text against the position on the board right now, so it must be called at the moment
// the move is to be played. A move that is not legal there aborts the whole run through qFatal,
// which keeps a typing error in a test from looking like a refusal by the controller.
chess::Move uci(const PlayController& game, const char* text) {
    const auto move = chess::parse_uci(game.session().board(), text);
    if (!move) {
        qFatal("illegal test move %s", text);
    }
    return *move;
}

// Waits until the engine has answered and its worker is gone.
bool engine_done(const PlayController& game) {
    // Two waits in a row, both of which keep the event loop running so that worker signals and
    // clock timers are delivered. The first ends when no worker is left, the player may move, or
    // the game is over; a worker already waiting for the next position therefore does not hold it
    // up. The second makes sure the status and thinking() have caught up. Each has its own limit,
    // so a hang costs at most 40 s before false is returned.
    return QTest::qWaitFor(
               [&] {
                   return !game.findChild<EngineMoveWorker*>() || game.accepts_player_move() ||
                          game.session().game_over();
               },
               ENGINE_WAIT_MS) &&
           QTest::qWaitFor(
               [&] { return game.status_text() != "Computer is thinking…" && !game.thinking(); },
               ENGINE_WAIT_MS);
}

// Sets STOCKFISH_PATH for as long as it lives.
class EnginePath {
public:
    // The old value is read in the initializer, before the body overwrites the variable. The
    // variable belongs to the whole process, so the object must live for as long as the test may
    // still start engines.
    explicit EnginePath(const QString& path) : old_(qgetenv("STOCKFISH_PATH")) {
        qputenv("STOCKFISH_PATH", path.toLocal8Bit());
    }
    ~EnginePath() { qputenv("STOCKFISH_PATH", old_); }

private:
    QByteArray old_;
};

// Writes an executable shell script and returns its full path. A second call with the same name
// overwrites the first script, so tests that use the same name must run one after the other, as Qt
// Test does.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    // A newly written file is not executable by default, and without this bit the script could not
    // be started as a process.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The installed engine the first time it is started; every later start dies at once.
QString once_engine(const QTemporaryDir& dir) {
    // The marker sits beside the script because the shell expands $0 to the script's own path,
    // giving "once.used". It has to go before each use, or a marker left by an earlier test would
    // make even the first start exit with 3.
    QFile::remove(dir.filePath("once.used"));
    return script(dir, "once",
                  "if [ -e \"$0.used\" ]; then exit 3; fi\n"
                  "touch \"$0.used\"\n"
                  "exec /usr/games/stockfish\n");
}

// Searches for `seconds`; "<path>.searching" appears once a search has begun.
QString slow_engine(const QTemporaryDir& dir, int seconds) {
    // Clears the marker of an earlier test, so that its presence later proves that this script has
    // received a "go" line.
    QFile::remove(dir.filePath("slow.searching"));
    // Speaks just enough UCI to be accepted as an engine. While "sleep" runs the loop reads no
    // input, so "quit" goes unnoticed until the search time is over; that is what makes it useful
    // for late replies and slow shutdowns. The fixed answer e7e5 suits a game opened with e2e4.
    return script(dir, "slow",
                  QString("while read -r line; do\n"
                          "  case \"$line\" in\n"
                          "    uci) echo 'id name Slow'; echo uciok ;;\n"
                          "    isready) echo readyok ;;\n"
                          "    go*) touch \"$0.searching\"; sleep %1; echo 'bestmove e7e5' ;;\n"
                          "    quit) exit 0 ;;\n"
                          "  esac\n"
                          "done\n")
                      .arg(seconds)
                      .toUtf8());
}

// Seconds left for one side. The optional is dereferenced unchecked, so this is only for games
// with a time control, not for the unlimited default.
double remaining(const PlayController& game, chess::Color side) {
    return (*game.session().clock_remaining())[side];
}

} // namespace

// Each slot builds its own controller, so no game state passes from one test to the next; what
// they do share is the script directory and the process environment. Controllers are locals, which
// means their destructors, and the teardown of any worker they still own, run inside the test.
class TestPlayController : public QObject {
    Q_OBJECT
    test::TempHome home_;
    // Holds the engine scripts and their marker files, and is removed with the test object.
    QTemporaryDir dir_;

private slots:
    void rating_snaps_to_fifty_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("snapped");
        // 1525 and 1575 lie exactly between two steps of 50. The tie goes to the even multiple:
        // 1525 / 50 = 30.5 becomes 30, so 1500, and 1575 / 50 = 31.5 becomes 32, so 1600. Plain
        // rounding up would give 1550 for the first.
        QTest::newRow("1525 goes to the even hundred") << 1525 << 1500;
        QTest::newRow("1575 goes to the even hundred") << 1575 << 1600;
        QTest::newRow("1524") << 1524 << 1500;
        QTest::newRow("1526") << 1526 << 1550;
        QTest::newRow("exact") << 1550 << 1550;
        QTest::newRow("top") << 3000 << 3000;
        // Values outside the scale are held to its ends, 100 and 3000, instead of being rejected.
        QTest::newRow("above the top") << 3040 << 3000;
        QTest::newRow("below the bottom") << 60 << 100;
    }

    void rating_snaps_to_fifty() {
        QFETCH(int, value);
        QFETCH(int, snapped);
        PlayController game;
        // The setter returns the rating it really stored, so a caller can show the snapped value
        // without asking again.
        QCOMPARE(game.set_level_rating(value), snapped);
        QCOMPARE(game.level_rating(), snapped);
    }

    void shortening_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("short") << "1. e4 e5"
                               << "1. e4 e5";
        QTest::newRow("exactly 48") << QString(48, 'x') << QString(48, 'x');
        // The limit of 48 includes the ellipsis: 49 characters become 47 plus one.
        QTest::newRow("49") << QString(49, 'x') << QString(47, 'x') + QChar(0x2026);
        // The text is 46 + 2 + 4 = 52 characters long, so it is cut to 47, the last of which is a
        // blank. That blank is dropped before the ellipsis is added, leaving 47 characters in all.
        QTest::newRow("trailing blank cut")
            << QString(46, 'x') + "  yyyy" << QString(46, 'x') + QChar(0x2026);
    }

    void shortening() {
        QFETCH(QString, text);
        QFETCH(QString, shortened);
        QCOMPARE(PlayController::shorten(text), shortened);
    }

    void setup_changes_prepare_a_fresh_game() {
        PlayController game;
        game.set_language("en-US");
        QCOMPARE(game.summary_text(), QString("White · Unlimited · Medium"));
        const int najdorf = game.opening_index_by_name("Sicilian Defense: Najdorf");
        QVERIFY(najdorf >= 0);

        // The opening mode cannot be entered without a line.
        game.set_start_mode("opening");
        // The refused mode leaves the previous one in force, so the controller never sits in
        // opening mode without a line to play.
        QCOMPARE(game.start_mode(), QString("standard"));

        // Attached only now, so the refused mode change above is not part of the counts. Side,
        // time and opening give 3; endgame mode and the later endgame choice bring it to 5.
        QSignalSpy prepared(&game, &PlayController::game_prepared);
        game.set_human_color(chess::BLACK);
        game.set_time_id("blitz_5_3");
        game.choose_opening(najdorf);
        QCOMPARE(prepared.count(), 3);
        game.set_human_color(chess::BLACK); // the current side: nothing happens
        game.set_level_rating(1500);        // read when the engine is asked
        QCOMPARE(prepared.count(), 3);
        QCOMPARE(game.summary_text(),
                 QString("Black · 5+3 Blitz · Medium · Sicilian Defense: Najdorf"));
        // The line's moves are already on the board but count as the starting point: opening_ply()
        // marks where the player's game begins, and undo cannot go behind it.
        QCOMPARE(game.session().opening_ply(), int(game.openings()[najdorf].moves.size()));
        QVERIFY(!game.session().can_undo());

        // Endgame mode picks the first position when none is chosen yet.
        game.set_start_mode("endgame");
        QCOMPARE(game.endgame_index(), 0);
        QCOMPARE(game.session().start_fen(),
                 std::optional<std::string>(game.endgames()[0].fen.toStdString()));
        QVERIFY(game.session().moves().empty());
        QCOMPARE(game.summary_text(), QString("Black · 5+3 Blitz · Medium · Queen vs king"));
        game.set_endgame_index(6);
        QCOMPARE(game.summary_text(), QString("Black · 5+3 Blitz · Medium · Queen vs rook"));
        QCOMPARE(prepared.count(), 5);
    }

    void white_blitz_game_with_increment() {
        PlayController game;
        game.set_language("en-US");
        game.set_time_id("blitz_3_2");
        game.set_level_rating(1350);
        game.set_visible(true);
        game.start_game();
        QVERIFY(game.clocks_visible());
        QCOMPARE(game.clock_text(chess::WHITE), QString("White 3:00"));
        QCOMPARE(game.clock_text(chess::BLACK), QString("Black 3:00"));
        // With a clock waiting for the first move neither side is shown as active, and the pause
        // button offers to start the clock instead.
        QVERIFY(!game.active_clock());
        QCOMPARE(game.pause_action(), PlayController::PauseAction::start_clock);
        QVERIFY(!game.clock_running());
        QCOMPARE(game.status_text(), QString("Your turn"));

        QSignalSpy moved(&game, &PlayController::moves_changed);
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        // 180 s plus the 2 s increment. The value can be exact because no time passes on the clock
        // before the first move is made.
        QCOMPARE(remaining(game, chess::WHITE), 182.0); // credited before the clock ran
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toBool(), true);
        QCOMPARE(game.status_text(), QString("Computer is thinking…"));
        QVERIFY(game.clock_running());
        QCOMPARE(game.active_clock(), std::optional<chess::Color>(chess::BLACK));
        QVERIFY(!game.undo_enabled() && !game.pause_enabled());

        QVERIFY(engine_done(game));
        QCOMPARE(game.session().moves().size(), size_t(2));
        QCOMPARE(game.status_text(), QString("Your turn"));
        QCOMPARE(game.active_clock(), std::optional<chess::Color>(chess::WHITE));
        // The engine starts from 180 s, loses its thinking time and gains 2 s, so 182 is the
        // ceiling. The lower bound allows it just under 12 s for the reply.
        QVERIFY(remaining(game, chess::BLACK) <= 182.0);
        QVERIFY(remaining(game, chess::BLACK) > 170.0);
        QVERIFY(game.undo_enabled() && game.pause_enabled() && game.resign_enabled());

        // Undo takes back the reply and the move, and gives no time back.
        const double white = remaining(game, chess::WHITE);
        // Both values are taken before the undo. Afterwards White's clock may go on running, hence
        // "not more than", while Black's is idle and must match exactly.
        const double black = remaining(game, chess::BLACK);
        QVERIFY(game.undo());
        QVERIFY(game.session().moves().empty());
        QCOMPARE(game.session().board().turn(), chess::WHITE);
        QVERIFY(remaining(game, chess::WHITE) <= white);
        QCOMPARE(remaining(game, chess::BLACK), black);
    }

    // While the player thinks, the next reply's engine is already up and waiting; it is
    // the one that answers, and a new one waits again after the reply.
    void the_reply_comes_from_an_engine_started_while_the_player_thought() {
        PlayController game;
        // Set before the start, since the waiting engine is launched for the rating that holds at
        // that time.
        game.set_level_rating(1350);
        game.start_game();
        // QPointer turns null when the worker is destroyed, which lets the test follow this one
        // object without keeping it alive or touching freed memory.
        QPointer<EngineMoveWorker> waiting = game.findChild<EngineMoveWorker*>();
        QVERIFY(waiting);
        QVERIFY(waiting->awaiting_position());
        QVERIFY(!game.thinking());
        // Gives the worker time to run its start-up; it must still be running afterwards, held by
        // the lack of a position and not finished.
        QTest::qWait(100);
        QVERIFY(waiting->isRunning());

        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QVERIFY(game.thinking());
        // One worker, and the same object as before: the move is handed to the waiting engine and
        // no second one is started beside it.
        QCOMPARE(game.findChildren<EngineMoveWorker*>().size(), 1);
        QCOMPARE(game.findChild<EngineMoveWorker*>(), waiting.data());
        QVERIFY(!waiting->awaiting_position());
        QVERIFY(engine_done(game));
        QCOMPARE(game.session().moves().size(), size_t(2));
        // The reply can be on the board a little before the old worker is destroyed, so this polls
        // instead of checking once.
        QTRY_VERIFY(waiting.isNull());
        const auto next = game.findChildren<EngineMoveWorker*>();
        QCOMPARE(next.size(), 1);
        QVERIFY(next.first()->awaiting_position());

        // A new rating is not served by an engine set up for the old one.
        game.set_level_rating(2000);
        QVERIFY(game.play_player_move(uci(game, "d2d4")));
        QList<int> ratings; // of the workers not told to stop
        for (const EngineMoveWorker* worker : game.findChildren<EngineMoveWorker*>()) {
            // The worker set up for 1350 may still be a child while it winds down, so it is told
            // apart by its stop request. Exactly one worker may remain in charge, and it must
            // carry the new rating.
            if (!worker->stop_requested()) {
                ratings << worker->rating();
            }
        }
        QCOMPARE(ratings, QList<int>{2000});
        QVERIFY(engine_done(game));
        // The game ends; nothing waits on for a move that will never come.
        game.resign();
        QTRY_VERIFY(!game.findChild<EngineMoveWorker*>());
    }

    void as_black_the_engine_opens_on_a_waiting_clock() {
        PlayController game;
        game.set_language("en-US");
        game.set_human_color(chess::BLACK);
        game.set_time_id("blitz_3_2");
        game.set_level_rating(800);
        game.set_visible(true);
        game.start_game();
        QVERIFY(!game.clock_running());
        QVERIFY(game.thinking());
        QVERIFY(engine_done(game));
        QCOMPARE(game.session().moves().size(), size_t(1));
        // White's first move is free: the clock stands still while the engine thinks, so it shows
        // the full 180 + 2. Black's time starts to fall only once that move is on the board.
        QCOMPARE(remaining(game, chess::WHITE), 182.0);
        QCOMPARE(remaining(game, chess::BLACK), 180.0);
        QVERIFY(game.clock_running());
        QCOMPARE(game.active_clock(), std::optional<chess::Color>(chess::BLACK));
        QTRY_VERIFY(remaining(game, chess::BLACK) < 180.0);
        QCOMPARE(remaining(game, chess::WHITE), 182.0);
    }

    void starting_the_clock_early() {
        PlayController game;
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        game.start_game();
        QVERIFY(game.pause_enabled());
        // Before the first move the pause button acts as a start button. White's time then runs
        // although no move has been played, and the button's next action becomes pause.
        game.press_pause();
        QVERIFY(game.session().clock_started());
        QVERIFY(game.clock_running());
        QVERIFY(!game.active_clock()); // no side lit before the first move
        QCOMPARE(game.pause_action(), PlayController::PauseAction::pause);
        QTRY_VERIFY(remaining(game, chess::WHITE) < 60.0);
    }

    void flags_fall_data() {
        QTest::addColumn<bool>("engine_flags");
        QTest::addColumn<QString>("status");
        QTest::newRow("player") << false << "Time out - you lose";
        QTest::newRow("engine, its late reply dropped")
            << true << "Opponent ran out of time - you win!";
    }

    void flags_fall() {
        QFETCH(bool, engine_flags);
        QFETCH(QString, status);
        PlayController game;
        game.set_language("en-US");
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        // A long search, so the flag falls while the engine still thinks; set before the
        // start, as the reply's engine starts while the player thinks.
        std::optional<EnginePath> path;
        if (engine_flags) {
            path.emplace(slow_engine(dir_, 1));
        }
        game.start_game();
        if (engine_flags) {
            QVERIFY(game.play_player_move(uci(game, "e2e4")));
            // Set after the move, when it is Black's clock that runs. With 0.2 s left against a
            // search of 1 s, the flag falls well before the reply can arrive.
            game.session_for_tests().set_clock_remaining(chess::BLACK, 0.2);
            QTRY_VERIFY(game.session().game_over());
            // The game is over but the script is still asleep, so its worker is still there. Only
            // after it has gone does a count of one move prove that the late e7e5 was discarded.
            QVERIFY(game.findChild<EngineMoveWorker*>());
            QTRY_VERIFY_WITH_TIMEOUT(!game.findChild<EngineMoveWorker*>(), ENGINE_WAIT_MS);
            QCOMPARE(game.session().moves().size(), size_t(1));
        } else {
            QVERIFY(game.play_player_move(uci(game, "e2e4")));
            QVERIFY(engine_done(game));
            // The reply has been played by now, so White's clock is the one running and a short
            // wait lets it fall.
            game.session_for_tests().set_clock_remaining(chess::WHITE, 0.2);
            QTRY_VERIFY(game.session().game_over());
        }
        QCOMPARE(game.status_text(), status);
        QVERIFY(game.status_is_result());
        QVERIFY(!game.clock_running());
        QVERIFY(!game.active_clock());
        QVERIFY(game.new_game_visible());
        QVERIFY(!game.resign_enabled() && !game.undo_enabled() && !game.pause_enabled());
        // The move is built directly because uci() would abort here: in the engine row it is
        // Black's turn, and d2d4 is not legal for Black.
        QVERIFY(!game.play_player_move(chess::Move(chess::D2, chess::D4)));
    }

    void resign_while_the_engine_thinks() {
        PlayController game;
        game.set_language("en-US");
        game.set_visible(true);
        EnginePath path(slow_engine(dir_, 1));
        game.start_game();
        QVERIFY(!game.resign_enabled()); // nothing to resign yet
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QSignalSpy ended(&game, &PlayController::game_ended);
        game.resign();
        // The signal is expected during resign() itself, without waiting for the worker to finish.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(game.status_text(), QString("You resigned"));
        // Waits past the end of the search, so the move count below would show a reply that was
        // wrongly applied after the resignation.
        QTRY_VERIFY_WITH_TIMEOUT(!game.findChild<EngineMoveWorker*>(), ENGINE_WAIT_MS);
        QCOMPARE(game.session().moves().size(), size_t(1));
        // The resignation is the result, though the position is not final.
        QVERIFY(game.game_pgn().contains("[Result \"0-1\"]"));
        QVERIFY(game.new_game_visible());
        // Starts the next game straight away instead of going back to setup, and clears the result
        // from the status.
        game.new_game();
        QVERIFY(game.started());
        QVERIFY(game.session().moves().empty());
        QVERIFY(!game.status_is_result());
    }

    void undo_is_refused_while_the_engine_thinks() {
        PlayController game;
        game.set_language("en-US");
        game.set_visible(true);
        // Before the start: the reply's engine is started while the player thinks.
        EnginePath path(slow_engine(dir_, 1));
        game.start_game();
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QVERIFY(game.thinking());
        QVERIFY(!game.undo_enabled());
        // The disabled flag only informs the interface; undo() has to refuse on its own as well.
        // Taking the move back now would leave the engine answering a position that is no longer
        // on the board.
        QVERIFY(!game.undo());
        QCOMPARE(game.session().moves().size(), size_t(1));
        // The answer still lands on the position the engine was asked about.
        QVERIFY(engine_done(game));
        QCOMPARE(game.session().moves().size(), size_t(2));
        QVERIFY(game.session().moves().back() == chess::Move(chess::E7, chess::E5));
    }

    void pause_refuses_moves_and_stops_the_clock() {
        PlayController game;
        game.set_language("en-US");
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        game.start_game();
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QVERIFY(engine_done(game));
        QSignalSpy paused(&game, &PlayController::paused_changed);
        game.press_pause();
        QCOMPARE(paused.count(), 1);
        QVERIFY(paused.at(0).at(0).toBool());
        QCOMPARE(game.status_text(), QString("Paused"));
        QCOMPARE(game.pause_action(), PlayController::PauseAction::resume);
        QVERIFY(!game.active_clock());
        // Read after the pause has taken effect, so the 300 ms wait below has to leave it
        // unchanged.
        const double white = remaining(game, chess::WHITE);
        QVERIFY(!game.accepts_player_move());
        // The move is legal on this board, so the refusal can only come from the pause.
        QVERIFY(!game.play_player_move(uci(game, "d2d4")));
        QVERIFY(!game.undo());
        QTest::qWait(300);
        QCOMPARE(remaining(game, chess::WHITE), white);
        game.press_pause();
        QVERIFY(!game.session().paused());
        QTRY_VERIFY(remaining(game, chess::WHITE) < white);
        QVERIFY(game.play_player_move(uci(game, "d2d4")));
    }

    void hidden_page_stops_both_clocks() {
        PlayController game;
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        game.start_game();
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QVERIFY(engine_done(game));
        game.set_visible(false);
        const double white = remaining(game, chess::WHITE);
        const double black = remaining(game, chess::BLACK);
        QTest::qWait(400);
        QCOMPARE(remaining(game, chess::WHITE), white);
        QCOMPARE(remaining(game, chess::BLACK), black);
        game.set_visible(true);
        QVERIFY(game.clock_running());
        // The hidden time is not charged: well under the 0.4 s spent away.
        QTest::qWait(150);
        // Measured from the value at hiding. Charging the time away would cost at least 0.4 + 0.15
        // = 0.55 s, while correct play costs about 0.15 s; 0.35 lies between the two and leaves
        // room for a slow machine.
        QVERIFY(white - remaining(game, chess::WHITE) < 0.35);
    }

    void leaving_asks_only_when_moves_would_be_lost() {
        PlayController game;
        game.choose_opening(game.opening_index_by_name("Sicilian Defense: Najdorf"));
        game.start_game();
        QVERIFY(!game.leave_needs_confirmation()); // the line's moves are not the player's
        QVERIFY(game.play_player_move(game.session().board().legal_moves()[0]));
        QVERIFY(game.leave_needs_confirmation());
        QVERIFY(engine_done(game));
        // Drops the played moves but keeps the setup: the board returns to the end of the chosen
        // line, not to an empty game.
        game.leave_game();
        QVERIFY(!game.started());
        QCOMPARE(game.session().moves().size(), game.openings()[game.opening_index()].moves.size());
        QCOMPARE(game.status_text(), QString());
    }

    void send_to_analysis_gives_the_whole_game() {
        PlayController game;
        game.set_start_mode("endgame");
        game.set_endgame_index(4);
        game.start_game();
        QSignalSpy sent(&game, &PlayController::analysis_requested);
        game.send_to_analysis();
        // From a bare endgame position without moves the request is ignored and no signal is sent.
        QCOMPARE(sent.count(), 0); // nothing played yet
        QVERIFY(game.play_player_move(uci(game, "e6d6")));
        QVERIFY(engine_done(game));
        game.send_to_analysis();
        QCOMPARE(sent.count(), 1);
        const QString pgn = sent.at(0).at(0).toString();
        // A PGN game that does not begin from the normal starting position needs both tags, or a
        // reader would replay the moves from the wrong board.
        QVERIFY(pgn.contains("[SetUp \"1\"]"));
        QVERIFY(pgn.contains("[FEN \"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1\"]"));
        // Reading the PGN back checks that it can be parsed and that its moves equal those of the
        // session, which a text search could not show.
        const chess::Game read = chess::read_game(pgn.toStdString()).value();
        QCOMPARE(read.main_line(), game.session().moves());
        QVERIFY(game.started()); // the game goes on
    }

    void engine_failure_stops_the_clock_until_undo() {
        PlayController game;
        game.set_language("en-US");
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        // Set before the start, as the next reply's engine starts while the player thinks.
        EnginePath path(once_engine(dir_));
        game.start_game();
        QVERIFY(game.play_player_move(uci(game, "e2e4")));
        QVERIFY(engine_done(game));

        // Attached once the first reply is in. The next engine may already have died by then, but
        // its failure must be reported only for the move that needed it, and once.
        QSignalSpy failed(&game, &PlayController::engine_failed);
        QVERIFY(game.play_player_move(uci(game, "d2d4")));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, ENGINE_WAIT_MS);
        QVERIFY(game.status_text().startsWith("Engine error: "));
        QVERIFY(!game.clock_running());
        const double black = remaining(game, chess::BLACK);
        QTRY_VERIFY(!game.findChild<EngineMoveWorker*>());
        // Neither showing the page again nor Resume lets the engine's clock run.
        game.set_visible(false);
        game.set_visible(true);
        QVERIFY(!game.clock_running());
        // One press pauses and the next resumes. The resumed game must still hold the clock,
        // because no engine is there to use Black's time.
        game.press_pause();
        game.press_pause();
        QVERIFY(!game.clock_running());
        QTest::qWait(250);
        QCOMPARE(remaining(game, chess::BLACK), black);
        QVERIFY(!game.session().game_over());
        QVERIFY(game.undo_enabled() && game.resign_enabled());

        // Undo takes back only the unanswered move and the clock runs again.
        QVERIFY(game.undo());
        // The list held e2e4, its reply and d2d4. Removing two moves, as after an answered move,
        // would leave one and put the engine on turn; removing one leaves the player to move.
        QCOMPARE(game.session().moves().size(), size_t(2));
        QVERIFY(!game.engine_error());
        QCOMPARE(game.status_text(), QString("Your turn"));
        QVERIFY(game.clock_running());
    }

    void dropping_a_game_mid_move_outlives_no_one() {
        // A search that outlasts the bounded wait: the worker is let go, not destroyed.
        const QString slow = slow_engine(dir_, 7);
        EnginePath path(slow);
        QPointer<EngineMoveWorker> worker;
        {
            PlayController game;
            // With Black chosen, the engine is to move at once, so a search begins without any
            // move by the test.
            game.set_human_color(chess::BLACK);
            game.start_game();
            worker = game.findChild<EngineMoveWorker*>();
            QVERIFY(worker);
            // Stopped before its search, a worker ends at once; this one is searching.
            QTRY_VERIFY(QFile::exists(slow + ".searching"));
            QElapsedTimer waited;
            waited.start();
            game.leave_game();
            // Shows that leave_game() really waited its full limit before letting go; the 100 ms
            // allow for timer inaccuracy.
            QVERIFY(waited.elapsed() >= PlayController::ENGINE_STOP_WAIT_MS - 100);
            QVERIFY(worker);
            // Without a parent the worker is no longer deleted along with the controller's
            // children, so it can go on running after the controller is destroyed.
            QVERIFY(worker->parent() == nullptr);
            QVERIFY(worker->isRunning());
        }
        // The controller is gone; the worker ends and is released by its own end.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 15000);
    }

    void closing_during_an_engine_move_waits_for_it() {
        EnginePath path(slow_engine(dir_, 1));
        QPointer<EngineMoveWorker> worker;
        {
            PlayController game;
            game.set_human_color(chess::BLACK);
            game.start_game();
            worker = game.findChild<EngineMoveWorker*>();
            QVERIFY(worker && worker->isRunning());
            // Unlike leaving a game whose search outlasts the limit, a search of one second has to
            // be finished when shutdown() returns, so the controller can then be destroyed with
            // its worker at rest.
            game.shutdown();
            QVERIFY(!worker->isRunning());
        }
        QVERIFY(worker.isNull());
    }

    void a_game_sent_to_analysis_names_its_players_and_its_end_data() {
        QTest::addColumn<bool>("player_white");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("termination");
        QTest::newRow("resigned as White") << true << "resign"
                                           << "0-1"
                                           << "normal";
        QTest::newRow("resigned as Black") << false << "resign"
                                           << "1-0"
                                           << "normal";
        QTest::newRow("flagged as White") << true << "player flag"
                                          << "0-1"
                                          << "time forfeit";
        QTest::newRow("engine flagged") << true << "engine flag"
                                        << "1-0"
                                        << "time forfeit";
        // Nothing is played or ended by the test in this row. A PGN result of "*" stands for a
        // game without an outcome.
        QTest::newRow("still going") << true << ""
                                     << "*"
                                     << "unterminated";
    }

    void a_game_sent_to_analysis_names_its_players_and_its_end() {
        QFETCH(bool, player_white);
        QFETCH(QString, ending);
        QFETCH(QString, result);
        QFETCH(QString, termination);
        PlayController game;
        game.set_player_name("Ada Lovelace");
        game.set_level_rating(1800);
        game.set_time_id("blitz_3_2");
        game.set_human_color(player_white ? chess::WHITE : chess::BLACK);
        const int sicilian = game.opening_index_by_name("Sicilian Defense: Najdorf");
        QVERIFY(sicilian >= 0);
        game.choose_opening(sicilian);
        game.set_visible(true);
        // Only the row that flags the engine needs a slow search. The script must be set before
        // start_game(), and the optional keeps it in force for the rest of the test.
        std::optional<EnginePath> path;
        if (ending == "engine flag") {
            path.emplace(slow_engine(dir_, 1));
        }
        game.start_game();
        // When the player has Black, the engine moves first after the line and this waits for it.
        // When the player has White, nothing is pending and it returns quickly.
        QVERIFY(engine_done(game));
        const chess::Color engine_side = player_white ? chess::BLACK : chess::WHITE;
        if (ending == "resign") {
            game.resign();
        } else if (ending == "player flag") {
            // The player's clock is already running at the end of the line, so the flag can fall
            // although the player has not made a move.
            game.session_for_tests().set_clock_remaining(game.session().human_color(), 0.2);
            QTRY_VERIFY(game.session().game_over());
        } else if (ending == "engine flag") {
            const chess::MoveList moves = game.session().board().legal_moves();
            QVERIFY(game.play_player_move(moves[0]));
            // Must follow the player's move: only then is the engine's clock running, with 0.2 s
            // against its 1 s search.
            game.session_for_tests().set_clock_remaining(engine_side, 0.2);
            QTRY_VERIFY(game.session().game_over());
        }
        QSignalSpy sent(&game, &PlayController::analysis_requested);
        game.send_to_analysis();
        // Sent even in the unfinished row, where the player has not moved: the moves of the
        // opening line are enough to make a game.
        QCOMPARE(sent.count(), 1);
        const chess::Game read =
            chess::read_game(sent.at(0).at(0).toString().toStdString()).value();
        const auto tag = [&](const char* name) {
            // A missing tag becomes visible text, so a failed comparison reports "(none)" instead
            // of stopping on an empty optional.
            return QString::fromStdString(read.header(name).value_or("(none)"));
        };
        QCOMPARE(tag(player_white ? "White" : "Black"), QString("Ada Lovelace"));
        QCOMPARE(tag(player_white ? "Black" : "White"), QString("Tarnwick 1800"));
        QCOMPARE(tag("Result"), result);
        QCOMPARE(tag("Termination"), termination);
        // Base time and increment in seconds: three minutes are 180.
        QCOMPARE(tag("TimeControl"), QString("180+2"));
        QCOMPARE(tag("Date"), QDate::currentDate().toString("yyyy.MM.dd"));
        QCOMPARE(tag("Opening"), QString("Sicilian Defense: Najdorf"));
        QCOMPARE(read.main_line(), game.session().moves());
    }

    // Against a player who answers at once, the strongest level spends its own minute so
    // that it finishes a bullet game on the board, never on the clock.
    void master_finishes_a_bullet_game_on_time() {
        PlayController game;
        game.set_language("en-US");
        game.set_level_rating(2800);
        game.set_time_id("bullet_1_0");
        game.set_visible(true);
        game.start_game();
        while (!game.session().game_over()) {
            // Ends either on the player's turn or with the game over, since the engine's move may
            // be the last one. On a timeout the FEN is printed, so the position that hung can be
            // set up again.
            QVERIFY2(QTest::qWaitFor(
                         [&] { return game.accepts_player_move() || game.session().game_over(); },
                         ENGINE_WAIT_MS),
                     qPrintable(QString::fromStdString(game.session().board().fen())));
            if (game.session().game_over()) {
                break;
            }
            QVERIFY(!game.engine_error());
            const chess::MoveList moves = game.session().board().legal_moves();
            // Half the count is always a valid index here, because a game that is not over has at
            // least one legal move: with one move 1 / 2 gives 0, with 20 it gives 10.
            QVERIFY(game.play_player_move(moves[moves.size() / 2]));
        }
        const auto kind = game.session().result_kind();
        QVERIFY(kind.has_value());
        // Checked before the expected loss, so that an engine that overstepped its time is
        // reported with the position instead of as a bare mismatch.
        QVERIFY2(*kind != play::ResultKind::timeout_win,
                 qPrintable(QString::fromStdString(game.session().board().fen())));
        QCOMPARE(*kind, play::ResultKind::lose);
        QVERIFY((*game.session().clock_remaining())[chess::BLACK] > 0.0);
    }

    void full_game_at_1350_never_hangs() {
        PlayController game;
        game.set_level_rating(1350);
        game.set_visible(true);
        game.start_game();
        // The limit of 60 full moves keeps the test finite, as weak play may drag on without a
        // result. No time control is set, so no flag can end this game either.
        while (!game.session().game_over() && game.session().board().fullmove_number() <= 60) {
            QVERIFY2(QTest::qWaitFor(
                         [&] { return game.accepts_player_move() || game.session().game_over(); },
                         ENGINE_WAIT_MS),
                     qPrintable(QString::fromStdString(game.session().board().fen())));
            if (game.session().game_over()) {
                break;
            }
            // The player takes the middle legal move: weak, but every kind of move comes up.
            const chess::MoveList moves = game.session().board().legal_moves();
            QVERIFY(game.play_player_move(moves[moves.size() / 2]));
        }
        // Leaving the loop for either reason is a pass; a hang would already have failed the wait
        // inside it.
        QVERIFY(game.session().game_over() || game.session().board().fullmove_number() > 60);
        if (game.session().game_over()) {
            QVERIFY(game.status_is_result());
        }
    }
};

// Supplies a main() with a QCoreApplication, which gives the timers and signals an event loop
// without needing a display. The .moc include after it is required because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlayController)
#include "test_play_controller.moc"
