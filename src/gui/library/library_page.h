#pragma once

#include "core/library/library_list.h"
#include "core/library/review_queue_worker.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace tarnwick::gui {

class LibraryController;
class LibraryModel;

// The Library module: every stored game in a sortable, filtered list, the review queue's
// progress, and the actions on games. It shows and reports; the window carries the actions
// out through the library controller.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPage(QWidget* parent = nullptr);

    // The list reads its games through `library`'s workers and its rows from its store.
    void set_library(LibraryController* library);
    // The library changed: the count, the rows and the openings of the filter again.
    void refresh();
    // What a list request found; only the latest request's answer is shown.
    void show_list(const tarnwick::library::ListResult& result);
    // Typing waits this long for the next key before the list is asked for again.
    static constexpr int FILTER_DELAY_MS = 250;
    void show_queue(const tarnwick::library::QueueProgress& progress, bool running, bool paused);
    void show_notice(const QString& text);
    void retranslate(const QString& language);
    void set_theme(const QString& theme);

    // The selected games, or every game the filter shows when none is selected.
    QList<qint64> chosen_ids() const;
    QList<qint64> selected_ids() const;
    LibraryModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QLineEdit* text_filter() const { return text_; }
    QComboBox* colour_filter() const { return colour_; }
    QLabel* queue_label() const { return queue_label_; }

signals:
    void import_requested(bool review);
    void review_requested(const QList<qint64>& ids);
    void pause_requested();
    void resume_requested();
    void cancel_requested();
    void open_requested(qint64 id);
    void delete_requested(const QList<qint64>& ids);
    void export_requested(const QList<qint64>& ids, bool annotated);
    // The games for `query` are wanted (answered by show_list).
    void list_requested(const tarnwick::library::ListQuery& query);

private:
    void build();
    library::ListQuery wanted_query() const;
    void request_list();
    void update_count();
    void update_buttons();

    QString language_;
    QString theme_;
    bool has_library_ = false;
    LibraryModel* model_;
    QTimer* filter_delay_;
    library::ListQuery requested_;
    bool answered_ = false;
    int total_ = 0;
    QLineEdit* player_;
    QComboBox* colour_;
    QComboBox* result_;
    QComboBox* opening_;
    QLineEdit* date_from_;
    QLineEdit* date_to_;
    QLineEdit* text_;
    QTableView* table_;
    QLabel* count_label_;
    QLabel* queue_label_;
    QLabel* notice_label_;
    QProgressBar* queue_bar_;
    QPushButton* import_button_;
    QPushButton* import_review_button_;
    QPushButton* review_button_;
    QPushButton* pause_button_;
    QPushButton* cancel_button_;
    QPushButton* open_button_;
    QPushButton* delete_button_;
    QPushButton* export_button_;
    QPushButton* export_annotated_button_;
    bool queue_running_ = false;
    bool queue_paused_ = false;
    library::QueueProgress progress_;
};

} // namespace tarnwick::gui
