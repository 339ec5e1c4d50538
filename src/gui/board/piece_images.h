#pragma once

#include "chess/types.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <memory>

class QSvgRenderer;

namespace tarnwick::gui {

// "w" or "b" followed by the upper-case piece letter: "wK", "bN".
QString piece_code(chess::Piece piece);

// SVG renderers of the piece sets, made once per set and piece and kept, and the pictures
// drawn from them. A missing file or an SVG that does not parse draws nothing.
class PieceImages {
public:
    PieceImages();
    ~PieceImages();
    PieceImages(const PieceImages&) = delete;
    PieceImages& operator=(const PieceImages&) = delete;

    // The renderer of assets/pieces/<set>/<code>.svg, or nullptr.
    QSvgRenderer* renderer(const QString& set, chess::Piece piece);
    // The piece in a transparent square of `pixels` logical pixels at `device_ratio`, drawn
    // with antialiasing; a null pixmap without a renderer. Pictures are kept by size, so
    // painting a board costs a few blits rather than a full SVG pass per piece.
    QPixmap pixmap(const QString& set, chess::Piece piece, double pixels,
                   double device_ratio = 1.0);

private:
    int set_id(const QString& set);

    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers_;
    QHash<QString, int> set_ids_;
    // Keyed by set, piece, device pixels and ratio packed into one number: the board asks
    // for some thirty pictures on every repaint.
    QHash<quint64, QPixmap> pixmaps_;
};

} // namespace tarnwick::gui
