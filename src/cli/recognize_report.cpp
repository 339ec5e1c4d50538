#include "cli/recognize_report.h"

#include "app/i18n.h"
#include "chess/types.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/png_decode.h"
#include "core/recognize/recognize.h"
#include "core/recognize/recognize_error.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwick::cli {

void tune_heap_for_one_picture() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
}

int report_recognize_failure(const std::exception_ptr& failure) {
    Failure said{QStringLiteral("image_error_read"), {}, {}};
    try {
        std::rethrow_exception(failure);
    } catch (const recognize::RecognizeError& error) {
        said = error.failure();
    } catch (...) {
        // As the window's worker does: anything else is a picture that could not be read.
    }
    std::fprintf(stderr, "tarnwick-cli: %s: %s\n", said.code.toUtf8().constData(),
                 said.message(LANGUAGE_EN).toUtf8().constData());
    return 1;
}

void report_recognition(const recognize::ByteImage& image) {
    int code = 0;
    try {
        const recognize::RecognitionResult result = recognize::recognize(image);
        std::printf("%s\n", result.fen.toUtf8().constData());
        std::printf("orientation: %s (%s, %.2f)\n", result.turned ? "black" : "white",
                    result.orientation_basis.toUtf8().constData(), result.orientation_confidence);
        if (!result.doubtful.isEmpty()) {
            QStringList names;
            for (const int square : result.doubtful) {
                names << QString::fromStdString(chess::square_name(square));
            }
            std::printf("doubtful: %s\n", names.join(' ').toUtf8().constData());
        }
        for (const QString& issue : result.issues) {
            std::printf("%s\n", issue.toUtf8().constData());
        }
    } catch (...) {
        code = report_recognize_failure(std::current_exception());
    }
    // Everything is said: the process ends here rather than waiting for the model's
    // loading or tearing down ONNX Runtime, the model and Qt, which costs milliseconds and
    // changes nothing.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code != 0 ? code : (std::ferror(stdout) ? 1 : 0));
}

std::optional<int> recognize_here(const QStringList& args) {
    if (args.size() != 2) {
        return std::nullopt;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly) || !recognize::screenshot_png_header(file.peek(64)) ||
        file.size() > recognize::MAX_WHOLE_PNG) {
        return std::nullopt;
    }
    tune_heap_for_one_picture();
    // ONNX Runtime takes longer to start than the picture to decode and the board to be
    // found: it starts first.
    const std::future<void> opening = recognize::prepare_classifier();
    std::optional<recognize::ByteImage> image;
    try {
        image = recognize::decode_screenshot_png(file.readAll(), recognize::MAX_IMAGE_PIXELS);
    } catch (...) {
        return report_recognize_failure(std::current_exception());
    }
    if (!image) {
        // Damaged, or of a kind this decoder leaves alone after all: the helper's decoder
        // has the last word, as for every other picture.
        return std::nullopt;
    }
    report_recognition(*image);
}

} // namespace tarnwick::cli
