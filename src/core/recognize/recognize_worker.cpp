#include "core/recognize/recognize_worker.h"

#include "core/recognize/recognize_error.h"

namespace tarnwick::recognize {

RecognizeWorker::RecognizeWorker(const QString& image_path, QObject* parent)
    : Worker(parent), image_path_(image_path) {
    qRegisterMetaType<RecognitionResult>();
}

void RecognizeWorker::work() {
    try {
        const std::future<void> opening = prepare_classifier();
        const ByteImage image = load_image_array(image_path_);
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
