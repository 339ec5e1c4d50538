#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/image_loading.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <future>
#include <optional>

namespace tarnwick::recognize {

// The position read from a picture, White to move, and its doubtful points
// ("kings", "pawns").
struct RecognitionResult {
    QString fen;
    QStringList issues;
};

// Starts loading ONNX Runtime and opening the shipped model in the background, so that they
// are ready once the picture is decoded; the future ends when they are (or have failed,
// which recognize() then reports). Does nothing more once the model is open.
std::future<void> prepare_classifier();

// Finds the board, classifies its squares with the shared classifier and validates
// the placement; the picture is read as seen from White's side. Throws RecognizeError.
RecognitionResult recognize(const ByteImage& image);
RecognitionResult recognize(const ByteImage& image, const std::optional<QString>& model_path);

} // namespace tarnwick::recognize

Q_DECLARE_METATYPE(tarnwick::recognize::RecognitionResult)
