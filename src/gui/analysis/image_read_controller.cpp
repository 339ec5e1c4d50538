#include "gui/analysis/image_read_controller.h"

#include "app/build_features.h"
#include "app/i18n.h"
#include "core/recognize/recognize_worker.h"

#include <QStringList>

namespace tarnwick::gui {

ImageReadController::ImageReadController(QObject* parent, bool enabled)
    : QObject(parent), enabled_(enabled), language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {}

ImageReadController::~ImageReadController() {
    shutdown();
}

bool ImageReadController::image_recognition_enabled() {
    return IMAGE_RECOGNITION_ENABLED != 0;
}

bool ImageReadController::read_image(const QString& path, bool board_editing) {
    if (!accepts_image()) {
        return false;
    }
    if (board_editing) {
        emit status_changed(t(QStringLiteral("edit_finish_first"), language_));
        return false;
    }
    auto* worker = new recognize::RecognizeWorker(path, this);
    worker_ = worker;
    connect(worker, &recognize::RecognizeWorker::done, this, &ImageReadController::on_done);
    connect(worker, &recognize::RecognizeWorker::failed, this, &ImageReadController::on_failed);
    connect(worker, &QThread::finished, this, &ImageReadController::on_finished);
    emit status_changed(t(QStringLiteral("image_reading"), language_));
    emit running_changed(true);
    worker->start();
    return true;
}

QString ImageReadController::status_text(const recognize::RecognitionResult& result,
                                         const QString& language) {
    QStringList seen;
    QStringList texts;
    for (const QString& issue : result.issues) {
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
        const QString separator =
            language == QLatin1String(LANGUAGE_EN) ? QStringLiteral(" ") : QString();
        text +=
            separator + t(key, language, {{QStringLiteral("count"), QString::number(doubtful)}});
    }
    return text;
}

void ImageReadController::on_done(const recognize::RecognitionResult& result) {
    if (sender() != worker_) {
        return;
    }
    emit position_read(result.fen, result.turned, result.doubtful);
    emit status_changed(status_text(result, language_));
}

void ImageReadController::on_failed(const Failure& failure) {
    if (sender() != worker_) {
        return;
    }
    emit status_changed(failure.message(language_));
}

void ImageReadController::on_finished() {
    if (auto* worker = worker_.data(); worker && worker == sender()) {
        worker_.clear();
        worker->deleteLater();
        emit running_changed(false);
    }
}

recognize::RecognizeWorker* ImageReadController::release_worker() {
    recognize::RecognizeWorker* worker = worker_.data();
    worker_.clear();
    if (!worker) {
        return nullptr;
    }
    worker->disconnect(this);
    worker->requestInterruption();
    emit running_changed(false);
    return worker;
}

void ImageReadController::drop_reading() {
    if (recognize::RecognizeWorker* worker = release_worker()) {
        if (worker->isFinished()) {
            worker->deleteLater();
        } else {
            connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        }
    }
}

void ImageReadController::shutdown() {
    recognize::RecognizeWorker* worker = release_worker();
    if (!worker) {
        return;
    }
    if (worker->wait(IMAGE_STOP_WAIT_MS)) {
        delete worker;
        return;
    }
    // Still inside the classifier: it ends at its next check and frees itself.
    worker->setParent(nullptr);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
}

} // namespace tarnwick::gui
