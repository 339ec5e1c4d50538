#pragma once

#include "core/library/library_import.h"
#include "core/library/library_list.h"
#include "core/library/library_stats.h"
#include "core/library/review_queue_worker.h"
#include "core/review/annotated_result.h"
#include "core/worker_holder.h"
#include "data/library_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick::gui {

// A stored game as the Analysis module opens it: no engine work needed.
struct StoredGame {
    qint64 id = 0;
    QString pgn;
    QList<review::AnnotatedResult> records; // empty for a game not yet reviewed
    std::optional<double> accuracy;
    std::optional<int> depth;
};

// The game library's controller: owns the store (the GUI thread's connection), the import
// and the review queue workers, and speaks in plain values. The list and the dashboard read
// the store through `store()`; every change ends in `library_changed`.
class LibraryController : public QObject {
    Q_OBJECT
public:
    // An empty path is library.sqlite in the data directory.
    explicit LibraryController(QString library_path = {}, QObject* parent = nullptr);
    ~LibraryController() override;

    // Null when the library could not be opened (`problem` says why).
    LibraryStore* store() const { return store_.get(); }
    const QString& problem() const { return problem_; }

    void set_language(const QString& language) { language_ = language; }
    void set_username(const QString& username) { username_ = username; }
    void set_analysis_depth(int depth) { depth_ = depth; }
    // For tests and tools.
    void set_engine_path(const QString& path) { engine_path_ = path; }
    void set_book_path(const QString& path) { book_path_ = path; }
    void set_engine_count(int engines) { engines_ = engines; }

    // The profile's older history, once.
    void migrate_history(const QList<QPair<QString, double>>& history, const QStringList& texts);

    void import_file(const QString& path, bool review);
    bool importing() const { return import_.running(); }
    void review_games(const QList<qint64>& ids);
    // After a start: goes on with a queue a restart broke off, unless it was paused.
    void resume_pending();
    void pause();
    void resume();
    void cancel();
    bool queue_running() const { return queue_.running(); }
    bool queue_paused() const { return paused_; }

    // A review finished in the Analysis module joins the library (the game too, when new).
    void record_analysis(const QString& pgn, const QList<review::AnnotatedResult>& records,
                         double accuracy, int depth);

    bool delete_games(const QList<qint64>& ids);
    bool export_games(const QList<qint64>& ids, bool annotated, const QString& path);
    std::optional<StoredGame> stored_game(qint64 id) const;

    // The dashboard's figures, worked out on a worker; a newer request replaces an older one.
    void request_dashboard(const library::StatsFilter& filter);
    // The list's games for a query, the same way.
    void request_list(const library::ListQuery& query);

    // Stops the workers within `wait`; the queue resumes at the next start.
    void shutdown(std::chrono::milliseconds wait);
    // Every holder this controller owns, for a close that waits for all of them at once.
    QList<WorkerHolder*> holders() { return {&dashboard_, &list_, &import_, &queue_}; }

signals:
    void library_changed();
    void queue_changed(const tarnwick::library::QueueProgress& progress, bool running, bool paused);
    void import_progress(int games_read);
    void dashboard_ready(const tarnwick::library::Dashboard& board);
    void list_ready(const tarnwick::library::ListResult& result);
    void import_finished(const tarnwick::library::ImportReport& report);
    // A failure or a notice for the status line, already in the player's language.
    void notice(const QString& text);

private:
    void start_queue();
    void report(const LibraryError& error);

    QString path_;
    std::unique_ptr<LibraryStore> store_;
    QString problem_;
    QString language_ = QStringLiteral("zh-CN");
    QString username_;
    int depth_ = 14;
    std::optional<QString> engine_path_;
    std::optional<QString> book_path_;
    std::optional<int> engines_;
    bool review_after_import_ = false;
    bool paused_ = false;
    library::QueueProgress last_;
    WorkerHolder import_;
    WorkerHolder queue_;
    WorkerHolder dashboard_;
    WorkerHolder list_;
};

} // namespace tarnwick::gui
