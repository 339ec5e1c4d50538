// The analysis workspace end to end: real Stockfish at a low depth, real pages under the
// offscreen platform, local HTTP servers for the coach and the samples, and the
// tarnwick-cloud stand-in for cloud mode.

#include "app/coach_prompt.h"
#include "app/i18n.h"
#include "core/coach/cloud_client.h"
#include "data/engine_path.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/board/board_widget.h"
#include "gui/modal_helpers.h"
#include "support/cloud_process.h"
#include "support/environment.h"
#include "support/games.h"
#include "support/http_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;
using tarnwick::test::ModalDriver;

namespace {

// Upper bound for waits on engines and replies. qWaitFor returns as soon as its condition holds,
// so a large value costs time only when a test fails.
constexpr int WAIT_MS = 60000;

// Eight half-moves that leave White to move with e2 empty, which is what lets a later test play
// Qd1-e2 from the end of the line.
const QString SHORT_GAME = QStringLiteral(
    "[White \"A.N. Other\"]\n[Black \"Bob\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 *");
// Six half-moves. White's name differs from the profile's "An Other" in case and punctuation, yet
// the tests expect it to be recognised as the player, so the name comparison has to ignore both.
const QString PLAYER_GAME =
    QStringLiteral("[White \"an-other\"]\n[Black \"Bob\"]\n\n1. d4 d5 2. Bf4 Nf6 3. e3 e6 *");
// Long and out of any opening book, so a run can be caught in the middle.
const QString LONG_GAME =
    QStringLiteral("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n"
                   "1. Kd2 Kd7 2. Kd3 Kd6 3. Kd4 Ke6 4. e4 Kd6 5. e5+ Ke6 6. Ke4 Ke7 7. Kd5 Kd7 "
                   "8. e6+ Ke7 9. Ke5 Ke8 10. Kd6 Kd8 11. e7+ Ke8 12. Ke6 *");

// A window with the analysis view's parts, wired through the workspace.
struct Bench {
    // Owns the widgets below through Qt's parent links, so the raw pointers stay valid as long as
    // the window does. It is declared first, so it is destroyed after the other members.
    QWidget window;
    BoardWidget* board;
    QTabWidget* tabs;
    AnalysisPage* page;
    ChatPage* chat;
    // Handed to the workspace by address. It must sit before the workspace and stay in place,
    // because the tests read back through it what a run recorded.
    std::optional<Profile> profile;
    // Holds plain pointers to the views and to the profile, so it has to go before them.
    std::unique_ptr<AnalysisWorkspace> workspace;

    // Writes a profile, so a test creates its TempHome first. The tests that use their own coach
    // server also save the endpoint before they build a Bench.
    explicit Bench(bool with_profile = true) {
        auto* row = new QHBoxLayout(&window);
        board = new BoardWidget(&window);
        board->set_edit_available(true);
        board->set_interactive(true);
        board->set_undo_visible(true);
        board->set_eval_available(true);
        tabs = new QTabWidget(&window);
        // Created without a parent, as is the chat page; addTab hands both to the tab widget,
        // which deletes them.
        page = new AnalysisPage(nullptr, false);
        chat = new ChatPage;
        tabs->addTab(page, "Position");
        tabs->addTab(chat, "Analysis");
        row->addWidget(board);
        row->addWidget(tabs);
        board->retranslate("en-US");
        page->retranslate("en-US");
        chat->retranslate("en-US");
        if (with_profile) {
            profile = create_profile("An Other", "en-US");
        }
        workspace =
            std::make_unique<AnalysisWorkspace>(WorkspaceViews{board, page, chat, tabs}, &profile);
        workspace->set_language("en-US");
        // Shallow depths keep a full run short. Tests that must catch a run midway raise the
        // analysis depth themselves, to 14 or 16.
        workspace->set_analysis_depth(5);
        workspace->set_eval_depth(6);
        window.resize(1000, 700);
        window.show();
    }

    // Ends the workspace while the window, its pages and the profile all still exist, so its own
    // teardown can still reach them.
    ~Bench() { workspace.reset(); }

