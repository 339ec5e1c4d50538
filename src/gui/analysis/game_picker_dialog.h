#pragma once

#include "core/analysis/pgn_index.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace tarnwick::gui {

class AnalysisController;
class GameListModel;
class Preferences;

// Lists the games of a multi-game file (players, result, date, moves, event) with a search
// box, and fills as the file's index grows. It shows and reports: the chosen game goes out
// as its number in the file, and its owner opens it.
class GamePickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit GamePickerDialog(const QString& language, QWidget* parent = nullptr);
    ~GamePickerDialog() override;

    void add_games(const QList<analysis::PgnIndexEntry>& games);
    void set_progress(int percent);
    // The whole file is indexed.
    void set_finished();
    void retranslate(const QString& language);

    int game_count() const;
    int shown_count() const;
    // The number (in the file) of the selected game, or 0.
    int selected_number() const;
    QLineEdit* search_box() const { return search_; }
    QTableView* table() const { return table_; }

signals:
    void game_chosen(int number);

private:
    void choose();
    void update_status();

    QString language_;
    GameListModel* model_;
    QSortFilterProxyModel* filter_;
    QLineEdit* search_;
    QTableView* table_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* open_;
    QPushButton* cancel_;
    int percent_ = 0;
    bool finished_ = false;
};

// Opens the picker over `parent` whenever `controller` asks the player to choose among the
// games of a file or paste, feeds it as the index grows and hands the answer back. The
// dialog is window-modal but opened without a loop of its own, so the index goes on.
void attach_game_picker(AnalysisController& controller, QWidget& parent,
                        const Preferences& preferences);

} // namespace tarnwick::gui
