#include "support/board_picture.h"

#include "support/environment.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <random>

namespace tarnwick::test {

QString piece_set_dir(const QString& set) {
    const QString shipped = QDir(source_dir()).filePath("assets/pieces/" + set);
    if (QFileInfo::exists(shipped + "/wK.svg")) {
        return shipped;
    }
    return "/usr/share/pychess/pieces/" + set;
}

namespace {

QString piece_file(const QString& dir, QChar letter) {
    const QChar color = letter.isUpper() ? 'w' : 'b';
    const QString upper = QString("%1/%2%3.svg").arg(dir).arg(color).arg(letter.toUpper());
    if (QFileInfo::exists(upper)) {
        return upper;
    }
    return QString("%1/%2%3.svg").arg(dir).arg(color).arg(letter.toLower());
}

} // namespace

QImage render_board(const BoardPicture& p) {
    const int board = p.square * 8;
    const int width = p.width > 0 ? p.width : p.left + board;
    const int height = p.height > 0 ? p.height : p.top + board;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(p.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString dir = piece_set_dir(p.piece_set);
    const QStringList ranks = p.placement.split('/');
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            // a8 (top-left from White's side) is a light square; so is h1 from Black's.
            painter.fillRect(p.left + col * p.square, p.top + row * p.square, p.square, p.square,
                             (row + col) % 2 == 0 ? p.light : p.dark);
        }
    }
    for (int row = 0; row < 8; ++row) {
        int col = 0;
        for (QChar ch : ranks.value(row)) {
            if (ch.isDigit()) {
                col += ch.digitValue();
                continue;
            }
            const int shown_row = p.flipped ? 7 - row : row;
            const int shown_col = p.flipped ? 7 - col : col;
            const double box = p.square * 0.88;
            const QPointF centre(p.left + (shown_col + 0.5) * p.square,
                                 p.top + (shown_row + 0.5) * p.square);
            QSvgRenderer renderer(piece_file(dir, ch));
            renderer.render(&painter, QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box));
            ++col;
        }
    }
    painter.end();
    if (p.noise > 0) {
        std::mt19937 rng(12345);
        std::normal_distribution<double> jitter(0.0, p.noise);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int d = static_cast<int>(std::lround(jitter(rng)));
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                               std::clamp(qBlue(c) + d, 0, 255));
            }
        }
    }
    return image;
}

recognize::ImageArray to_image_array(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    recognize::ImageArray array(rgb.height(), rgb.width(), 3);
    for (int r = 0; r < rgb.height(); ++r) {
        const uchar* line = rgb.constScanLine(r);
        std::copy(line, line + rgb.width() * 3, &array.at(r, 0, 0));
    }
    return array;
}

} // namespace tarnwick::test
