#pragma once

#include "app/assets.h"
#include "core/play/openings.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnwick::gui {

class OpeningPreview;

// The modal dialog in which the player picks the opening line a Play game starts from: the
// catalogue as a tree by category and family, one search field for English and Chinese
// names alike, and a preview of the position the line reaches.
class OpeningPicker : public QDialog {
    Q_OBJECT
public:
    OpeningPicker(QList<play::Opening> openings, QString language, const QString& piece_set,
                  const QString& board_theme, const std::optional<QString>& selected_name,
                  QWidget* parent = nullptr);

    // Catalogue index of the opening on show, absent in the empty state.
    std::optional<int> selected_index() const { return selected_; }
    std::optional<play::Opening> selected_opening() const;

    QLineEdit* search_field() const { return search_; }
    QTreeWidget* tree() const { return tree_; }
    OpeningPreview* preview() const { return preview_; }
    QPushButton* use_button() const { return use_button_; }
    QLabel* name_label() const { return name_; }
    QLabel* meta_label() const { return meta_; }
    QLabel* moves_label() const { return moves_; }
    // The leaf of a catalogue index.
    QTreeWidgetItem* leaf(int index) const { return leaf_by_index_.value(index); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_tree();
    void on_current_changed(QTreeWidgetItem* current);
    void on_search(const QString& text);
    void show_opening(int index);
    void show_empty();
    void make_current(QTreeWidgetItem* item);
    void move_up();
    // Scrolls so that the current line and as many of its headings as fit are in view.
    void bring_selection_into_view();
    void accept_item(QTreeWidgetItem* item);

    QList<play::Opening> openings_;
    QString language_;
    std::optional<int> selected_;

    QLineEdit* search_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    OpeningPreview* preview_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* moves_ = nullptr;
    QPushButton* use_button_ = nullptr;

    std::vector<QTreeWidgetItem*> leaves_; // catalogue order
    std::vector<QTreeWidgetItem*> families_;
    std::vector<QTreeWidgetItem*> categories_;
    QHash<int, QTreeWidgetItem*> leaf_by_index_;
};

// Runs the picker modally; the chosen opening, or absent when it was cancelled or closed.
std::optional<play::Opening>
choose_opening_dialog(QWidget* parent, const QList<play::Opening>& openings,
                      const QString& language, const QString& piece_set = DEFAULT_PIECE_SET,
                      const QString& board_theme = DEFAULT_BOARD_THEME,
                      const std::optional<QString>& selected_name = {});

} // namespace tarnwick::gui
