#pragma once

#include "core/review/move_facts.h"
#include "gui/analysis/analysis_controller.h"

#include <QImage>
#include <QSplitter>
#include <QString>

class QTabWidget;

namespace tarnwick::gui {

class AnalysisPage;
class BoardWidget;
class ChatPage;
class CoachController;
class EvalGraph;
class ImageReadController;
class Preferences;
class DashboardPage;

// The Analysis module on screen: the board beside the Position, Analysis and dashboard
// tabs. It builds its controllers (the game and its review, the coach, the picture reader),
// passes what the player does to them and shows what they say; it holds no game state.
class AnalysisView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int BOARD_SPLIT = 532;
    static constexpr int PANEL_SPLIT = 390;

    // `image_recognition` says whether board pictures can be read (the build's setting).
    explicit AnalysisView(Preferences& preferences, QWidget* parent = nullptr,
                          bool image_recognition = image_recognition_built());
    static bool image_recognition_built();
    ~AnalysisView() override;

    AnalysisController* controller() const { return controller_; }
    CoachController* coach() const { return coach_; }
    ImageReadController* image_reader() const { return image_reader_; }
    BoardWidget* board() const { return board_; }
    EvalGraph* eval_graph() const { return eval_graph_; }
    QTabWidget* side_tabs() const { return side_tabs_; }
    AnalysisPage* analysis_page() const { return analysis_page_; }
    ChatPage* chat_page() const { return chat_page_; }
    DashboardPage* dashboard_page() const { return dashboard_page_; }

    // The ways a game or a picture comes in from the window (paste, drop, Ctrl+O). A file is
    // read on a worker: open_file answers whether the reading began, and the controller's
    // file_finished whether a game came of it.
    bool paste_text(const QString& text);
    bool open_file(const QString& path, LoadSource source = LoadSource::file);
    void open_file_dialog();
    // Reads a board picture, refused while a review runs or the board is being edited.
    bool read_picture(const QString& path);
    bool read_picture(const QImage& image);
    void choose_picture();

    void retranslate(const QString& language);
    void set_theme(const QString& theme);

signals:
    // The window shows the Analysis module (a game came from another module).
    void module_requested();
    // The player agreed to sign in: the window opens the account dialog (modal) before
    // this signal returns.
    void account_requested();

private:
    void build(bool image_recognition);
    void connect_board();
    void connect_pages();
    void connect_controller();
    void connect_coach();
    void connect_preferences();
    void add_navigation_keys();
    void on_move_requested(int from_square, int to_square);
    bool picture_refused();
    void show_best_moves();
    void connect_review_panels();
    void show_review_panels(const ReviewView& review);
    // The graph's marker and the why panel follow the shown ply of the main line.
    void show_ply_panels();
    void show_live_lines(const QString& fen, const QList<engine::LiveLine>& lines,
                         std::optional<int> depth);
    void go_to_main_ply(int ply);
    void save_annotated();
    void copy_annotated();
    void ask_to_sign_in(const QString& question);

    Preferences& preferences_;
    AnalysisController* controller_ = nullptr;
    CoachController* coach_ = nullptr;
    ImageReadController* image_reader_ = nullptr;
    BoardWidget* board_ = nullptr;
    EvalGraph* eval_graph_ = nullptr;
    QList<review::MoveFacts> facts_; // of the shown review, one per reviewed move
    QString lines_fen_;              // the position the engine lines panel lists lines for
    QTabWidget* side_tabs_ = nullptr;
    AnalysisPage* analysis_page_ = nullptr;
    ChatPage* chat_page_ = nullptr;
    DashboardPage* dashboard_page_ = nullptr;
};

} // namespace tarnwick::gui
