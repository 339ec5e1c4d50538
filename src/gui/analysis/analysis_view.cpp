/*
 * Puts the board with its graph on the left and the tabbed side panel on the right, and wires both
 * to the controllers for the game, the coach chat and picture reading. Requests from the widgets
 * go to a controller, and the controller's signals then update the board, the move list and the
 * panels, so the game itself is kept in one place. The views of one position are tied together by
 * the controller's shown FEN, its index and the point where a side line leaves the main line. Two
 * values are held here between signals: the facts of the last review and the FEN that the listed
 * engine lines were searched for.
 */
#include "gui/analysis/analysis_view.h"

#include "app/i18n.h"
#include "core/review/review_curve.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/coach_controller.h"
#include "gui/analysis/engine_lines.h"
#include "gui/analysis/eval_graph.h"
#include "gui/analysis/game_picker_dialog.h"
#include "gui/analysis/image_files.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/analysis/key_moments.h"
#include "gui/analysis/move_list.h"
#include "gui/analysis/why_panel.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/library/dashboard_page.h"
#include "gui/main_window_rail.h"
#include "gui/preferences.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick::gui {

// The order matters. The controllers exist before build, which already hands the reader its
// language, and the widgets exist before any connect step dereferences them. Qt runs the slots of
// one signal in the order they were connected, so for game_changed and live_cleared the slots from
// connect_controller run before those from connect_review_panels. The preferences are kept by
// reference and must outlive the view.
AnalysisView::AnalysisView(Preferences& preferences, QWidget* parent, bool image_recognition)
    : QSplitter(Qt::Horizontal, parent), preferences_(preferences) {
    setObjectName(QStringLiteral("analysisView"));
    controller_ = new AnalysisController(preferences_, this);
    coach_ = new CoachController(preferences_, this);
    image_reader_ = new ImageReadController(this, image_recognition);
    build(image_recognition);
    connect_board();
    connect_pages();
    connect_controller();
    connect_review_panels();
    connect_coach();
    connect_preferences();
    add_navigation_keys();
    attach_game_picker(*controller_, *this, preferences_);
}

// Nothing is deleted by hand: the controllers, tabs, pages and graph have this view or one of its
// children as their Qt parent and go with it.
AnalysisView::~AnalysisView() = default;

bool AnalysisView::image_recognition_built() {
    return ImageReadController::image_recognition_enabled();
}

