// Renders the pieces of SVG piece sets as the board reader sees them: on light and dark
// squares of many colours, at many sizes, shifted and blurred a little, cut to a 32-pixel
// patch and turned into a silhouette by the program's own piece_mask and normalize_shape.
// Writes one record per sample: the shape index (0 pawn ... 5 king) and 28 x 28 bytes.
//
//   render_pieces --out FILE [--samples N] [--seed S] SET_DIR...
#include "core/recognize/board_detect.h"
#include "core/recognize/square_classify.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

using namespace tarnwick;
using namespace tarnwick::recognize;

namespace {

constexpr std::array<char, 6> SHAPES = {'p', 'n', 'b', 'r', 'q', 'k'};

// Light and dark square colours of common boards; random ones are added on top.
constexpr std::array<std::array<const char*, 2>, 9> BOARDS = {{{"#ebecd0", "#739552"},
                                                               {"#f0d9b5", "#b58863"},
                                                               {"#dee3e6", "#8ca2ad"},
                                                               {"#e8e8e8", "#9e9e9e"},
                                                               {"#e8e0f0", "#9e8cb8"},
                                                               {"#fbe6d4", "#d08a5a"},
                                                               {"#ffffff", "#c0c0c0"},
                                                               {"#eeeed2", "#769656"},
                                                               {"#d9d9d9", "#6b6b6b"}}};

std::unique_ptr<QSvgRenderer> open_piece(const QDir& dir, char color, char shape) {
    for (const QString& name : {QString("%1%2.svg").arg(color).arg(shape),
                                QString("%1%2.svg").arg(color).arg(QChar(shape).toUpper())}) {
        if (dir.exists(name)) {
            auto renderer = std::make_unique<QSvgRenderer>(dir.filePath(name));
            if (renderer->isValid()) {
                return renderer;
            }
        }
    }
    return nullptr;
}

ImageArray to_array(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    ImageArray array(rgb.height(), rgb.width(), 3);
    for (int r = 0; r < rgb.height(); ++r) {
        const uchar* line = rgb.constScanLine(r);
        std::copy(line, line + rgb.width() * 3, &array.at(r, 0, 0));
    }
    return array;
}

void box_blur(ImageArray& image) {
    const ImageArray source = image;
    for (int r = 1; r + 1 < image.height; ++r) {
        for (int c = 1; c + 1 < image.width; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                float sum = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        sum += source.at(r + dr, c + dc, ch);
                    }
                }
                image.at(r, c, ch) = sum / 9.0f;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out_path;
    int samples = 200;
    unsigned seed = 1;
    QStringList set_dirs;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == "--out" && !args.isEmpty()) {
            out_path = args.takeFirst();
        } else if (arg == "--samples" && !args.isEmpty()) {
            samples = args.takeFirst().toInt();
        } else if (arg == "--seed" && !args.isEmpty()) {
            seed = args.takeFirst().toUInt();
        } else {
            set_dirs << arg;
        }
    }
    if (out_path.isEmpty() || set_dirs.isEmpty()) {
        std::fprintf(stderr,
                     "usage: render_pieces --out FILE [--samples N] [--seed S] SET_DIR...\n");
        return 2;
    }
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out_path));
        return 1;
    }
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    for (const QString& set_dir : set_dirs) {
        const QDir dir(set_dir);
        int written = 0, empty = 0, broken = 0, wrong_color = 0;
        for (char color : {'w', 'b'}) {
            for (int shape = 0; shape < 6; ++shape) {
                const auto renderer = open_piece(dir, color, SHAPES[shape]);
                if (!renderer) {
                    std::fprintf(stderr, "%s: no %c%c\n", qPrintable(set_dir), color,
                                 SHAPES[shape]);
                    continue;
                }
                for (int n = 0; n < samples; ++n) {
                    const int square = static_cast<int>(uniform(18, 120));
                    QColor light, dark;
                    if (chance(0.7)) {
                        const auto& board = BOARDS[rng() % BOARDS.size()];
                        light = QColor(board[0]);
                        dark = QColor(board[1]);
                    } else {
                        light = QColor::fromHsv(rng() % 360, rng() % 80, 190 + rng() % 66);
                        dark = QColor::fromHsv(rng() % 360, 40 + rng() % 160, 70 + rng() % 110);
                    }
                    const bool on_light = chance(0.5);
                    // A 3 x 3 piece of board around the square, so that a shifted cut
                    // shows the neighbouring squares as a real board would.
                    QImage image(square * 3, square * 3, QImage::Format_RGB888);
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    for (int r = 0; r < 3; ++r) {
                        for (int c = 0; c < 3; ++c) {
                            const bool same = (r + c) % 2 == 0;
                            painter.fillRect(c * square, r * square, square, square,
                                             same == on_light ? light : dark);
                        }
                    }
                    const double box = square * uniform(0.78, 0.96);
                    const double cx = square * 1.5 + uniform(-0.03, 0.03) * square;
                    const double cy = square * 1.5 + uniform(-0.03, 0.03) * square;
                    renderer->render(&painter, QRectF(cx - box / 2, cy - box / 2, box, box));
                    painter.end();
                    ImageArray array = to_array(image);
                    if (chance(0.3)) {
                        box_blur(array);
                    }
                    // The reader's cut is off by a few pixels and a little too large or small.
                    const double side = square * uniform(0.99, 1.01);
                    const int x = static_cast<int>(
                        std::lround(square * 1.5 - side / 2 + uniform(-0.015, 0.015) * square));
                    const int y = static_cast<int>(
                        std::lround(square * 1.5 - side / 2 + uniform(-0.015, 0.015) * square));
                    const int cut = std::max(8, static_cast<int>(std::lround(side)));
                    ImageArray crop(cut, cut, 3);
                    for (int r = 0; r < cut; ++r) {
                        for (int c = 0; c < cut; ++c) {
                            for (int ch = 0; ch < 3; ++ch) {
                                crop.at(r, c, ch) =
                                    array.at(std::clamp(y + r, 0, array.height - 1),
                                             std::clamp(x + c, 0, array.width - 1), ch);
                            }
                        }
                    }
                    ImageArray patch = resize_rgb(crop, MODEL_CELL, MODEL_CELL);
                    const double noise = chance(0.4) ? uniform(0, 6) : 0.0;
                    if (noise > 0) {
                        std::normal_distribution<float> jitter(0.0f, static_cast<float>(noise));
                        for (float& v : patch.values) {
                            v = std::clamp(v + jitter(rng), 0.0f, 255.0f);
                        }
                    }
                    const Mask mask = piece_mask(patch);
                    if (static_cast<double>(mask.count()) / mask.bits.size() <
                        detail::MIN_PIECE_AREA) {
                        ++empty;
                        continue;
                    }
                    // A cut that overhangs two sides of its square by a pixel puts half the
                    // edge on the neighbours: the whole patch becomes the silhouette.
                    if (static_cast<double>(mask.count()) / mask.bits.size() > 0.85) {
                        ++broken;
                        continue;
                    }
                    const auto seen = piece_color(patch, mask);
                    if (!seen || (*seen == PieceColor::white) != (color == 'w')) {
                        ++wrong_color;
                        continue; // read wrongly whatever the network would say
                    }
                    const ImageArray shape_image = normalize_shape(mask);
                    QByteArray record(1 + SHAPE_SIZE * SHAPE_SIZE, '\0');
                    record[0] = static_cast<char>(shape);
                    for (int i = 0; i < SHAPE_SIZE * SHAPE_SIZE; ++i) {
                        record[1 + i] = static_cast<char>(
                            static_cast<unsigned char>(std::lround(shape_image.values[i] * 255)));
                    }
                    out.write(record);
                    ++written;
                }
            }
        }
        std::fprintf(stderr,
                     "%-16s samples %5d  read as empty %4d  whole-square silhouette %4d  "
                     "wrong colour %4d\n",
                     qPrintable(QDir(set_dir).dirName()), written, empty, broken, wrong_color);
    }
    return 0;
}
