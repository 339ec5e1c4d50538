/*
 * Runs one picture reading at a time on a worker and turns its outcome into signals. Both
 * read_image() overloads check acceptance before they create a worker, and start() connects it and
 * hands it to the holder. The holder's current worker is what running() reports, so it also blocks
 * the next reading. A success gives a position and then a status text, a failure only a status
 * text.
 */
#include "gui/analysis/image_read_controller.h"

#include "app/build_features.h"
#include "app/i18n.h"
#include "core/recognize/recognize_worker.h"

#include <QStringList>

namespace tarnwick::gui {

ImageReadController::ImageReadController(QObject* parent, bool enabled)
    : QObject(parent), enabled_(enabled), language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    // The end of a reading is announced from the holder's signal, not in on_done() or on_failed(),
    // so neither needs to do it.
    connect(&workers_, &WorkerHolder::finished, this, [this] { emit running_changed(false); });
}

ImageReadController::~ImageReadController() {
    shutdown();
}

bool ImageReadController::image_recognition_enabled() {
    return IMAGE_RECOGNITION_ENABLED != 0;
}

bool ImageReadController::read_image(const QString& path, bool board_editing) {
    if (!accepts_image() || board_editing) {
        // A null worker stands for a refusal; since no worker was created, there is nothing to
        // free.
        return start(nullptr, board_editing);
    }
    return start(new recognize::RecognizeWorker(path), board_editing);
}

bool ImageReadController::read_image(const QImage& image, bool board_editing) {
    if (!accepts_image() || board_editing) {
        return start(nullptr, board_editing);
    }
    return start(new recognize::RecognizeWorker(image), board_editing);
}

bool ImageReadController::start(Worker* worker, bool board_editing) {
    if (!worker) {
        // The hint appears only when editing is the sole obstacle; a reader that is off or busy
        // refuses silently.
        if (board_editing && accepts_image()) {
            emit status_changed(t(QStringLiteral("edit_finish_first"), language_));
        }
        return false;
    }
    // The cast relies on both callers passing a RecognizeWorker.
    auto* reader = static_cast<recognize::RecognizeWorker*>(worker);
    // Connected before the worker starts, so that an early result is not lost.
    connect(reader, &recognize::RecognizeWorker::done, this, &ImageReadController::on_done);
    connect(reader, &Worker::failed, this, &ImageReadController::on_failed);
    workers_.start(reader);
    emit status_changed(t(QStringLiteral("image_reading"), language_));
    emit running_changed(true);
    return true;
}

QString ImageReadController::status_text(const recognize::RecognitionResult& result,
                                         const QString& language) {
    QStringList seen;
    QStringList texts;
    for (const QString& issue : result.issues) {
        // Issues "a", "b", "a" are named as two texts, in order of first appearance.
        if (!seen.contains(issue)) {
            seen.append(issue);
            texts.append(t(QStringLiteral("image_issue_") + issue, language));
        }
    }
    QString text = texts.isEmpty()
                       ? t(QStringLiteral("image_done"), language)
                       : t(QStringLiteral("image_done_issues"), language,
                           {{QStringLiteral("issues"), texts.join(QStringLiteral(", "))}});
    const qsizetype doubtful = result.doubtful.size();
    if (doubtful > 0) {
        const QString key =
            doubtful == 1 ? QStringLiteral("image_doubtful_one") : QStringLiteral("image_doubtful");
        // English needs a space between the two sentences; other languages join them directly.
        const QString separator =
            language == QLatin1String(LANGUAGE_EN) ? QStringLiteral(" ") : QString();
        text +=
            separator + t(key, language, {{QStringLiteral("count"), QString::number(doubtful)}});
    }
    return text;
}

void ImageReadController::on_done(const recognize::RecognitionResult& result) {
    emit position_read(result.fen, result.turned, result.doubtful);
    emit status_changed(status_text(result, language_));
}

void ImageReadController::on_failed(const Failure& failure) {
    emit status_changed(failure.message(language_));
}

void ImageReadController::drop_reading() {
    // Without a running reading nothing is emitted, so listeners get no stray change.
    if (running()) {
        workers_.drop();
        emit running_changed(false);
    }
}

void ImageReadController::shutdown() {
    workers_.close(std::chrono::milliseconds(IMAGE_STOP_WAIT_MS));
}

} // namespace tarnwick::gui