// Creates the widgets and sets their starting state from the preferences. No signal is connected
// yet, so nothing set here travels on to a controller.
void AnalysisView::build(bool image_recognition) {
    setChildrenCollapsible(false);
    board_ = new BoardWidget(this);
    board_->set_edit_available(true);
    board_->set_interactive(true, std::nullopt);
    board_->set_undo_visible(true);
    board_->set_eval_available(true);
    board_->set_hint_enabled(preferences_.hint_enabled());
    board_->set_eval_depth(preferences_.eval_depth());

    side_tabs_ = new SideTabs(this);
    side_tabs_->setObjectName(QStringLiteral("sidePanelTabs"));
    // The captions count towards the panel's minimum width instead of scrolling away.
    side_tabs_->setUsesScrollButtons(false);
    analysis_page_ = new AnalysisPage(side_tabs_, image_recognition);
    chat_page_ = new ChatPage(side_tabs_);
    dashboard_page_ = new DashboardPage(side_tabs_);
    // The captions start empty and are filled by retranslate, which addresses the tabs by index 0,
    // 1 and 2. Changing the order here means changing it there too.
    side_tabs_->addTab(analysis_page_, QString());
    side_tabs_->addTab(chat_page_, QString());
    side_tabs_->addTab(dashboard_page_, QString());

    // The graph sits under the board, as wide as it, so a ply and its square line up.
    auto* board_column = new QWidget(this);
    board_column->setObjectName(QStringLiteral("boardColumn"));
    auto* column = new QVBoxLayout(board_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The board was created as a direct child of the splitter; moving it into the column leaves
    // the splitter with two panes, the column and the tabs.
    board_->setParent(board_column);
    column->addWidget(board_, 1);
    eval_graph_ = new EvalGraph(board_column);
    // Stays hidden until show_review_panels has a review with at least one record.
    eval_graph_->hide();
    column->addWidget(eval_graph_);

    // These two calls fix the order of the panes: the column is index 0 and the tabs index 1,
    // which the stretch factors and sizes below rely on.
    addWidget(board_column);
    addWidget(side_tabs_);
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    setSizes({BOARD_SPLIT, PANEL_SPLIT});
    image_reader_->set_language(preferences_.language());
}

// Wires what the player does on the board. Moves, steps and edited positions go to the controller,
// while the hint and depth switches go to the preferences first.
void AnalysisView::connect_board() {
    connect(board_, &BoardWidget::move_requested, this, &AnalysisView::on_move_requested);
    connect(board_, &BoardWidget::index_changed, controller_, &AnalysisController::go_to);
    // The board's take-back button: the controller takes the move back from its line.
    connect(board_, &BoardWidget::line_changed, controller_, &AnalysisController::take_back);
    connect(board_, &BoardWidget::position_applied, this, [this](const QString& fen) {
        controller_->load(GameInput::from_fen(fen, preferences_.language()), LoadSource::editor);
    });
    // The preference is stored before the retry because the controller works from the same
    // Preferences object and would otherwise see the old setting.
    connect(board_, &BoardWidget::hint_toggled, this, [this](bool enabled) {
        preferences_.set_hint_enabled(enabled);
        controller_->retry_live_eval();
    });
    // Only stores the depth. The new evaluation is started from eval_depth_changed in
    // connect_preferences, so a depth changed anywhere else takes the same path.
    connect(board_, &BoardWidget::eval_depth_changed, &preferences_, &Preferences::set_eval_depth);
}

// Turns a pair of squares from the board into a move and offers it to the controller. Requests
// during a review are ignored, as are those from an empty square. A promotion asks for the piece
// before the move is played.
void AnalysisView::on_move_requested(int from_square, int to_square) {
    if (controller_->review_running()) {
        return;
    }
    const auto from = static_cast<chess::Square>(from_square);
    const auto to = static_cast<chess::Square>(to_square);
    const chess::Position& position = board_->board();
    const auto piece = position.piece_at(from);
    if (!piece) {
        return;
    }
    chess::Move move(from, to);
    const int rank = chess::square_rank(to);
    // Ranks run from 0 to 7, so a pawn going from e7 to e8 arrives on rank 7 and a black pawn
    // reaching e1 on rank 0. Testing both is enough, as a pawn never moves back to its own first
    // rank.
    if (piece->type == chess::PAWN && (rank == 0 || rank == 7)) {
        // Whether a promotion is legal does not depend on the piece chosen, so a queen stands for
        // all of them. Testing first keeps the choice from appearing for a move that cannot be
        // played.
        if (!position.is_legal(chess::Move(from, to, chess::QUEEN))) {
            board_->clear_selection();
            return;
        }
        // The view may be destroyed while the player is choosing. The guard is tested before any
        // member is touched again, and an empty choice drops the move.
        const QPointer<AnalysisView> alive(this);
        const auto choice = board_->promotion_choice(to, piece->color);
        if (!alive || !choice) {
            return;
        }
        move.promotion = *choice;
    }
    // A refused move leaves the controller's game as it was, so only the selection on the board
    // has to go.
    if (!controller_->play_move(move)) {
        board_->clear_selection();
    }
}

// Wires the requests of the analysis page, the move list, the chat page and the picture reader.
// Texts are looked up when a signal arrives, so they follow a language changed after construction.
void AnalysisView::connect_pages() {
    connect(analysis_page_, &AnalysisPage::analyze_requested, this, [this](const QString& pgn) {
        // While the board's editor is open the review is not started and a running picture reading
        // is left alone; the status line tells the player to finish the edit.
        if (board_->is_editing()) {
            analysis_page_->set_status(t("edit_finish_first", preferences_.language()));
            return;
        }
        // An analysis asked for after the picture wins: the reading is dropped.
        image_reader_->drop_reading();
        controller_->start_review(pgn);
    });
    connect(analysis_page_, &AnalysisPage::stop_requested, controller_,
            &AnalysisController::stop_review);
    connect(analysis_page_, &AnalysisPage::open_file_requested, this,
            &AnalysisView::open_file_dialog);
    connect(analysis_page_, &AnalysisPage::image_requested, this, &AnalysisView::choose_picture);
    connect(analysis_page_, &AnalysisPage::clear_requested, controller_,
            &AnalysisController::clear);
    // Clicks and the side-line menu speak in the controller's node ids: the list shows
    // the controller's own tree.
    MoveListWidget* moves = analysis_page_->move_list();
    connect(moves, &MoveListWidget::node_selected, controller_,
            [this](int node) { controller_->show_node(node); });
    connect(moves, &MoveListWidget::promote_requested, controller_,
            [this](int node) { controller_->promote_line(node); });
    connect(moves, &MoveListWidget::delete_side_line_requested, controller_,
            [this](int node) { controller_->delete_side_line(node); });
    connect(chat_page_, &ChatPage::send_requested, coach_, &CoachController::send);
    connect(chat_page_, &ChatPage::reset_requested, coach_, &CoachController::reset);
    // Opened in the board's editor even when doubtful (two kings, say): the status line
    // warns, the unsure squares are outlined, and the player says who is to move, which
    // applies it through the load path like any edit.
    connect(image_reader_, &ImageReadController::position_read, this,
            [this](const QString& fen, bool turned, const QList<int>& doubtful) {
                // picture_refused makes the same test when a reading is asked for, but the result
                // comes later by signal and a review may be running by then. The position is then
                // dropped with a status text.
                if (controller_->review_running()) {
                    analysis_page_->set_status(t("image_busy_review", preferences_.language()));
                    return;
                }
                // The module, the tab and the text editor are brought forward before the board
                // opens the reading, so the player sees the warning beside the position.
                emit module_requested();
                side_tabs_->setCurrentWidget(analysis_page_);
                analysis_page_->show_editor();
                board_->review_reading(fen, turned, doubtful);
            });
    connect(image_reader_, &ImageReadController::status_changed, analysis_page_,
            &AnalysisPage::set_status);
}

// Wires the controller's signals to the views. A changed game, a newly shown line and a step
// within the line arrive as separate signals, so each handler refreshes just what that change
// affects.
void AnalysisView::connect_controller() {
    AnalysisController* c = controller_;
    connect(c, &AnalysisController::game_changed, this, [this](const QString& pgn) {
        // An empty PGN means there is no game. clear_view asks nothing of anyone, so the
        // controller's own clearing does not come back to it as another clear request.
        if (pgn.isEmpty()) {
            analysis_page_->clear_view();
            return;
        }
        analysis_page_->set_pgn(pgn);
        // A position without moves is shown in the editor, with the list emptied.
        analysis_page_->show_game(controller_->game());
        // The same game grown at its end keeps its review on the moves it covers.
        const ReviewView& review = controller_->review();
        // Runs after show_game so that the labels go onto the list just built. The graph, the key
        // moments and the stored facts are not touched here; they are rebuilt on review_changed.
        if (!review.annotated.isEmpty()) {
            analysis_page_->set_accuracy(review.accuracy);
            analysis_page_->set_review(review.annotated);
        }
    });
    // The whole line is replaced, so the board gets its moves first and the arrows are then cut to
    // fit that line. The list and the panels follow from the controller's current node and index.
    connect(c, &AnalysisController::line_shown, this,
            [this](const QString& start_fen, const std::vector<chess::Move>& moves, int index) {
                board_->show_line(start_fen, moves, index);
                show_best_moves();
                analysis_page_->set_current_node(controller_->node());
                show_ply_panels();
            });
    // A step inside the line already shown: the moves and arrows stay, and only the position, the
    // marked node and the panels change. Steps made while a review runs are silent.
    connect(c, &AnalysisController::index_changed, this, [this](int index, bool animate) {
        board_->go_to(index,
                      StepOptions{.animate = animate, .sound = !controller_->review_running()});
        analysis_page_->set_current_node(controller_->node());
        show_ply_panels();
    });
    connect(c, &AnalysisController::status_changed, analysis_page_, &AnalysisPage::set_status);
    connect(c, &AnalysisController::review_running_changed, this, [this](bool running) {
        analysis_page_->set_busy(running);
        // The player may step through the game while it is reviewed, but not change it.
        board_->set_interactive(!running, std::nullopt);
        board_->set_edit_enabled(!running);
    });
    connect(c, &AnalysisController::review_progress, analysis_page_, &AnalysisPage::set_progress);
    // Emitted with an empty review too, in which case show_review_panels hides the graph and the
    // reasons.
    connect(c, &AnalysisController::review_changed, this, [this](const ReviewView& review) {
        show_best_moves();
        analysis_page_->set_accuracy(review.accuracy);
        analysis_page_->set_review(review.annotated);
        show_review_panels(review);
    });
    connect(c, &AnalysisController::game_reviewed, coach_, &CoachController::open);
    connect(c, &AnalysisController::live_evaluated, board_, &BoardWidget::apply_live_eval);
    connect(c, &AnalysisController::live_cleared, board_, &BoardWidget::clear_live_eval);
    connect(c, &AnalysisController::position_tab_requested, this,
            [this] { side_tabs_->setCurrentWidget(analysis_page_); });
    connect(c, &AnalysisController::module_requested, this, &AnalysisView::module_requested);
}

// Wires the graph, the key moments and the engine lines, and adds second listeners to some
// controller signals that connect_controller already uses.
void AnalysisView::connect_review_panels() {
    connect(eval_graph_, &EvalGraph::ply_selected, this, &AnalysisView::go_to_main_ply);
    connect(analysis_page_->key_moments(), &KeyMoments::ply_selected, this,
            &AnalysisView::go_to_main_ply);
    EngineLines* lines = analysis_page_->engine_lines();
    // The moves are UCI strings without a position of their own, so the preview is laid over the
    // position the controller shows at that moment.
    connect(lines, &EngineLines::line_previewed, this, [this](const QStringList& uci) {
        board_->set_line_preview(controller_->shown_fen(), uci);
    });
    connect(lines, &EngineLines::line_played, this, [this](const QStringList& uci) {
        // The preview is removed before the line is played, since playing it changes the position
        // it was drawn for.
        board_->clear_line_preview();
        controller_->play_line(uci);
    });
    connect(lines, &EngineLines::line_count_changed, controller_,
            &AnalysisController::set_live_lines);
    lines->set_line_count(controller_->live_lines());
    connect(controller_, &AnalysisController::live_evaluated, this, &AnalysisView::show_live_lines);
    connect(controller_, &AnalysisController::live_cleared, this, [this] {
        // Forgetting the FEN along with the lines keeps the two in step: a stored FEN means that
        // the listed lines belong to it.
        lines_fen_.clear();
        analysis_page_->engine_lines()->clear();
        board_->clear_line_preview();
    });
    connect(controller_, &AnalysisController::game_changed, this,
            [this](const QString& pgn) { analysis_page_->show_engine_lines(!pgn.isEmpty()); });
    connect(analysis_page_, &AnalysisPage::save_annotated_requested, this,
            &AnalysisView::save_annotated);
    connect(analysis_page_, &AnalysisPage::copy_annotated_requested, this,
            &AnalysisView::copy_annotated);
}

// The graph and the key moments count plies along the main line. Leaving a side line comes first,
// as the same number would otherwise be taken as an index into that side line.
void AnalysisView::go_to_main_ply(int ply) {
    controller_->show_main_line();
    controller_->go_to(ply);
}

// Rebuilds what is derived from a whole review: facts, curve, key moments and the visibility of
// the panels. An empty review empties or hides them. The facts are kept in a member so that
// stepping through the game does not work them out again.
void AnalysisView::show_review_panels(const ReviewView& review) {
    facts_ = review.annotated.isEmpty() ? QList<review::MoveFacts>{}
                                        : review::game_facts(controller_->game(), review.annotated);
    eval_graph_->set_points(review.annotated.isEmpty() ? QList<review::CurvePoint>{}
                                                       : review::win_curve(review.annotated));
    eval_graph_->setVisible(!review.annotated.isEmpty());
    analysis_page_->key_moments()->set_moments(
        review::key_moments(review.annotated, controller_->player_side()));
    analysis_page_->show_why_panel(!review.annotated.isEmpty());
    // Must come after facts_ is replaced, because it reads the reasons for the current move from
    // there.
    show_ply_panels();
}

// Brings the graph's marker, the engine lines and the reasons to the current position. With a side
// line that leaves the main line at ply 6, the marker stays at 6 however deep the side line goes,
// and the reasons are empty.
void AnalysisView::show_ply_panels() {
    const auto from = controller_->side_line_from();
    const int ply = from ? *from : controller_->index();
    eval_graph_->set_current_ply(ply);
    // The lines belong to the position they were searched in; another one waits for its own.
    if (lines_fen_ != controller_->shown_fen()) {
        lines_fen_.clear();
        analysis_page_->engine_lines()->clear();
    }
    WhyPanel* why = analysis_page_->why_panel();
    // A move off the main line was never reviewed: nothing to explain there.
    if (from || ply <= 0 || ply > facts_.size()) {
        // from is tested for presence, not value, so a side line branching at ply 0 counts as
        // well. Ply 0 is the starting position with no move to explain, and a game that grew after
        // its review has plies beyond the facts: with 40 facts, ply 41 shows nothing.
        why->clear();
        return;
    }
    // Plies count from 1 and the list from 0, so ply 1 reads facts_[0]. The range test above makes
    // this index valid.
    const review::MoveFacts& facts = facts_[ply - 1];
    // White's move 12 reads "12. Nf3" and Black's reply "12... Nf6".
    const QString number = QString::number(facts.move_number) + (facts.white_moved ? ". " : "... ");
    why->set_reason(number + facts.san, facts.label,
                    review::why_texts(facts, preferences_.language()));
}

// Turns the engine's lines into display rows and lists them. Called on each live result, it
// replaces the earlier rows.
void AnalysisView::show_live_lines(const QString& fen, const QList<engine::LiveLine>& lines,
                                   std::optional<int> depth) {
    // A result for a position the board no longer shows would list moves that do not play.
    if (fen != controller_->shown_fen()) {
        return;
    }
    QList<ShownLine> shown;
    for (const engine::LiveLine& line : lines) {
        shown.append(shown_line(fen, line));
    }
    // Records which position the rows belong to, so show_ply_panels keeps them while that position
    // is shown and clears them once another one is. A missing depth is passed on as 0.
    lines_fen_ = fen;
    analysis_page_->engine_lines()->set_lines(shown, depth.value_or(0));
}

// Without a review there is nothing to annotate, so the file dialog is not opened. An empty path
// means the dialog was cancelled.
void AnalysisView::save_annotated() {
    if (controller_->review().annotated.isEmpty()) {
        return;
    }
    const QString language = preferences_.language();
    const QString path = QFileDialog::getSaveFileName(this, t("action_save_annotated", language),
                                                      QStringLiteral("annotated.pgn"),
                                                      QStringLiteral("PGN (*.pgn)"));
    if (!path.isEmpty()) {
        controller_->save_annotated(path);
    }
}

void AnalysisView::copy_annotated() {
    const QString text = controller_->annotated_pgn();
    // Returning here leaves the clipboard's present content alone and reports no copy.
    if (text.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setText(text);
    analysis_page_->set_status(t("annotated_copied", preferences_.language()));
}

void AnalysisView::show_best_moves() {
    // The review's arrows belong to the main line: on a side line only up to its branch.
    QList<review::AnnotatedResult> records = controller_->review().annotated;
    // A side line from ply 6 keeps records 0 to 5, the ones for the six shared moves; one from ply
    // 0 keeps none. The cut is made on a local list, so the controller's review stays whole.
    if (const auto from = controller_->side_line_from()) {
        records = records.mid(0, *from);
    }
    board_->set_results(records);
}

// Feeds the coach's conversation into the chat page: a reply is begun, grows by chunks and may end
// as an error or an empty reply.
void AnalysisView::connect_coach() {
    connect(coach_, &CoachController::conversation_opened, this, [this](const QString& notice) {
        // The history is cleared first, or the opening notice would be wiped with it.
        chat_page_->clear_history();
        chat_page_->append_notice(notice);
    });
    connect(coach_, &CoachController::notice, chat_page_, &ChatPage::append_notice);
    connect(coach_, &CoachController::question_shown, chat_page_, &ChatPage::append_user);
    connect(coach_, &CoachController::reply_started, chat_page_, &ChatPage::begin_assistant);
    connect(coach_, &CoachController::reply_chunk, chat_page_, &ChatPage::append_chunk);
    connect(coach_, &CoachController::reply_failed, chat_page_, &ChatPage::show_error);
    connect(coach_, &CoachController::reply_empty, this, [this](const QString& notice) {
        // The reply already begun is dropped before the notice is added, so no empty bubble stays
        // above it.
        chat_page_->drop_empty_reply();
        chat_page_->append_notice(notice);
    });
    connect(coach_, &CoachController::replying_changed, chat_page_, &ChatPage::set_busy);
    connect(coach_, &CoachController::sign_in_needed, this, &AnalysisView::ask_to_sign_in);
}

// Carries changed preferences to the board while the view is open. The depth also concerns the
// engine, so it alone restarts the live evaluation here.
void AnalysisView::connect_preferences() {
    connect(&preferences_, &Preferences::piece_set_changed, board_, &BoardWidget::set_piece_set);
    connect(&preferences_, &Preferences::board_theme_changed, board_,
            &BoardWidget::set_board_theme);
    connect(&preferences_, &Preferences::sound_changed, this, [this](const QString& set, bool on) {
        board_->set_sound_set(set);
        board_->set_sound_enabled(on);
    });
    connect(&preferences_, &Preferences::hint_enabled_changed, board_,
            &BoardWidget::set_hint_enabled);
    connect(&preferences_, &Preferences::eval_depth_changed, this, [this](int depth) {
        board_->set_eval_depth(depth);
        // The board takes the new depth first, then the controller is told to retry and asked for
        // an evaluation of the current position.
        controller_->retry_live_eval();
        controller_->request_live_eval();
    });
}

// Left and Right step by one move, Home and Up go to the start, End and Down to the end of the
// line.
void AnalysisView::add_navigation_keys() {
    // Anywhere in the module, not only on the board; text fields keep these keys, since
    // they claim them before any shortcut sees them.
    const auto add = [this](QList<QKeySequence> keys, auto step) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        // This context makes the keys work while the focus is in this view or a child of it, which
        // requires the action to be added to the view below.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, step] {
            // Tested on each key press, not when the action is made: while a position is being
            // edited, the keys must not move the game underneath.
            if (!board_->is_editing()) {
                step();
            }
        });
        addAction(action);
    };
    add({QKeySequence(Qt::Key_Left)}, [this] { controller_->step(-1); });
    add({QKeySequence(Qt::Key_Right)}, [this] { controller_->step(1); });
    add({QKeySequence(Qt::Key_Home), QKeySequence(Qt::Key_Up)}, [this] { controller_->go_to(0); });
    add({QKeySequence(Qt::Key_End), QKeySequence(Qt::Key_Down)},
        [this] { controller_->go_to_end(); });
}