    // Reads the page's status line. findChildren searches the whole subtree, so word wrap and a
    // direct parent of page pick the status label out from nested labels with the same object
    // name. Without a match the result is a null string.
    QString status() const {
        for (QLabel* label : page->findChildren<QLabel*>("mutedLabel")) {
            if (label->wordWrap() && label->parentWidget() == page) {
                return label->text();
            }
        }
        return {};
    }
    // Takes the first plain text editor below the page and dereferences it unchecked, so the page
    // has to contain one.
    QString editor_text() const { return page->findChild<QPlainTextEdit*>()->toPlainText(); }
    QStringList chat_texts() const {
        QStringList texts;
        for (const ChatPage::Entry& entry : chat->entries()) {
            // An entry without a bubble adds an empty string, so positions in the list match those
            // in entries().
            texts << (entry.bubble ? entry.bubble->plain_text() : QString());
        }
        return texts;
    }
    // Runs an analysis to its end while the event loop keeps turning. It returns false if the
    // start was refused, which shows at once, or if the run outlasts WAIT_MS. True says only that
    // the run ended; callers check the results themselves.
    bool analyse(const QString& pgn) {
        workspace->start_analysis(pgn);
        return workspace->analysis_running() &&
               QTest::qWaitFor([&] { return !workspace->analysis_running(); }, WAIT_MS);
    }
};

// Catches the warning Qt prints when a running thread's object is destroyed.
struct ThreadWarnings {
    // A Qt message handler is a plain function pointer, so the lambda cannot capture and its state
    // has to be static. Two instances must therefore not overlap.
    static inline QStringList seen;
    static inline QtMessageHandler previous = nullptr;
    // Clears what an earlier instance collected, then installs the handler and remembers the one
    // it replaces.
    ThreadWarnings() {
        seen.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.contains("QThread")) {
                    seen << message;
                }
                // Passing the message on keeps Qt Test's own logging working while the catcher is
                // installed.
                previous(type, context, message);
            });
    }
    // Puts the earlier handler back, also when a failed check returns from the test early.
    ~ThreadWarnings() { qInstallMessageHandler(previous); }
};

