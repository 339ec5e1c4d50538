#pragma once

#include "gui/puzzles/puzzle_controller.h"

#include <QListWidget>

namespace tarnwick::gui {

// The list of collections with the selected one's information lines below it. Only rows
// that carry an id can be chosen; the information lines are inert.
class CollectionList : public QListWidget {
    Q_OBJECT
public:
    explicit CollectionList(QWidget* parent = nullptr);

    // Refills the list without signalling; no row stays selected.
    void reset_rows(const QList<CollectionRow>& rows);
    void set_row_text(const QString& id, const QString& text);
    // Selects the row of `id` (none for an empty id) without signalling.
    void show_selected(const QString& id);
    // Replaces the information lines under the selected row.
    void set_info_lines(const QStringList& lines);

    QString selected_id() const;
    QListWidgetItem* item_of(const QString& id) const;
    QStringList info_lines() const;

signals:
    void collection_chosen(QString id);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void remove_info_lines();
};

} // namespace tarnwick::gui