// Offers to sign in when the coach needs an account, and then sends the question that was held up.
void AnalysisView::ask_to_sign_in(const QString& question) {
    const QString language = preferences_.language();
    if (!ask_yes_no(this, language, t("cloud_account_title", language),
                    t("cloud_account_needs_signin", language))) {
        return;
    }
    // The token is read straight after the signal, so the question is sent again only if the
    // sign-in is completed before the emit returns. Otherwise it is not sent from here.
    emit account_requested();
    if (!preferences_.account().token.isEmpty()) {
        coach_->send(question);
    }
}

bool AnalysisView::paste_text(const QString& text) {
    return controller_->paste_text(text);
}

bool AnalysisView::open_file(const QString& path, LoadSource source) {
    return controller_->open_file(path, source);
}

void AnalysisView::open_file_dialog() {
    const QString language = preferences_.language();
    const QString path = choose_open_file(this, t("action_open_pgn", language),
                                          QStringLiteral("PGN (*.pgn);;All files (*.*)"));
    if (!path.isEmpty()) {
        open_file(path);
    }
}

// Common gate for each way a picture comes in. It brings the analysis tab forward even when it
// refuses, so that a status text can be seen. Where picture reading is not enabled it refuses
// without setting a text.
bool AnalysisView::picture_refused() {
    side_tabs_->setCurrentWidget(analysis_page_);
    if (!image_reader_->enabled()) {
        return true;
    }
    // The run belongs to the game on the board: a picture would replace it under the run.
    if (controller_->review_running()) {
        analysis_page_->set_status(t("image_busy_review", preferences_.language()));
        return true;
    }
    return false;
}

