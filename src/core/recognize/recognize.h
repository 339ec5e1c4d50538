#pragma once

#include "core/recognize/image_array.h"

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

// The picture file as height x width x 3 values of 0-255. Throws RecognizeError
// "image_error_read" when it cannot be decoded.
ImageArray load_image_array(const QString& path);

// Finds the board, classifies its squares with the shared classifier and validates
// the placement; the picture is read as seen from White's side. Throws RecognizeError.
RecognitionResult recognize(const ImageArray& image);
RecognitionResult recognize(const ImageArray& image, const std::optional<QString>& model_path);

} // namespace tarnwick::recognize

Q_DECLARE_METATYPE(tarnwick::recognize::RecognitionResult)
