#include "app/i18n.h"
#include "chess/types.h"
#include "cli/command.h"
#include "cli/helper_commands.h"
#include "core/recognize/recognize.h"
#include "core/recognize/recognize_error.h"

#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwick::cli {
namespace {

// Prints the FEN read from a board picture (always as seen from White's side), the
// orientation the picture was read in, the least sure squares when there are any, then
// one line per doubtful point.
int run_recognize(const QStringList& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tarnwick-cli recognize IMAGE\n");
        return 2;
    }
#if defined(__GLIBC__)
    // The process reads one picture and ends. Its large buffers are kept on the heap and
    // reused rather than mapped afresh for each step, each page costing a fault.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    try {
        const std::future<void> opening = recognize::prepare_classifier();
        const recognize::RecognitionResult result =
            recognize::recognize(recognize::load_image_array(args.first()));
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
        // Everything is said: the process ends here rather than tearing down ONNX Runtime,
        // the model and Qt, which costs milliseconds and changes nothing.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(std::ferror(stdout) ? 1 : 0);
    } catch (const recognize::RecognizeError& error) {
        std::fprintf(stderr, "tarnwick-cli: %s: %s\n", error.failure().code.toUtf8().constData(),
                     error.failure().message(LANGUAGE_EN).toUtf8().constData());
        return 1;
    } catch (const std::exception&) {
        // As the window's worker does: anything else is a picture that could not be read.
        const Failure failure{QStringLiteral("image_error_read"), {}, {}};
        std::fprintf(stderr, "tarnwick-cli: %s: %s\n", failure.code.toUtf8().constData(),
                     failure.message(LANGUAGE_EN).toUtf8().constData());
        return 1;
    }
}

} // namespace

TARNWICK_CLI_COMMAND(recognize, RECOGNIZE.name, RECOGNIZE.usage, RECOGNIZE.summary, &run_recognize);

} // namespace tarnwick::cli
