#include "core/recognize/recognize.h"

#include "app/resources.h"
#include "core/recognize/board_detect.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/square_classify.h"

#include <algorithm>

namespace tarnwick::recognize {

std::shared_ptr<const OnnxClassifier> load_classifier() {
    return load_classifier(get_recognizer_model_path());
}

RecognitionResult recognize(const ByteImage& image, const std::optional<QString>& model_path) {
    const BoardBox box = detect_board(image);
    // One cut at twice the size: the colours are judged on it, the shapes on its halves.
    const std::vector<ImageArray> detailed = extract_cells(image, box, detail::DETAIL_CELL);
    std::vector<ImageArray> patches;
    patches.reserve(detailed.size());
    for (const ImageArray& patch : detailed) {
        patches.push_back(halve(patch));
    }
    const std::shared_ptr<const OnnxClassifier> classifier = load_classifier(model_path);
    const std::vector<int> classes = classifier->predict(patches, detailed);
    BoardLabels labels{};
    std::copy_n(classes.begin(), std::min<std::size_t>(classes.size(), 64), labels.begin());
    RecognitionResult result;
    result.fen = fen_from_labels(labels);
    result.issues = validate_fen(result.fen);
    return result;
}

RecognitionResult recognize(const ByteImage& image) {
    return recognize(image, get_recognizer_model_path());
}

} // namespace tarnwick::recognize
