#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/square_classify.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::recognize {

// The square classifier: silhouettes and colours are decided here, and only the shapes of
// the occupied squares go through the network, in one batch, on ONNX Runtime's CPU provider.
class OnnxClassifier {
public:
    // Throws RecognizeError "image_error_runtime" when ONNX Runtime cannot be loaded and
    // "image_error_model" when the model cannot be opened.
    explicit OnnxClassifier(const QString& path);
    ~OnnxClassifier();
    OnnxClassifier(const OnnxClassifier&) = delete;
    OnnxClassifier& operator=(const OnnxClassifier&) = delete;

    // One class index (see CLASSES) per patch of one board, read as a whole (see read_board
    // and consistent_shapes). The colours are judged on `detailed`, the same squares cut
    // larger, when given: at 32 px the thin parts of a white piece are mostly outline and
    // look as dark as a black piece.
    std::vector<int> predict(const std::vector<ImageArray>& patches,
                             const std::vector<ImageArray>& detailed = {}) const;
    // The same with how sure each square's reading is.
    struct BoardRead {
        std::vector<int> classes;
        std::vector<double> certainty; // see square_certainty
    };
    BoardRead read(const std::vector<ImageArray>& patches,
                   const std::vector<ImageArray>& detailed = {}) const;
    // The same from the board's squares already read without the network (read_board),
    // which may be done while the model is still being opened.
    BoardRead read(const std::vector<SquareReading>& readings) const;
    // The network's six scores for each shape (N x 1 x 28 x 28 values, row-major).
    std::vector<std::array<float, SHAPE_COUNT>> scores(const std::vector<float>& shapes) const;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

// How sure the reading of one square is, 0 to 1: for an empty square, how far its middle
// stays from looking like a piece; for a piece, the network's probability of the shape the
// board chose for it, less where its silhouette is barely large enough to be a piece.
double square_certainty(const SquareReading& reading, const std::array<float, SHAPE_COUNT>& scores,
                        int shape);

// A classifier for the shipped model, opened once per process and shared; a missing model
// file is "image_error_model".
std::shared_ptr<const OnnxClassifier> load_classifier();
std::shared_ptr<const OnnxClassifier> load_classifier(const std::optional<QString>& model_path);

// Whether ONNX Runtime can be loaded on this machine (it is loaded once per process).
bool onnx_runtime_available();
// Works out where ONNX Runtime may be found. Qt fills in the application's own paths
// lazily and not safely from two threads at once (the process can hang when it does), so
// whoever opens the model on another thread calls this first on its own.
void locate_runtime();

} // namespace tarnwick::recognize
