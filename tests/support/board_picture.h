#pragma once

#include "core/recognize/image_array.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace tarnwick::test {

// How to draw a board picture for the board reader's tests.
struct BoardPicture {
    QString placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
    QString piece_set = "cburnett"; // a folder of twelve piece SVGs
    int square = 40;
    int left = 0; // board origin inside the picture
    int top = 0;
    int width = 0; // picture size; 0 means just the board
    int height = 0;
    QColor light = QColor("#dee3e6");
    QColor dark = QColor("#8ca2ad");
    QColor background = QColor("#303030");
    bool flipped = false; // seen from Black's side
    double noise = 0.0;   // standard deviation of added grey noise
};

// The folder of a piece set: the shipped one if it exists, else Debian's pychess copy.
QString piece_set_dir(const QString& set);
// The board drawn the way the board canvas draws it (pieces in 0.88 of a square).
QImage render_board(const BoardPicture& picture);
recognize::ImageArray to_image_array(const QImage& image);

} // namespace tarnwick::test
