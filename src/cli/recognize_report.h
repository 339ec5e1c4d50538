#pragma once

#include "core/recognize/image_array.h"

#include <QStringList>
#include <future>
#include <optional>

namespace tarnwick::cli {

// Reads the board of a decoded picture and prints what `recognize` prints: the FEN (as
// seen from White's side), the orientation chosen, the least sure squares when there are
// any, then one line per doubtful point; a failure goes to stderr. The caller has started
// the model's loading (prepare_classifier) as early as it could. Ends the process once all
// is said.
[[noreturn]] void report_recognition(const recognize::ByteImage& image);
// The same for a failure that came before the picture was decoded.
int report_recognize_failure(const std::exception_ptr& failure);

// `recognize IMAGE` without the helper, for the screenshots' own kind of PNG, which needs no
// Qt Gui to decode: nothing when the picture is of another kind (the helper reads it).
std::optional<int> recognize_here(const QStringList& args);

// Large buffers kept on the heap and reused rather than mapped afresh for each step: the
// process reads one picture and ends.
void tune_heap_for_one_picture();

} // namespace tarnwick::cli
