#include "core/analysis/pgn_index_worker.h"

#include "chess/pgn_reader.h"
#include "data/pgn_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <cmath>

namespace tarnwick::analysis {

namespace {

// A batch goes out at least this often, so the picker fills while a big file is read; the
// first game goes out at once. A batch is also kept small, as the picker's sorted list takes
// each one in a single step on the GUI thread.
constexpr qint64 BATCH_MS = 100;
constexpr qsizetype BATCH_GAMES = 400;

int megabytes(qint64 bytes) {
    return int(std::ceil(double(bytes) / (1024.0 * 1024.0)));
}

} // namespace

PgnIndexWorker::PgnIndexWorker(QString path, QString language, QObject* parent)
    : Worker(parent), path_(std::move(path)), language_(std::move(language)) {
    qRegisterMetaType<PgnIndexEntry>();
    qRegisterMetaType<QList<PgnIndexEntry>>();
}

PgnIndexWorker* PgnIndexWorker::for_text(QString text, QString language, QObject* parent) {
    auto* worker = new PgnIndexWorker(QString(), std::move(language), parent);
    worker->text_ = std::move(text);
    return worker;
}

void PgnIndexWorker::work() {
    if (text_) {
        index(std::make_shared<const std::string>(text_->toStdString()));
        return;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(Failure{QStringLiteral("pgn_file_unreadable"), {}, file.errorString()});
        return;
    }
    // Asked before reading, so that a huge file costs nothing.
    if (file.size() > PGN_FILE_MAX_BYTES) {
        fail(Failure{QStringLiteral("pgn_file_too_large"),
                     {{QStringLiteral("size"), megabytes(file.size())},
                      {QStringLiteral("limit"), megabytes(PGN_FILE_MAX_BYTES)}},
                     {}});
        return;
    }
    // One read more than the cap tells a file that grew after the size was asked.
    const QByteArray bytes = file.read(PGN_FILE_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
        fail(Failure{QStringLiteral("pgn_file_unreadable"), {}, file.errorString()});
        return;
    }
    if (bytes.size() > PGN_FILE_MAX_BYTES) {
        fail(Failure{QStringLiteral("pgn_file_too_large"),
                     {{QStringLiteral("size"), megabytes(bytes.size())},
                      {QStringLiteral("limit"), megabytes(PGN_FILE_MAX_BYTES)}},
                     {}});
        return;
    }
    if (stop_requested()) {
        return;
    }
    index(std::make_shared<const std::string>(decode_pgn_bytes(bytes).toStdString()));
}

void PgnIndexWorker::index(const std::shared_ptr<const std::string>& text) {
    chess::PgnReader reader{std::string_view(*text)};
    QList<PgnIndexEntry> batch;
    QElapsedTimer since_batch;
    since_batch.start();
    int count = 0;
    int last_percent = -1;
    const auto flush = [&] {
        if (!batch.isEmpty()) {
            emit games_found(batch);
            batch.clear();
        }
        since_batch.restart();
    };
    while (!stop_requested()) {
        const std::optional<chess::Game> game = reader.next();
        if (!game) {
            break;
        }
        const auto [begin, end] = reader.last_span();
        batch.append(index_entry(*game, ++count, text, begin, end, language_));
        if (count == 1) {
            batch.last().parsed = std::make_shared<const chess::Game>(*game);
        }
        const int percent = text->empty() ? 100 : int(end * 100 / text->size());
        if (count == 1 || since_batch.elapsed() >= BATCH_MS || batch.size() >= BATCH_GAMES) {
            flush();
        }
        if (percent != last_percent) {
            last_percent = percent;
            emit progress(percent);
        }
    }
    if (stop_requested()) {
        return;
    }
    flush();
    emit progress(100);
    emit done(count);
}

} // namespace tarnwick::analysis

#include "moc_pgn_index_worker.cpp"
