/*
 * Ties a puzzle controller to a board, a collection list and a panel of controls in one Qt widget.
 * Outside code steers it through the public setters and can reach the main parts through plain
 * pointer getters. Private handlers take the board's move requests and the import and delete
 * actions, while separate refresh methods cover the view and the story card. Importing asks for
 * its file through a replaceable function instead of a fixed dialog.
 */
#pragma once

#include "gui/puzzles/puzzle_controller.h"

#include <QWidget>
#include <functional>

// Declared outside the namespace on purpose: inside it, these names would become new tarnwick::gui
// types instead of Qt's.
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace tarnwick::gui {

class BoardWidget;
class CollectionList;

// The Puzzles module: the collection list, the board and the solving controls.
class PuzzlePage : public QWidget {
    Q_OBJECT
public:
    // Asks for the file to import: (parent, title, filter) -> path, empty when cancelled.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

    explicit PuzzlePage(QWidget* parent = nullptr);
    ~PuzzlePage() override;

    void refresh_collections(const QString& select_id = {});
    void retranslate(const QString& language);
    void set_theme(const QString& theme);
    void set_piece_set(const QString& name);
    void set_board_theme(const QString& name);
    void set_sound_enabled(bool enabled);
    void set_sound_set(const QString& name);
    // Stops a running import; the window is closing.
    void shutdown();

    // Replaces the file dialog (tests choose files without one).
    void set_file_chooser(FileChooser chooser);

    QWidget* panel() const { return panel_; }
    BoardWidget* board() const { return board_; }
    PuzzleController* controller() const { return controller_; }
    CollectionList* collection_list() const { return list_; }

private:
    void build();
    void connect_controller();
    void apply_icons();
    void refresh_view();
    // Only the two squares arrive here, so the piece of a promotion is not part of the request.
    void on_move_requested(int from_square, int to_square);
    void on_import();
    void on_delete();
    void refresh_story();

    QString language_;
    QString theme_;
    // Calling an empty std::function throws std::bad_function_call, so this must hold a target
    // before an import asks for a file.
    FileChooser choose_file_;
    PuzzleController* controller_ = nullptr;

    QSplitter* splitter_ = nullptr;
    BoardWidget* board_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* collections_label_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* delete_ = nullptr;
    QWidget* import_row_ = nullptr;
    QProgressBar* import_bar_ = nullptr;
    QPushButton* import_cancel_ = nullptr;
    CollectionList* list_ = nullptr;
    QWidget* nav_row_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLineEdit* jump_edit_ = nullptr;
    QLabel* jump_total_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* next_ = nullptr;
    QWidget* solve_row_ = nullptr;
    QPushButton* hint_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* favorite_ = nullptr;
    QPushButton* train_due_ = nullptr;
    QCheckBox* due_favorites_ = nullptr;
    QLabel* retention_ = nullptr;
    QWidget* story_card_ = nullptr;
    QLabel* story_text_ = nullptr;
    QPushButton* open_game_ = nullptr;
    bool is_favorite_shown_ = false;
};

} // namespace tarnwick::gui
