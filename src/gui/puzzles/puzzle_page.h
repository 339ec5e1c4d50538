#pragma once

#include "gui/puzzles/puzzle_controller.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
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

    QWidget* panel() const { return _panel; }
    BoardWidget* board() const { return _board; }
    PuzzleController* controller() const { return _controller; }
    CollectionList* collection_list() const { return _list; }

private:
    void build();
    void connect_controller();
    void apply_icons();
    void refresh_view();
    void on_move_requested(int from_square, int to_square);
    void on_import();
    void on_delete();

    QString _language;
    QString _theme;
    FileChooser _choose_file;
    PuzzleController* _controller = nullptr;

    QSplitter* _splitter = nullptr;
    BoardWidget* _board = nullptr;
    QWidget* _panel = nullptr;
    QLabel* _status = nullptr;
    QLabel* _collections_label = nullptr;
    QPushButton* _import = nullptr;
    QPushButton* _delete = nullptr;
    CollectionList* _list = nullptr;
    QWidget* _nav_row = nullptr;
    QPushButton* _previous = nullptr;
    QLineEdit* _jump_edit = nullptr;
    QLabel* _jump_total = nullptr;
    QPushButton* _go = nullptr;
    QPushButton* _next = nullptr;
    QWidget* _solve_row = nullptr;
    QPushButton* _hint = nullptr;
    QPushButton* _retry = nullptr;
    QPushButton* _favorite = nullptr;
    bool _is_favorite_shown = false;
};

} // namespace tarnwick::gui
