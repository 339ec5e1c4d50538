/*
 * Registers the command that loads one picture and passes either the image or the loading failure
 * to the shared reporting functions.
 */
#include "cli/command.h"
#include "cli/helper_commands.h"
#include "cli/recognize_report.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/recognize.h"

#include <cstdio>

namespace tarnwick::cli {
namespace {

// Every picture that tarnwick-cli does not read itself: see recognize_here.
int run_recognize(const QStringList& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tarnwick-cli recognize IMAGE\n");
        return 2;
    }
    tune_heap_for_one_picture();
    // Requested before the image is loaded; the named local keeps the future alive until the
    // function is left.
    const std::future<void> opening = recognize::prepare_classifier();
    recognize::ByteImage image;
    try {
        image = recognize::load_image_array(args.first());
    } catch (...) {
        // The reporter gets whatever was thrown, so no loading exception leaves this function.
        return report_recognize_failure(std::current_exception());
    }
    report_recognition(image);
}

} // namespace

TARNWICK_CLI_COMMAND(recognize, RECOGNIZE.name, RECOGNIZE.usage, RECOGNIZE.summary, &run_recognize);

} // namespace tarnwick::cli
