#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/image_loading.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::recognize {

// The position read from a picture, White to move, and its doubtful points
// ("kings", "pawns").
struct RecognitionResult {
    QString fen;
    QStringList issues;
};

// Finds the board, classifies its squares with the shared classifier and validates
// the placement; the picture is read as seen from White's side. Throws RecognizeError.
RecognitionResult recognize(const ByteImage& image);
RecognitionResult recognize(const ByteImage& image, const std::optional<QString>& model_path);

} // namespace tarnwick::recognize

Q_DECLARE_METATYPE(tarnwick::recognize::RecognitionResult)