// Writes the bytes as they are, with no text mode or encoding, so a test controls exactly what the
// reader meets. A failed open or a short write gives false.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot it is
// named after, which then runs once per row. Every test builds its own TempHome and Bench, so
// profiles, settings and boards do not carry over.
class TestAnalysisWorkspace : public QObject {
    Q_OBJECT

private slots:
    // Follows one complete run: the locked state during it, then the results, the saved profile
    // and the opening of the coach's conversation. The checks right after the start need no
    // waiting, because the workspace switches to its busy state before start_analysis returns.
    void review_records_and_opens_the_conversation() {
        test::TempHome home;
        Bench bench;
        QList<int> board_steps;
        connect(bench.board, &BoardWidget::index_changed, [&](int index) { board_steps << index; });
        bench.tabs->setCurrentIndex(2);
        bench.workspace->start_analysis(PLAYER_GAME);
        QVERIFY(bench.workspace->analysis_running());
        QVERIFY(bench.page->busy());
        QVERIFY(!bench.board->is_interactive());
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        // A second start and moves on the board are refused while it runs.
        bench.workspace->start_analysis(SHORT_GAME);
        // Squares count from a1 = 0 along the ranks, so 12 to 28 is e2-e4, a legal first move.
        // Only the running analysis can be the reason to refuse it; the game text and the six
        // moves checked below show that it was.
        emit bench.board->move_requested(12, 28);
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->analysis_running(); }, WAIT_MS));

        QCOMPARE(bench.workspace->game_text(), PLAYER_GAME);
        QCOMPARE(bench.workspace->player_side(), std::optional(chess::WHITE));
        // One record for each half-move: three moves by each side.
        QCOMPARE(bench.workspace->results().size(), 6);
        for (const auto& record : bench.workspace->results()) {
            QVERIFY(record.label.has_value());
        }
        // The board stepped along with the analysis as far as the position after the last
        // half-move.
        QVERIFY(board_steps.contains(6));
        QCOMPARE(bench.status(), QString("Analysis complete"));
        QVERIFY(!bench.page->busy());
        QVERIFY(bench.board->is_interactive());
        QCOMPARE(bench.board->moves().size(), size_t(6));

        // Recorded in the profile and on disk.
        QCOMPARE(bench.profile->total_games, 1);
        // Reading the profile again from disk tells a saved count from one that changed only in
        // memory.
        QCOMPARE(load_profile()->total_games, 1);

        const coach::Conversation& talk = bench.workspace->conversation();
        QCOMPARE(talk.size(), 2);
        QCOMPARE(talk[0].role, QString("system"));
        QCOMPARE(talk[1].role, QString("user"));
        QVERIFY(talk[1].content.contains("The user played as: White"));
        // The expected text comes from coach_pgn itself here. The literal on the next line pins
        // the wording, so a mistake in coach_pgn cannot satisfy both checks.
        QVERIFY(talk[1].content.contains(coach_pgn(test::game_of(PLAYER_GAME))));
        QVERIFY(talk[1].content.contains("1. d4 d5 2. Bf4 Nf6 3. e3 e6 *"));
        QVERIFY(talk[1].content.contains(bench.workspace->compact_analysis()));
        // Needed beside the check above, since every string contains the empty string.
        QVERIFY(!bench.workspace->compact_analysis().isEmpty());
        QCOMPARE(bench.chat_texts(),
                 QStringList{"Analysis complete. You can start asking questions."});

        // The board is free again and the live evaluation follows it.
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
    }

    // Pairs each refused input with the exact status text. In the first row the queen on d1 has no
    // way to f7 after 1. e4 e5, so the message must name move 2. The last row uses a valid game,
    // so that the open board edit is the only obstacle.
    void start_refusals_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("status");
        QTest::newRow("not a game") << "1. e4 e5 2. Qxf7 what" << false
                                    << "PGN parse failed: Invalid PGN format (move 2: Qxf7 is "
                                       "not legal)";
        QTest::newRow("no moves") << "[White \"A\"]\n\n*" << false
                                  << "PGN parse failed: No moves in PGN";
        QTest::newRow("editing") << SHORT_GAME << true
                                 << "Apply or cancel the board edit before analyzing.";
    }
    void start_refusals() {
        QFETCH(QString, pgn);
        QFETCH(bool, editing);
        QFETCH(QString, status);
        test::TempHome home;
        Bench bench;
        if (editing) {
            bench.board->start_edit();
        }
        bench.workspace->start_analysis(pgn);
        // A refusal is decided inside start_analysis, so there is nothing to wait for.
        QVERIFY(!bench.workspace->analysis_running());
        QCOMPARE(bench.status(), status);
        // A refused text must not become the workspace's current game.
        QVERIFY(bench.workspace->game_text().isEmpty());
    }

    // Stopping a run that already has results still produces a review: it counts as a game and
    // opens a conversation. The status reads "Analysis stopped" at once and changes to "Analysis
    // complete" when the worker has ended and the partial results are in.
    void stopping_midway_reviews_what_was_analysed() {
        test::TempHome home;
        Bench bench;
        bench.workspace->set_analysis_depth(16); // slow enough to be caught midway
        bench.workspace->start_analysis(LONG_GAME);
        // The board's index serves as the progress signal: at 3, at least three half-moves have
        // been analysed.
        QVERIFY(QTest::qWaitFor([&] { return bench.board->index() >= 3; }, WAIT_MS));
        bench.workspace->stop_analysis();
        QCOMPARE(bench.status(), QString("Analysis stopped"));
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->analysis_running(); }, WAIT_MS));
        const qsizetype done = bench.workspace->results().size();
        // The game has 23 half-moves, eleven full moves and a last one by White, so a count below
        // 23 proves that the stop cut the run short.
        QVERIFY(done >= 3 && done < 23);
        QCOMPARE(bench.status(), QString("Analysis complete"));
        QCOMPARE(bench.profile->total_games, 1);
        QCOMPARE(bench.workspace->conversation().size(), 2);
    }

    // The counterpart of the test above: with no results, a stopped run must leave the count and
    // the coach's conversation of the previous game alone.
    void stopped_before_the_first_move_records_nothing() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        // A copy on purpose. A reference would follow the workspace and compare equal to itself at
        // the end.
        const coach::Conversation before = bench.workspace->conversation();
        QCOMPARE(bench.profile->total_games, 1);

        bench.workspace->start_analysis(LONG_GAME);
        // No event loop runs between the start and the stop, so no result can be delivered in
        // between.
        bench.workspace->stop_analysis();
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->analysis_running(); }, WAIT_MS));
        QCOMPARE(bench.status(), QString("Analysis stopped"));
        QVERIFY(bench.workspace->results().isEmpty());
        // Still the one game from the first analysis.
        QCOMPARE(bench.profile->total_games, 1);
        QCOMPARE(load_profile()->total_games, 1);
        QCOMPARE(bench.workspace->conversation(), before);
        QVERIFY(bench.board->is_interactive());
    }

    // A game that replaces the board's line mid-run takes the run with it: nothing it
    // reports afterwards reaches the board, the page, the profile or the conversation.
    void a_new_game_abandons_the_running_analysis() {
        test::TempHome home;
        Bench bench;
        // Counts the requests to bring the analysis module to the front; the import below must
        // make exactly one.
        QSignalSpy module(bench.workspace.get(), &AnalysisWorkspace::analysis_module_requested);
        bench.workspace->start_analysis(LONG_GAME);
        QVERIFY(QTest::qWaitFor([&] { return bench.board->index() >= 1; }, WAIT_MS));
        // The generation tells a current run from an abandoned one. It has to rise with the
        // import, which happens while the old worker may still be busy.
        const int generation = bench.workspace->analysis_generation();
        // Moves away from the position page, so the check after the import proves that the
        // workspace switched back to it.
        bench.tabs->setCurrentIndex(1);
        bench.workspace->on_play_import(SHORT_GAME);
        QCOMPARE(module.size(), 1);
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        QVERIFY(bench.workspace->analysis_generation() > generation);
        QCOMPARE(bench.editor_text(), SHORT_GAME);
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->analysis_running(); }, WAIT_MS));
        // Gives reports still queued from the old run time to arrive, so that the checks below
        // would notice any that got through.
        QTest::qWait(50);
        QCOMPARE(bench.status(), QString("Analysis stopped"));
        // Unlike a plain stop, which reviews what was done, abandoning a run discards even the
        // half-moves already analysed.
        QVERIFY(bench.workspace->results().isEmpty());
        QVERIFY(bench.board->best_moves().isEmpty());
        QCOMPARE(bench.board->moves().size(), size_t(8));
        QCOMPARE(bench.profile->total_games, 0);
        QVERIFY(bench.workspace->conversation().isEmpty());
        QVERIFY(bench.board->is_interactive());
        // The game from Play only waits on the board; the game text stays the last one sent
        // to analysis until the player analyses or changes this one.
        QCOMPARE(bench.workspace->game_text(), LONG_GAME);
    }

    // Takes one reviewed game through each way of changing it, in an order where each step builds
    // on the last. Moves at the end keep the review and changes in the middle drop it, while the
    // conversation survives all of them.
    void line_changes_and_applied_positions() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(SHORT_GAME));
        QCOMPARE(bench.workspace->results().size(), 8);

        // A move at the end of the line keeps the review.
        bench.board->go_to(8);
        emit bench.board->move_requested(3, 12); // Qd1-e2
        QCOMPARE(bench.board->moves().size(), size_t(9));
        // Still eight records for nine moves: the added move has no analysis of its own.
        QCOMPARE(bench.workspace->results().size(), 8);
        QVERIFY(bench.workspace->game_text().contains("Qe2"));
        QCOMPARE(bench.editor_text(), bench.workspace->game_text());
        // The message left by the finished analysis goes away once the line is changed.
        QCOMPARE(bench.status(), QString());

        // Another move in the middle replaces the rest and clears the review.
        bench.board->go_to(2);
        // After two half-moves White is to move. Nc3 takes the place of 2. Nf3 and all that
        // followed it, which leaves 1. e4 e5 2. Nc3, three half-moves.
        emit bench.board->move_requested(1, 18); // Nb1-c3
        QCOMPARE(bench.board->moves().size(), size_t(3));
        QVERIFY(bench.workspace->results().isEmpty());
        QVERIFY(bench.board->best_moves().isEmpty());
        QCOMPARE(bench.editor_text(), bench.board->line_pgn());
        QCOMPARE(bench.workspace->conversation().size(), 2); // the coach keeps the last game

        // An edited position becomes the game: no moves, its FEN in the text.
        bench.board->start_edit();
        bench.board->edit_remove(0); // the rook on a1
        QVERIFY(bench.board->apply_edit());
        // Without a FEN tag the text would describe a game from the normal starting position.
        QVERIFY(bench.workspace->game_text().contains("FEN"));
        QCOMPARE(bench.editor_text(), bench.workspace->game_text());

        // Clear empties the game but keeps the conversation.
        bench.page->clear();
        QVERIFY(bench.workspace->game_text().isEmpty());
        // The player's side belongs to the game, so it is cleared along with it.
        QVERIFY(!bench.workspace->player_side());
        QVERIFY(bench.board->moves().empty());
        QCOMPARE(bench.workspace->conversation().size(), 2);
    }

    void opening_a_file_reads_old_encodings() {
        test::TempHome home;
        Bench bench;
        const QString path = home.path() + "/old.pgn";
        // 0xFC and 0xE9 are ü and é in Latin-1, but as used here they are not valid UTF-8. The
        // reader has to notice that and fall back to a single-byte encoding. The CRLF line ends
        // must be accepted too.
        QVERIFY(write_file(path, "[White \"M\xFCller\"]\r\n[Black \"Ren\xE9\"]\r\n\r\n"
                                 "1. e4 e5 2. Nf3 *\r\n"));
        bench.tabs->setCurrentIndex(2);
        QVERIFY(bench.workspace->open_pgn_file(path));
        QVERIFY(bench.editor_text().contains(QString("Müller")));
        QVERIFY(bench.editor_text().contains(QString("René")));
        // The half-moves e4, e5 and Nf3.
        QCOMPARE(bench.board->moves().size(), size_t(3));
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        // Opening a file only loads the game; the player starts the analysis.
        QVERIFY(!bench.workspace->analysis_running());

        QVERIFY(!bench.workspace->open_pgn_file(home.path() + "/missing.pgn"));
        QVERIFY(!bench.status().isEmpty());
        // A file that cannot be read reports a status and leaves the game on the board as it was.
        QCOMPARE(bench.board->moves().size(), size_t(3));
    }

    // The taken column is the expected return value of paste_text. The FEN row has blanks and a
    // line break around it that must be trimmed, and the row without kings has the form of a FEN
    // but no playable position.
    void pasting_a_game_or_a_position_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("moves");
        QTest::addColumn<QString>("start_fen");
        const QString fen = "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1";
        QTest::newRow("fen") << "  " + fen + "\n" << true << 0 << fen;
        QTest::newRow("game") << SHORT_GAME << true << 8 << "";
        QTest::newRow("fen without kings") << "8/8/8/8/8/8/8/8 w - - 0 1" << false << 0 << "";
        QTest::newRow("prose") << "hello there" << false << 0 << "";
    }
    void pasting_a_game_or_a_position() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(int, moves);
        QFETCH(QString, start_fen);
        test::TempHome home;
        Bench bench;
        QCOMPARE(bench.workspace->paste_text(text), taken);
        QCOMPARE(int(bench.board->moves().size()), moves);
        // A game from the normal starting position has no start FEN, which the rows write as an
        // empty string.
        QCOMPARE(bench.board->start_fen().value_or(QString()), start_fen);
        if (!start_fen.isEmpty()) {
            QVERIFY(bench.workspace->game_text().contains(start_fen));
            // A pasted FEN does not stay in the editor as typed: it becomes a game text with the
            // FEN in it, and the editor shows that text.
            QCOMPARE(bench.editor_text(), bench.workspace->game_text());
        } else {
            // Any other text stays in the editor exactly as pasted, even when it is refused, so
            // the player can correct it.
            QCOMPARE(bench.editor_text(), text);
        }
    }

    // With no conversation open, a question gets only the hint, and a reset neither removes the
    // hint nor adds a second one.
    void chat_before_any_analysis() {
        test::TempHome home;
        Bench bench;
        bench.workspace->send_chat("Hello?");
        QCOMPARE(bench.chat_texts(), QStringList{"Please analyze a game first."});
        emit bench.chat->reset_requested();
        QCOMPARE(bench.chat_texts(), QStringList{"Please analyze a game first."});
        QVERIFY(!bench.workspace->coach_running());
        QVERIFY(bench.workspace->conversation().isEmpty());
    }

    // Follows a question from the chat through the local endpoint and back, then on to the sample
    // upload. Two separate servers show which request went where.
    void local_coach_streams_and_uploads_a_sample() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        // The reply comes in two pieces, which must be joined into the single assistant message
        // checked below.
        coach_server.reply_with(HttpResponse::chat_stream({"Play ", "**Nf3**."}));
        HttpTestServer samples;
        samples.reply_with(HttpResponse::json(200, "{\"ok\":true}"));
        // The test goes on only if save_api_config returns a false value; the requests counted
        // later depend on this saved endpoint.
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 samples.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));

        // A question made only of blanks is dropped before any request is made.
        bench.workspace->send_chat("   ");
        QVERIFY(!bench.workspace->coach_running());
        bench.workspace->send_chat("What now?");
        QVERIFY(bench.chat->busy());
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        QVERIFY(!bench.chat->busy());
        const coach::Conversation& talk = bench.workspace->conversation();
        QCOMPARE(talk.size(), 4);
        QCOMPARE(talk[2], (coach::ChatMessage{"user", "What now?"}));
        QCOMPARE(talk[3], (coach::ChatMessage{"assistant", "Play **Nf3**."}));
        // The conversation keeps the Markdown, while the bubble's plain text has lost the
        // asterisks.
        QVERIFY(bench.chat_texts().last().contains("Play Nf3."));

        // The whole conversation went to the player's endpoint, prompt included.
        QCOMPARE(coach_server.requests().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(coach_server.requests()[0].body).object();
        const QJsonArray messages = sent["messages"].toArray();
        // The system prompt, the opening message with the game, and the new question.
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0].toObject()["role"].toString(), QString("system"));
        QCOMPARE(messages[2].toObject()["content"].toString(), QString("What now?"));

        // The sample carries the question as history, the reply apart.
        QVERIFY(QTest::qWaitFor([&] { return samples.requests().size() == 1; }, WAIT_MS));
        const QJsonObject sample = QJsonDocument::fromJson(samples.requests()[0].body).object();
        // Searching the raw body instead of single fields makes the two negative checks below
        // cover the whole sample.
        const QByteArray raw = samples.requests()[0].body;
        QVERIFY(raw.contains("What now?"));
        QVERIFY(raw.contains("Play **Nf3**."));
        QVERIFY(!raw.contains("an-other")); // no player names
        QVERIFY(!raw.contains("sk-test"));
        QCOMPARE(samples.requests()[0].path, QByteArray("/v1/dataset/samples"));

        // Reset keeps the two opening messages.
        emit bench.chat->reset_requested();
        // The question and its answer go, four messages become two, and the chat shows its
        // greeting again.
        QCOMPARE(bench.workspace->conversation().size(), 2);
        QCOMPARE(bench.chat_texts(),
                 QStringList{"Analysis complete. You can start asking questions."});
    }

    // A rejected request leaves the question in the conversation without an answer, so a second
    // question makes two user messages in a row. The chat shows the failure as an error entry,
    // which never enters the conversation.
    void failed_reply_keeps_the_question() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        coach_server.reply_with(HttpResponse::json(401, "{\"error\":{\"message\":\"bad key\"}}"));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.workspace->send_chat("First?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        // The two opening messages and the unanswered question.
        QCOMPARE(bench.workspace->conversation().size(), 3);
        QCOMPARE(bench.chat->entries().last().kind, ChatPage::Kind::error);
        bench.workspace->send_chat("Second?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        const coach::Conversation& talk = bench.workspace->conversation();
        QCOMPARE(talk.size(), 4);
        QCOMPARE(talk[2].role, QString("user"));
        QCOMPARE(talk[3].role, QString("user"));
    }

    // A reply that ends after a newer analysis opened another conversation is shown but
    // belongs to neither conversation nor sample.
    void a_late_reply_stays_out_of_the_new_conversation() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        HttpResponse slow = HttpResponse::chat_stream({"Late ", "answer"});
        // Holds back the last piece for six seconds. The second analysis must finish within that
        // time, or the check that the coach is still running fails.
        slow.pieces.last().delay_ms = 6000;
        coach_server.reply_with(slow);
        HttpTestServer samples;
        samples.reply_with(HttpResponse::json(200, "{}"));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 samples.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.workspace->send_chat("Slow?");
        // A running reply does not block a new analysis.
        QVERIFY(bench.analyse(SHORT_GAME));
        QVERIFY(bench.workspace->coach_running());
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        QCOMPARE(bench.workspace->conversation().size(), 2);
        // Nd4 is a move of SHORT_GAME and not of PLAYER_GAME, so this tells the new opening
        // message from the old one.
        QVERIFY(bench.workspace->conversation()[1].content.contains("Nd4"));
        // An upload would follow the end of the reply, so the check for none needs a short wait to
        // mean anything.
        QTest::qWait(300);
        QVERIFY(samples.requests().isEmpty());
    }

    // A question passes from the workspace to a real cloud process, which calls the local backend
    // in place of a model. The first question is declined at the sign-in box, the second is
    // accepted there, and the third goes out with the account already stored.
    void cloud_coach_against_the_service() {
        test::TempHome home;
        HttpTestServer backend;
        backend.reply_with(HttpResponse::chat_stream({"From ", "the cloud."}));
        test::CloudProcess cloud({{"TARNWICK_CLOUD_BACKEND_URL", backend.base_url() + "/v1/"},
                                  {"TARNWICK_CLOUD_BACKEND_KEY", "backend-key"},
                                  {"TARNWICK_CLOUD_BACKEND_MODEL", "coach-1"}});
        QVERIFY(!cloud.url().isEmpty());
        // Registers directly with the service, so the workspace still has no account when the
        // first question is asked.
        const QString token =
            coach::register_account(cloud.url(), "cloudy", "password-123", "en-US")["token"]
                .toString();
        Bench bench;
        bench.workspace->set_server_url(cloud.url());
        bench.workspace->set_ai_mode("cloud");
        QVERIFY(bench.analyse(PLAYER_GAME));

        // Without a sign-in the player is asked; declining drops the question.
        {
            // The message box blocks inside send_chat, so the driver must exist before the call.
            // Its callback presses the button and returns whether it found one.
            ModalDriver driver([](QWidget* widget) {
                QAbstractButton* no = test::box_button(widget, "Cancel");
                if (no) {
                    no->click();
                }
                return no != nullptr;
            });
            bench.workspace->send_chat("Dropped?");
            QCOMPARE(driver.box_texts(), QStringList{"Cloud mode needs an account. Sign in now?"});
        }
        // Still only the opening messages: the declined question was not kept.
        QCOMPARE(bench.workspace->conversation().size(), 2);
        QVERIFY(!bench.workspace->coach_running());

        // Accepting opens the account dialog (here: the window storing a sign-in).
        bench.workspace->set_account_opener([&] {
            bench.workspace->set_account({"cloudy", token});
        });
        {
            ModalDriver driver([](QWidget* widget) {
                QAbstractButton* yes = test::box_button(widget, "OK");
                if (yes) {
                    yes->click();
                }
                return yes != nullptr;
            });
            bench.workspace->send_chat("Cloud first?");
        }
        QVERIFY(bench.workspace->coach_running());
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        QCOMPARE(bench.workspace->conversation().size(), 4);
        QCOMPARE(bench.workspace->conversation()[3].content, QString("From the cloud."));
        QVERIFY(bench.chat_texts().last().contains("From the cloud."));

        bench.workspace->send_chat("Cloud second?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->coach_running(); }, WAIT_MS));
        // Two opening messages and two pairs of question and answer.
        QCOMPARE(bench.workspace->conversation().size(), 6);
        // The service composed the prompt: the second request carries the history of
        // three turns and the question, never the local system prompt.
        QCOMPARE(backend.requests().size(), 2);
        const QByteArray second = backend.requests()[1].body;
        QVERIFY(second.contains("Cloud first?"));
        QVERIFY(second.contains("From the cloud."));
        QVERIFY(second.contains("Cloud second?"));
        QVERIFY(!second.contains(SYSTEM_PROMPT));
    }

    // The token rises with each new request or cancellation, which lets the test see whether one
    // happened without waiting for an engine.
    void live_evaluation_tokens_and_failure() {
        test::TempHome home;
        Bench bench;
        bench.workspace->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
        const qint64 before = bench.workspace->live_token();

        // Starting an analysis drops the old evaluation at once.
        bench.workspace->start_analysis(PLAYER_GAME);
        QVERIFY(bench.workspace->live_token() > before);
        QVERIFY(!bench.board->live_eval());
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->analysis_running(); }, WAIT_MS));

        // Stepping quickly shows the evaluation of the last position only.
        for (int ply = 0; ply <= 6; ++ply) {
            bench.board->go_to(ply);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The evaluation carries the FEN it was made for, so a late result for an earlier
                // position cannot satisfy this.
                return bench.board->live_eval() &&
                       bench.board->live_eval()->fen == bench.board->current_fen();
            },
            WAIT_MS));

        // An engine that cannot start stops the evaluation until the hint switch is used.
        bench.workspace->stop_eval_worker();
        bench.workspace->set_engine_path(home.path() + "/no-engine");
        bench.workspace->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.workspace->live_failed(); }, WAIT_MS));
        QVERIFY(QTest::qWaitFor([&] { return !bench.workspace->live_running(); }, WAIT_MS));
        const qint64 stopped = bench.workspace->live_token();
        bench.board->go_to(3);
        // Stepping normally asks for a new evaluation. An unchanged token shows that none is
        // requested after the failure, so the broken engine is not started again at every step.
        QCOMPARE(bench.workspace->live_token(), stopped);

        const std::optional<QString> engine = find_stockfish_path();
        QVERIFY(engine);
        bench.workspace->set_engine_path(*engine);
        // Either position of the switch clears the failure. Turning hints off is saved in the
        // profile, yet the evaluation comes back.
        emit bench.board->hint_toggled(false);
        QVERIFY(!bench.workspace->live_failed());
        QVERIFY(bench.workspace->live_token() > stopped);
        QCOMPARE(bench.profile->hint_enabled, false);
        QVERIFY(QTest::qWaitFor([&] { return bench.workspace->live_running(); }, WAIT_MS));
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
    }

    // Choosing a depth also clears the way for another try after a failure. The engine path stays
    // wrong here, so the retry shows only in the higher token and not in an evaluation.
    void eval_depth_choice_is_saved_and_retries() {
        test::TempHome home;
        Bench bench;
        bench.workspace->set_engine_path(home.path() + "/no-engine");
        bench.workspace->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.workspace->live_failed(); }, WAIT_MS));
        const qint64 stopped = bench.workspace->live_token();
        emit bench.board->eval_depth_changed(10);
        QVERIFY(bench.workspace->live_token() > stopped);
        QCOMPARE(bench.profile->eval_depth, 10);
        QCOMPARE(load_profile()->eval_depth, 10);
    }

    // The close sequence while an analysis, a reply and the live evaluation all run: it
    // returns within its bounds, destroys no running thread, and nothing reports afterwards.
    void shutdown_while_busy() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        // Created before the Bench and outlives it, so warnings printed while the Bench is
        // destroyed are caught too.
        ThreadWarnings warnings;
        HttpTestServer coach_server;
        // A reply that does not finish keeps the coach busy up to the shutdown.
        coach_server.reply_with(HttpResponse::stalled());
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        {
            Bench bench;
            QVERIFY(bench.analyse(PLAYER_GAME));
            bench.workspace->send_chat("Stalls?");
            // Raised only after the first, quick analysis, so that the long game is still running
            // when the shutdown comes.
            bench.workspace->set_analysis_depth(14);
            bench.workspace->start_analysis(LONG_GAME);
            bench.workspace->request_live_eval();
            // Waits until the question has reached the server, so the shutdown has to break off a
            // request in progress and not one still being prepared.
            QVERIFY(QTest::qWaitFor([&] { return coach_server.requests().size() == 1; }, WAIT_MS));
            QVERIFY(bench.workspace->analysis_running() && bench.workspace->coach_running());
            QElapsedTimer clock;
            clock.start();
            bench.workspace->shutdown();
            // Bounds the whole shutdown, with all three kinds of work to be ended inside it.
            QVERIFY(clock.elapsed() < 3500);
            QVERIFY(!bench.workspace->analysis_running());
            QVERIFY(!bench.workspace->coach_running());
            QVERIFY(!bench.workspace->live_running());
            const qsizetype chat_rows = bench.chat->entries().size();
            QTest::qWait(300);
            // A row added during the wait would mean that an ended worker still reported to the
            // chat.
            QCOMPARE(bench.chat->entries().size(), chat_rows);
            bench.workspace->start_analysis(SHORT_GAME); // nothing starts after closing
            QVERIFY(!bench.workspace->analysis_running());
        }
        // The Bench is gone by now; the wait lets threads that are still finishing print their
        // warnings before the list is checked.
        QTest::qWait(500);
        QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    }
};

// Supplies main() with an application object and runs the slots. The moc file has to be included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAnalysisWorkspace)
#include "test_analysis_workspace.moc"