bool AnalysisView::read_picture(const QString& path) {
    // The gate runs first, and a refusal means the reader is never called. The reader is also told
    // whether the board is being edited.
    return !picture_refused() && image_reader_->read_image(path, board_->is_editing());
}

bool AnalysisView::read_picture(const QImage& image) {
    return !picture_refused() && image_reader_->read_image(image, board_->is_editing());
}

void AnalysisView::choose_picture() {
    // Checked before the file dialog, so the player is not asked for a picture that would then be
    // turned down.
    if (picture_refused() || !image_reader_->accepts_image()) {
        return;
    }
    if (board_->is_editing()) {
        // While the board is edited no file is asked for. The reader gets the editing flag and no
        // path, and the answer is left to it.
        image_reader_->read_image(QString(), true);
        return;
    }
    if (const auto path = choose_board_image(this, preferences_.language())) {
        // Goes through read_picture, which tests the conditions again, since they may have changed
        // while the dialog was open.
        read_picture(*path);
    }
}

// Gives the tabs their captions, which are empty until the first call, and passes the language on
// to the child views.
void AnalysisView::retranslate(const QString& language) {
    side_tabs_->setTabText(0, t("tab_analysis", language));
    side_tabs_->setTabText(1, t("tab_chat", language));
    side_tabs_->setTabText(2, t("tab_stats", language));
    side_tabs_->setAccessibleName(QStringLiteral("sidePanelTabs"));
    board_->retranslate(language);
    analysis_page_->retranslate(language);
    eval_graph_->retranslate(language);
    // Rebuilds the reasons in the new language. They are made with the language stored in the
    // preferences, not the argument, so the preference must already be changed when this is
    // called.
    show_ply_panels();
    chat_page_->retranslate(language);
    dashboard_page_->retranslate(language);
    image_reader_->set_language(language);
}

// Passes on the theme of the interface. The board's own colours and pieces are separate settings
// and arrive through connect_preferences.
void AnalysisView::set_theme(const QString& theme) {
    chat_page_->set_theme(theme);
    board_->set_theme(theme);
    analysis_page_->set_theme(theme);
    eval_graph_->set_theme(theme);
    dashboard_page_->set_theme(theme);
}

} // namespace tarnwick::gui
