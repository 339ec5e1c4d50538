/*
 * Reads one picture, from a path or from memory, on a worker: the picture is decoded while the
 * model loads, then recognized, and ends as a result or a failure code.
 */
#include "core/recognize/recognize_worker.h"

#include "core/recognize/image_loading.h"
#include "core/recognize/recognize_error.h"

namespace tarnwick::recognize {

RecognizeWorker::RecognizeWorker(const QString& image_path, QObject* parent)
    : Worker(parent), image_path_(image_path) {
    qRegisterMetaType<RecognitionResult>();
}

RecognizeWorker::RecognizeWorker(QImage image, QObject* parent)
    : Worker(parent), image_(std::move(image)) {
    qRegisterMetaType<RecognitionResult>();
}

void RecognizeWorker::work() {
    try {
        // Keep this named: a future from std::async waits in its destructor, so an unnamed one
        // would block here, before decoding starts.
        const std::future<void> opening = prepare_classifier();
        const ByteImage image =
            image_.isNull() ? load_image_array(image_path_) : image_array_from(image_);
        if (stop_requested()) {
            return;
        }
        const RecognitionResult result = recognize(image);
        if (!stop_requested()) {
            emit done(result);
        }
    } catch (const RecognizeError& error) {
        fail(error.failure());
    } catch (...) {
        fail(Failure{QStringLiteral("image_error_read"), {}, {}});
    }
}

} // namespace tarnwick::recognize

#include "moc_recognize_worker.cpp"
