#pragma once

#include "chess/game.h"
#include "core/engine/analysis_result.h"
#include "core/review/move_classification.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>

class QButtonGroup;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace tarnwick::gui {

class EngineLines;
class KeyMoments;
class MoveListWidget;
class WhyPanel;

// The sides of the review filter, in button order; absent keeps both sides.
inline constexpr std::array<std::optional<chess::Color>, 3> REVIEW_SIDES{std::nullopt, chess::WHITE,
                                                                         chess::BLACK};

// The Position tab: the PGN editor that becomes the move list once a game is shown, the
// import / image / clear tools, the Analyze button with progress and status, and the review
// summary with its side filter. It only reports requests; the Analysis view drives it.
class AnalysisPage : public QWidget {
    Q_OBJECT
public:
    // `image_recognition` says whether board screenshots can be read in this build.
    explicit AnalysisPage(QWidget* parent = nullptr,
                          bool image_recognition = default_image_recognition());
    static bool default_image_recognition();

    QString pgn_text() const;
    void set_pgn(const QString& text);
    bool show_moves(const QString& pgn);
    // The game as the controller holds it, side lines included (node ids stay valid).
    bool show_game(const chess::Game& game);
    void show_editor();
    void set_current_ply(int ply);
    void set_current_node(chess::NodeId node);
    void clear();
    // Empties the editor, the move list and the review without asking anything of anyone.
    void clear_view();
    void set_theme(const QString& theme);
    void set_progress(int percent);
    void set_accuracy(std::optional<double> accuracy);
    void set_review(const QList<review::AnnotatedResult>& annotated);
    void set_move_labels(const QList<std::optional<review::MoveLabel>>& labels);
    void set_classification(const std::optional<review::ReviewSummary>& summary);
    void set_status(const QString& text);
    void set_busy(bool busy);
    void retranslate(const QString& language);

    bool busy() const { return busy_; }
    std::optional<chess::Color> review_side() const { return review_side_; }
    MoveListWidget* move_list() const { return move_list_; }
    // The review's panels: key moments over the moves, the selected move's reasons and the
    // live engine lines under them. The Analysis view fills and wires them.
    KeyMoments* key_moments() const { return key_moments_; }
    WhyPanel* why_panel() const { return why_panel_; }
    EngineLines* engine_lines() const { return engine_lines_; }
    QLabel* status_label() const { return status_label_; }
    void show_why_panel(bool shown);
    void show_engine_lines(bool shown);

signals:
    void analyze_requested(const QString& pgn);
    void stop_requested();
    void open_file_requested();
    void image_requested();
    void clear_requested();
    void ply_selected(int ply);
    void moves_shown(const QString& pgn);
    // The reviewed game as annotated PGN: to a file, to the clipboard.
    void save_annotated_requested();
    void copy_annotated_requested();

private:
    void on_primary_clicked();
    void on_side_clicked(int index);
    void refresh_review();
    void update_primary_button();
    void update_performance_line();
    void update_summary_card();
    void update_tool_icons();
    void update_details();

    bool image_recognition_;
    QString language_;
    QString theme_ = QStringLiteral("light");
    QList<review::AnnotatedResult> annotated_;
    std::optional<chess::Color> review_side_;
    bool busy_ = false;
    std::optional<double> accuracy_;
    // Which game the move list shows, counted up each time it shows another one, and the
    // game the review's labels belong to: labels go only onto the game that was reviewed.
    int shown_game_ = 0;
    int reviewed_game_ = -1;

    QPushButton* import_button_;
    QPushButton* image_button_;
    QPushButton* clear_button_;
    QStackedWidget* stack_;
    QPlainTextEdit* editor_;
    MoveListWidget* move_list_;
    KeyMoments* key_moments_;
    WhyPanel* why_panel_;
    EngineLines* engine_lines_;
    QScrollArea* details_;
    QSplitter* split_;
    bool had_why_ = false;
    QPushButton* save_button_;
    QPushButton* copy_button_;
    QFrame* summary_card_;
    QLabel* accuracy_label_;
    QWidget* filter_row_;
    QLabel* side_label_;
    QButtonGroup* side_group_;
    std::array<QPushButton*, 3> side_buttons_{};
    QLabel* counts_label_;
    QLabel* status_label_;
    QProgressBar* progress_;
    QPushButton* primary_button_;
};

} // namespace tarnwick::gui
