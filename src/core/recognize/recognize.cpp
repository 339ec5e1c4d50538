#include "core/recognize/recognize.h"

#include "app/resources.h"
#include "core/recognize/board_detect.h"
#include "core/recognize/board_reading.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/orientation.h"
#include "core/recognize/square_classify.h"

#include <algorithm>
#include <array>
#include <future>

namespace tarnwick::recognize {

std::shared_ptr<const OnnxClassifier> load_classifier() {
    return load_classifier(get_recognizer_model_path());
}

std::future<void> prepare_classifier() {
    // The paths are found on this thread, before the other one starts: see locate_runtime.
    const std::optional<QString> model_path = get_recognizer_model_path();
    locate_runtime();
    return std::async(std::launch::async, [model_path] {
        try {
            load_classifier(model_path);
        } catch (...) {
            // recognize() opens the model again and reports why it cannot.
        }
    });
}

RecognitionResult recognize(const ByteImage& image, const std::optional<QString>& model_path) {
    // The first recognition of a process loads ONNX Runtime and opens the model, which costs
    // as much as reading the board: both go on side by side.
    locate_runtime();
    std::future<std::shared_ptr<const OnnxClassifier>> opening =
        std::async(std::launch::async, [model_path] { return load_classifier(model_path); });
    const BoardBox box = detect_board(image);
    // One cut at twice the size: the colours are judged on it, the shapes on its halves.
    const std::vector<ImageArray> detailed = extract_cells(image, box, detail::DETAIL_CELL);
    std::vector<ImageArray> patches;
    patches.reserve(detailed.size());
    for (const ImageArray& patch : detailed) {
        patches.push_back(halve(patch));
    }
    // Emptiness, silhouettes and colours need no network: they are read while the model
    // may still be opening.
    const std::vector<SquareReading> readings = read_board(patches, detailed);
    const std::shared_ptr<const OnnxClassifier> classifier = opening.get();
    const OnnxClassifier::BoardRead read = classifier->read(readings);
    BoardLabels labels{};
    std::array<double, 64> certainty{};
    std::copy_n(read.classes.begin(), std::min<std::size_t>(read.classes.size(), 64),
                labels.begin());
    std::copy_n(read.certainty.begin(), std::min<std::size_t>(read.certainty.size(), 64),
                certainty.begin());
    const Orientation orientation = find_orientation(labels, detailed);
    if (orientation.turned) {
        labels = turned_board(labels);
        certainty = turned_board(certainty);
    }
    RecognitionResult result;
    result.fen = fen_from_labels(labels);
    result.issues = validate_fen(result.fen);
    result.turned = orientation.turned;
    result.orientation_confidence = orientation.confidence;
    result.orientation_basis = orientation.basis == Orientation::Basis::coordinates
                                   ? QStringLiteral("coordinates")
                                   : QStringLiteral("pieces");
    result.doubtful = doubtful_squares(certainty);
    return result;
}

QList<int> doubtful_squares(const std::array<double, 64>& certainty) {
    QList<int> rows; // row-major from rank 8, as the labels
    for (int i = 0; i < 64; ++i) {
        if (certainty[static_cast<std::size_t>(i)] < DOUBTFUL_BELOW) {
            rows.append(i);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return certainty[static_cast<std::size_t>(a)] < certainty[static_cast<std::size_t>(b)];
    });
    QList<int> squares;
    for (const int row_major : rows.mid(0, MAX_DOUBTFUL)) {
        squares.append((7 - row_major / 8) * 8 + row_major % 8);
    }
    return squares;
}

RecognitionResult recognize(const ByteImage& image) {
    return recognize(image, get_recognizer_model_path());
}

} // namespace tarnwick::recognize
