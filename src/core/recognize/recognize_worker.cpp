#include "core/recognize/recognize_worker.h"

#include "core/recognize/recognize_error.h"

namespace tarnwick::recognize {

RecognizeWorker::RecognizeWorker(const QString& image_path, QObject* owner)
    : QThread(owner), image_path_(image_path) {
    qRegisterMetaType<RecognitionResult>();
}

void RecognizeWorker::run() {
    try {
        const ImageArray image = load_image_array(image_path_);
        if (isInterruptionRequested()) {
            return;
        }
        const RecognitionResult result = recognize(image);
        if (!isInterruptionRequested()) {
            emit done(result);
        }
    } catch (const RecognizeError& error) {
        emit failed(error.code());
    } catch (...) {
        emit failed(QStringLiteral("image_error_read"));
    }
}

} // namespace tarnwick::recognize
