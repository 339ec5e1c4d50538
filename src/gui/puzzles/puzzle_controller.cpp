#include "gui/puzzles/puzzle_controller.h"

#include "app/i18n.h"
#include "chess/san.h"
#include "core/puzzles/puzzle_import_worker.h"
#include "data/puzzles.h"
#include "gui/puzzles/jump_number.h"

#include <QTimer>
#include <algorithm>

namespace tarnwick::gui {

namespace {

const QStringList IMPORT_ERROR_CODES = {"unsupported_format", "empty", "read_error"};

} // namespace

PuzzleController::PuzzleController(QObject* parent)
    : QObject(parent), _language(DEFAULT_LANGUAGE) {}

PuzzleController::~PuzzleController() {
    shutdown();
}

void PuzzleController::set_language(const QString& language) {
    _language = language;
    emit view_changed();
}

PuzzleCollection* PuzzleController::current() const {
    if (_current < 0 || _current >= int(_collections.size())) {
        return nullptr;
    }
    return _collections[std::size_t(_current)].get();
}

qint64 PuzzleController::size() const {
    PuzzleCollection* collection = current();
    return collection ? collection->count() : 0;
}

void PuzzleController::refresh_collections(const QString& select_id) {
    _collections.clear();
    for (const CollectionDescriptor& descriptor : list_collections()) {
        _collections.push_back(std::make_unique<PuzzleCollection>(descriptor));
    }
    forget_selection();
    _favorite_keys = favorite_keys();
    emit collections_reset();
    emit board_cleared();

    const bool any = std::any_of(_collections.begin(), _collections.end(),
                                 [](const auto& collection) { return !collection->favorite(); });
    set_status(any ? QString() : QStringLiteral("puzzle_empty"));
    if (!select_id.isEmpty()) {
        select_collection(select_id);
    }
    emit view_changed();
}

void PuzzleController::forget_selection() {
    _current = -1;
    _solved.clear();
    _index = 0;
    drop_puzzle();
}

void PuzzleController::drop_puzzle() {
    _puzzle.reset();
    _session.reset();
    ++_session_serial;
}

void PuzzleController::select_collection(const QString& id) {
    for (int row = 0; row < int(_collections.size()); ++row) {
        if (!id.isEmpty() && _collections[std::size_t(row)]->id() == id) {
            load_collection(row);
            return;
        }
    }
    forget_selection();
    emit collection_selected({});
    emit board_cleared();
    emit view_changed();
}

void PuzzleController::load_collection(int row) {
    _current = row;
    PuzzleCollection* collection = current();
    _solved = solved_indices(collection->id());
    emit collection_selected(collection->id());
    const qint64 count = collection->count();
    if (count <= 0) {
        _index = 0;
        drop_puzzle();
        emit board_cleared();
        set_status(collection->favorite() ? QString() : QStringLiteral("puzzle_status_bad_data"));
        emit view_changed();
        return;
    }
    qint64 start = 0;
    while (_solved.contains(start)) {
        ++start;
    }
    load_puzzle(start < count ? start : 0);
}

void PuzzleController::load_puzzle(qint64 index) {
    PuzzleCollection* collection = current();
    if (!collection) {
        return;
    }
    std::optional<PuzzleRecord> record = collection->get(index);
    std::optional<puzzles::PuzzleSession> session;
    if (record) {
        session = puzzles::PuzzleSession::from_record(*record).session;
    }
    // The index moves onto an unreadable record too, so that Next goes past it.
    _index = index;
    if (!session) {
        drop_puzzle();
        emit board_cleared();
        set_status(QStringLiteral("puzzle_status_bad_data"));
        emit view_changed();
        return;
    }
    _puzzle = std::move(record);
    _session = std::move(session);
    ++_session_serial;
    emit puzzle_shown(_puzzle->fen, _session->human_color(), _session->applied_moves());
    set_status({});
    emit view_changed();
}

bool PuzzleController::accepts_moves() const {
    return _session && !_session->solved() && _session->is_human_turn();
}

bool PuzzleController::needs_promotion(int from, int to) const {
    if (!_session || from < 0 || from > 63 || to < 0 || to > 63) {
        return false;
    }
    const auto piece = _session->board().piece_at(from);
    const int rank = chess::square_rank(to);
    return piece && piece->type == chess::PAWN && (rank == 0 || rank == 7);
}

void PuzzleController::play_move(chess::Move move) {
    if (!accepts_moves() || !_session->board().is_legal(move)) {
        return;
    }
    const QString result = _session->play(move);
    if (result == "wrong") {
        add_missed_to_favorites();
        set_status(QStringLiteral("puzzle_status_wrong"));
        emit view_changed();
        return;
    }
    emit moves_played(_session->applied_moves());
    if (_session->solved()) {
        set_status(QStringLiteral("puzzle_status_solved"));
        mark_shown_solved();
    } else {
        set_status(QStringLiteral("puzzle_status_correct"));
        const quint64 serial = _session_serial;
        QTimer::singleShot(PUZZLE_REPLY_DELAY_MS, this, [this, serial] { play_reply(serial); });
    }
    emit view_changed();
}

void PuzzleController::play_reply(quint64 serial) {
    if (serial != _session_serial || !_session || _session->solved()) {
        return;
    }
    if (!_session->opponent_reply()) {
        return;
    }
    emit moves_played(_session->applied_moves());
    if (_session->solved()) {
        set_status(QStringLiteral("puzzle_status_solved"));
        mark_shown_solved();
    }
    emit view_changed();
}

void PuzzleController::mark_shown_solved() {
    PuzzleCollection* collection = current();
    if (!collection || _solved.contains(_index)) {
        return;
    }
    _solved.insert(_index);
    try {
        mark_solved(collection->id(), _index);
    } catch (const PuzzleStoreError& error) {
        set_status(QStringLiteral("puzzle_status_save_error"),
                   {{"error", QString::fromUtf8(error.what())}});
    }
}

void PuzzleController::add_missed_to_favorites() {
    PuzzleCollection* collection = current();
    if (!collection || !_puzzle) {
        return;
    }
    bool added = false;
    try {
        added = add_favorite(*_puzzle, collection->id());
    } catch (const PuzzleStoreError&) {
        // The miss itself is reported; a favourite that could not be written is not kept.
    }
    if (added) {
        _favorite_keys = favorite_keys();
        refresh_favorites_row();
    }
}

void PuzzleController::refresh_favorites_row() {
    for (auto& collection : _collections) {
        if (collection->favorite()) {
            // A new reader counts the rewritten file again.
            collection = std::make_unique<PuzzleCollection>(collection->meta());
            emit row_changed(collection->id());
        }
    }
}

void PuzzleController::hint() {
    if (!accepts_moves()) {
        return;
    }
    if (const auto expected = _session->expected_move()) {
        emit hint_shown(*expected);
        set_status(QStringLiteral("puzzle_status_hint"), {{"move", *expected}});
        emit view_changed();
    }
}

void PuzzleController::retry() {
    if (_puzzle) {
        load_puzzle(_index);
    }
}

void PuzzleController::previous() {
    if (current() && _index > 0) {
        load_puzzle(_index - 1);
    }
}

void PuzzleController::next() {
    if (current() && _index + 1 < size()) {
        load_puzzle(_index + 1);
    }
}

void PuzzleController::jump(const QString& text) {
    if (!current()) {
        return;
    }
    const qint64 target = jump_target(text, _index, size());
    if (target != _index) {
        load_puzzle(target);
    } else {
        emit view_changed();
    }
}

void PuzzleController::toggle_favorite() {
    PuzzleCollection* collection = current();
    if (!collection || !_puzzle) {
        return;
    }
    bool added = false;
    try {
        added = tarnwick::toggle_favorite(*_puzzle, collection->id());
    } catch (const PuzzleStoreError& error) {
        set_status(QStringLiteral("puzzle_status_save_error"),
                   {{"error", QString::fromUtf8(error.what())}});
        emit view_changed();
        return;
    }
    const bool in_favorites = collection->favorite();
    _favorite_keys = favorite_keys();
    refresh_favorites_row(); // replaces the favourites' reader, so `collection` may be gone
    if (in_favorites) {
        load_collection(_current);
    }
    set_status(added ? QStringLiteral("puzzle_favorited") : QStringLiteral("puzzle_unfavorited"));
    emit view_changed();
}

bool PuzzleController::import_running() const {
    return !_import_worker.isNull();
}

bool PuzzleController::start_import(const QString& path) {
    if (import_running()) {
        return false;
    }
    auto* worker = new puzzles::PuzzleImportWorker(path, {}, this);
    _import_worker = worker;
    connect(worker, &puzzles::PuzzleImportWorker::progress, this, [this](int count) {
        set_status(QStringLiteral("puzzle_status_importing"), {{"count", count}});
        emit view_changed();
    });
    connect(worker, &puzzles::PuzzleImportWorker::done, this, &PuzzleController::on_import_done);
    connect(worker, &puzzles::PuzzleImportWorker::failed, this,
            &PuzzleController::on_import_failed);
    connect(worker, &QThread::finished, this, &PuzzleController::on_import_finished);
    set_status(QStringLiteral("puzzle_status_loading"));
    worker->start();
    emit view_changed();
    return true;
}

void PuzzleController::on_import_done(const CollectionDescriptor& descriptor) {
    refresh_collections(descriptor.id);
    set_status(QStringLiteral("puzzle_status_imported"), {{"count", descriptor.count.value_or(0)}});
    emit view_changed();
}

void PuzzleController::on_import_failed(const QString& code, const QString& detail) {
    if (IMPORT_ERROR_CODES.contains(code)) {
        set_status(QStringLiteral("puzzle_import_error_") + code, {{"error", detail}});
    } else {
        set_status(QStringLiteral("puzzle_import_error_read_error"), {{"error", detail}});
    }
    emit view_changed();
}

void PuzzleController::on_import_finished() {
    if (_import_worker) {
        _import_worker->deleteLater();
        _import_worker.clear();
    }
    emit view_changed();
}

void PuzzleController::shutdown() {
    puzzles::PuzzleImportWorker* worker = _import_worker.data();
    _import_worker.clear();
    if (!worker) {
        return;
    }
    worker->disconnect(this);
    worker->requestInterruption();
    if (worker->wait(PUZZLE_SHUTDOWN_WAIT_MS)) {
        delete worker;
    } else {
        // Still writing after the wait: let it finish on its own instead of destroying a
        // running thread.
        worker->setParent(nullptr);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    }
    emit view_changed();
}

void PuzzleController::delete_collection(const QString& id) {
    if (id.isEmpty() || id == FAVORITES_COLLECTION_ID) {
        return;
    }
    try {
        tarnwick::delete_collection(id);
    } catch (const PuzzleStoreError& error) {
        refresh_collections();
        set_status(QStringLiteral("puzzle_status_save_error"),
                   {{"error", QString::fromUtf8(error.what())}});
        emit view_changed();
        return;
    }
    refresh_collections();
}

void PuzzleController::set_status(const QString& key, const QVariantMap& values) {
    _status_key = key;
    _status_values = values;
}

QString PuzzleController::status_text() const {
    return _status_key.isEmpty() ? QString() : t(_status_key, _language, _status_values);
}

QString PuzzleController::display_name(const QString& id) const {
    for (const auto& collection : _collections) {
        if (collection->id() != id) {
            continue;
        }
        if (collection->favorite()) {
            return t("puzzle_favorites_name", _language);
        }
        if (collection->builtin()) {
            return t("puzzle_builtin_name", _language);
        }
        return collection->name();
    }
    return {};
}

QString PuzzleController::row_text(const QString& id) const {
    for (const auto& collection : _collections) {
        if (collection->id() == id) {
            return QStringLiteral("%1 (%2)").arg(display_name(id)).arg(collection->count());
        }
    }
    return {};
}

QList<CollectionRow> PuzzleController::rows() const {
    QList<CollectionRow> result;
    for (const auto& collection : _collections) {
        result.append({collection->id(), row_text(collection->id())});
    }
    return result;
}

QString PuzzleController::selected_id() const {
    PuzzleCollection* collection = current();
    return collection ? collection->id() : QString();
}

qint64 PuzzleController::solved_below_size() const {
    // progress.json may remember positions past the end (favourites that were removed);
    // they are kept there but never counted.
    const qint64 total = size();
    return std::count_if(_solved.begin(), _solved.end(),
                         [total](qint64 index) { return index >= 0 && index < total; });
}

QStringList PuzzleController::info_lines() const {
    PuzzleCollection* collection = current();
    if (!collection) {
        return {};
    }
    if (!_puzzle) {
        if (collection->favorite() && collection->count() == 0) {
            return {t("puzzle_favorites_empty", _language)};
        }
        return {};
    }
    QStringList lines;
    lines << t("puzzle_info", _language,
               {{"name", display_name(collection->id())},
                {"solved", solved_below_size()},
                {"total", collection->count()}});
    if (_puzzle->rating && *_puzzle->rating != 0) {
        lines << t("puzzle_rating", _language, {{"rating", *_puzzle->rating}});
    }
    if (!_puzzle->themes.isEmpty()) {
        lines << t("puzzle_themes", _language, {{"themes", _puzzle->themes.join(", ")}});
    }
    return lines;
}

PuzzleControls PuzzleController::controls() const {
    PuzzleControls c;
    PuzzleCollection* collection = current();
    const qint64 total = size();
    c.collection_selected = collection != nullptr;
    c.hint = accepts_moves();
    c.retry = _session.has_value();
    c.favorite = _session.has_value();
    c.remove = collection && !collection->favorite();
    c.previous = collection && _index > 0;
    c.next = collection && _index < total - 1;
    c.is_favorite = _puzzle && _favorite_keys.contains(puzzle_key(*_puzzle));
    c.jump = collection && total > 0;
    if (c.jump) {
        c.jump_text = QString::number(_index + 1);
        c.jump_total = QStringLiteral("/%1").arg(total);
    }
    c.import = !import_running();
    return c;
}

} // namespace tarnwick::gui
