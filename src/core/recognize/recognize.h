#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/image_loading.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>
#include <future>
#include <optional>

namespace tarnwick::recognize {

// The position read from a picture, White to move, and its doubtful points
// ("kings", "pawns"). The position is always as seen from White's side: a picture of the
// board seen from Black's side is turned back, and says so.
struct RecognitionResult {
    QString fen;
    QStringList issues;
    bool turned = false; // the picture showed the board from Black's side
    double orientation_confidence = 0.5;
    QString orientation_basis; // "coordinates" or "pieces"
    // The squares (a1 = 0 ... h8 = 63) read least surely, the least sure first.
    QList<int> doubtful;
};

// Squares whose reading is less sure than this are doubtful, at most MAX_DOUBTFUL of them.
inline constexpr double DOUBTFUL_BELOW = 0.6;
inline constexpr int MAX_DOUBTFUL = 8;

// Starts loading ONNX Runtime and opening the shipped model in the background, so that they
// are ready once the picture is decoded; the future ends when they are (or have failed,
// which recognize() then reports). Does nothing more once the model is open.
std::future<void> prepare_classifier();

// Finds the board, classifies its squares with the shared classifier and validates
// the placement; the picture is read as seen from White's side. Throws RecognizeError.
RecognitionResult recognize(const ByteImage& image);
RecognitionResult recognize(const ByteImage& image, const std::optional<QString>& model_path);

// The squares (a1 = 0) of a certainty per square (row-major from rank 8) below
// DOUBTFUL_BELOW, the least sure first, at most MAX_DOUBTFUL.
QList<int> doubtful_squares(const std::array<double, 64>& certainty);

} // namespace tarnwick::recognize

Q_DECLARE_METATYPE(tarnwick::recognize::RecognitionResult)
