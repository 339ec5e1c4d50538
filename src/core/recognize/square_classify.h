#pragma once

#include "core/recognize/image_array.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tarnwick::recognize {

// Square classes by index: 0 empty, 1-6 white P N B R Q K, 7-12 black p n b r q k.
inline constexpr std::array<const char*, 13> CLASSES = {"1", "P", "N", "B", "R", "Q", "K",
                                                        "p", "n", "b", "r", "q", "k"};
inline constexpr int SHAPE_SIZE = 28;
inline constexpr int SHAPE_COUNT = 6; // pawn, knight, bishop, rook, queen, king

enum class PieceColor { white, black };

using BoardLabels = std::array<int, 64>; // row-major, row 0 = the picture's top = rank 8

// The silhouette of whatever stands on the square patch (cell x cell x 3).
Mask piece_mask(const ImageArray& patch);
// White or black from the brightness of the piece's own fill; absent for an empty mask.
std::optional<PieceColor> piece_color(const ImageArray& patch, const Mask& mask);
// The silhouette cropped, scaled into SHAPE_SIZE x SHAPE_SIZE and centred; values 0..1.
ImageArray normalize_shape(const Mask& mask);

// The placement of the 64 classes followed by " w - - 0 1".
QString fen_from_labels(const BoardLabels& labels);
// Doubtful readings: "kings" per side without exactly one king, "pawns" once.
QStringList validate_fen(const QString& fen);

namespace detail {
inline constexpr double MASK_THRESHOLD = 45.0;
inline constexpr double MIN_PIECE_AREA = 0.06;
inline constexpr double PIECE_LUMINANCE = 110.0;
} // namespace detail

} // namespace tarnwick::recognize
