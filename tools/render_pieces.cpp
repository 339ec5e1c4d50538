// Renders board screenshots of piece sets the way real ones look (fill tints and gradients,
// grey instead of black, heavier or lighter lines, shadows, board colours, highlights,
// coordinates, square sizes of 24-120 px, blur, JPEG, noise), cuts them as the
// board reader does from a slightly misplaced box, and runs the reader's own square
// reading. Writes one record per piece read as occupied, whatever its colour: the shape
// index (0 pawn ... 5 king) and 28 x 28 bytes of its silhouette. Prints per set how many
// squares the steps before the network got wrong.
//
//   render_pieces --out FILE [--boards N] [--seed S] [--preview DIR] SET...
//   (--preview without --out draws each set's start position and a few boards of N.)
//   render_pieces --export-font FONT_FILE DIR
//
// A SET is a folder of twelve SVGs, a folder with one SVG sheet, or font:FILE.
#include "core/recognize/board_detect.h"
#include "core/recognize/board_reading.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/square_classify.h"
#include "support/board_picture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

using namespace tarnwick;
using namespace tarnwick::recognize;

namespace {

// Light and dark squares of common boards, the application's own first.
constexpr std::array<std::array<const char*, 2>, 16> BOARDS = {{{"#ebecd0", "#739552"},
                                                                {"#f0d9b5", "#b58863"},
                                                                {"#dee3e6", "#8ca2ad"},
                                                                {"#e8e8e8", "#9e9e9e"},
                                                                {"#e8e0f0", "#9e8cb8"},
                                                                {"#fbe6d4", "#d08a5a"},
                                                                {"#ffffff", "#c0c0c0"},
                                                                {"#eeeed2", "#769656"},
                                                                {"#fce4d0", "#c08050"},
                                                                {"#ffffdd", "#86a666"},
                                                                {"#f5f5dc", "#8b7355"},
                                                                {"#d9d9d9", "#6b6b6b"},
                                                                {"#ffce9e", "#d18b47"},
                                                                {"#e6e6e6", "#4a7a9c"},
                                                                {"#f0f0f0", "#b0b0b0"},
                                                                {"#eae9d2", "#4b7399"}}};

constexpr std::array<const char*, 8> CREAMS = {"#ffffcc", "#fff8dc", "#fffacd", "#f5f5dc",
                                               "#ffefd5", "#fdf5e6", "#faf0c8", "#fce4d0"};

constexpr std::array<QRgb, 5> WASHES = {qRgba(246, 246, 105, 150), qRgba(255, 214, 102, 150),
                                        qRgba(155, 199, 0, 110), qRgba(20, 85, 200, 90),
                                        qRgba(235, 97, 80, 120)};

const QString PIECES = "PNBRQKpnbrqk";

struct Stats {
    int pieces = 0;
    int written = 0;
    int missed = 0;      // a piece read as an empty square
    int wrong_color = 0; // a piece of the wrong colour
    int empties = 0;
    int false_pieces = 0; // an empty square read as a piece
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(double p) { return uniform(0, 1) < p; }

    test::BoardPicture picture(const test::PieceArt& art) {
        test::BoardPicture p;
        p.art = &art;
        p.seed = static_cast<unsigned>(rng_());
        p.square = static_cast<int>(uniform(24, 121));
        p.left = p.square;
        p.top = p.square;
        p.width = p.height = p.square * 10;
        p.placement = placement();
        if (chance(0.5)) {
            const auto& board = BOARDS[pick(static_cast<int>(BOARDS.size()))];
            p.light = QColor(board[0]);
            p.dark = QColor(board[1]);
        } else {
            p.light = QColor::fromHsv(pick(360), pick(70), 200 + pick(56));
            p.dark = QColor::fromHsv(pick(360), 40 + pick(160), 80 + pick(110));
        }
        const double tint = uniform(0, 1);
        if (tint < 0.3) {
            p.white_tint = QColor(CREAMS[pick(static_cast<int>(CREAMS.size()))]);
        } else if (tint < 0.45) {
            p.white_tint = QColor::fromHsv(pick(360), pick(20), 185 + pick(60));
        } else if (tint < 0.55) {
            p.white_tint = QColor::fromHsv(30 + pick(40), 20 + pick(50), 235 + pick(21));
        }
        if (chance(0.15)) {
            // Light squares of nearly the white pieces' own colour.
            p.light = p.white_tint.darker(100 + pick(6));
        }
        const double lift = uniform(0, 1);
        if (lift < 0.3) {
            p.black_lift = QColor::fromHsv(pick(360), pick(120), 20 + pick(60));
        } else if (lift < 0.42) {
            // Grey pieces instead of black ones.
            p.black_lift = QColor::fromHsv(pick(360), pick(30), 80 + pick(60));
        }
        look(p);
        p.background = QColor::fromHsv(pick(360), pick(60), pick(256));
        p.piece_scale = uniform(0.72, 0.98);
        if (chance(0.45)) {
            for (int k = 0; k < 2; ++k) {
                p.highlighted << pick(64);
            }
            p.highlight = QColor::fromRgba(WASHES[pick(static_cast<int>(WASHES.size()))]);
            p.frame = chance(0.2);
        }
        p.coordinates = chance(0.4);
        const double blur = uniform(0, 1);
        p.blur = blur < 0.6 ? 0 : blur < 0.9 ? 1 : 2;
        if (chance(0.5)) {
            p.jpeg_quality = 40 + pick(56);
        }
        if (chance(0.2)) {
            p.noise = uniform(1, 4);
        }
        return p;
    }

    // A site's own way of painting a set: heavier or lighter lines, fills shaded top to
    // bottom, a drop shadow. One way for the whole board, as sites draw it.
    void look(test::BoardPicture& p) {
        const double outline = uniform(0, 1);
        if (outline < 0.3) {
            p.outline = uniform(0.008, 0.03);
        } else if (outline < 0.45) {
            p.outline = -uniform(0.01, 0.025);
        }
        if (chance(0.25)) {
            p.white_shade = p.white_tint.darker(115 + pick(50));
            p.black_shade = QColor::fromHsv(pick(360), pick(40), 70 + pick(70));
        }
        if (chance(0.25)) {
            p.shadow = uniform(0.25, 0.6);
        }
    }

    // The box a detection a pixel off would give.
    BoardBox box(const test::BoardPicture& p) {
        const int side = p.square * 8 + pick(5) - 2;
        return {p.left + pick(3) - 1, p.top + pick(3) - 1, side};
    }

private:
    QString placement() {
        QStringList rows;
        const double density = uniform(0.3, 0.75);
        for (int row = 0; row < 8; ++row) {
            QString text;
            int empty = 0;
            for (int col = 0; col < 8; ++col) {
                if (!chance(density)) {
                    ++empty;
                    continue;
                }
                if (empty > 0) {
                    text += QString::number(empty);
                    empty = 0;
                }
                text += PIECES[pick(12)];
            }
            if (empty > 0) {
                text += QString::number(empty);
            }
            rows << text;
        }
        return rows.join('/');
    }

    std::mt19937 rng_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out_path;
    QString preview;
    int boards = 100;
    unsigned seed = 1;
    QStringList sets;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == "--out" && !args.isEmpty()) {
            out_path = args.takeFirst();
        } else if (arg == "--boards" && !args.isEmpty()) {
            boards = args.takeFirst().toInt();
        } else if (arg == "--seed" && !args.isEmpty()) {
            seed = args.takeFirst().toUInt();
        } else if (arg == "--export-font" && args.size() >= 2) {
            // Turns a font's chess glyphs into a folder of twelve SVGs.
            const QString font = args.takeFirst();
            return test::export_font_pieces(font, args.takeFirst()) ? 0 : 1;
        } else if (arg == "--preview" && !args.isEmpty()) {
            preview = args.takeFirst();
        } else {
            sets << arg;
        }
    }
    if ((out_path.isEmpty() && preview.isEmpty()) || sets.isEmpty()) {
        std::fprintf(stderr, "usage: render_pieces --out FILE [--boards N] [--seed S] "
                             "[--preview DIR] SET...\n");
        return 2;
    }
    QFile out(out_path.isEmpty() ? QString("/dev/null") : out_path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out_path));
        return 1;
    }
    Generator generate(seed);
    Stats total;
    for (const QString& set : sets) {
        const auto art = test::open_piece_art(set);
        if (!art->valid()) {
            std::fprintf(stderr, "%s: not a usable piece set\n", qPrintable(set));
            return 1;
        }
        if (!preview.isEmpty()) {
            test::BoardPicture p;
            p.art = art.get();
            p.square = 64;
            p.placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
            test::render_board(p).save(QDir(preview).filePath(art->name + ".png"));
            // A few of the training's own boards beside it, to see what it learns from.
            for (int b = 0; b < std::min(boards, 6); ++b) {
                test::render_board(generate.picture(*art))
                    .save(QDir(preview).filePath(QString("%1-%2.png").arg(art->name).arg(b + 1)));
            }
            continue;
        }
        Stats stats;
        for (int b = 0; b < boards; ++b) {
            const test::BoardPicture p = generate.picture(*art);
            const ByteImage image = image_array_from(test::render_board(p));
            const BoardBox box = generate.box(p);
            const std::vector<ImageArray> detailed = extract_cells(image, box, detail::DETAIL_CELL);
            std::vector<ImageArray> patches;
            for (const ImageArray& patch : detailed) {
                patches.push_back(halve(patch));
            }
            const QString truth = test::placement_squares(p.placement);
            const std::vector<SquareReading> readings = read_board(patches, detailed);
            for (int i = 0; i < 64; ++i) {
                const QChar piece = truth[i];
                const SquareReading& reading = readings[i];
                const PieceColor color = reading.color;
                if (piece == '.') {
                    ++stats.empties;
                    stats.false_pieces += reading.occupied ? 1 : 0;
                    continue;
                }
                ++stats.pieces;
                if (!reading.occupied) {
                    ++stats.missed;
                    continue;
                }
                if ((color == PieceColor::white) != piece.isUpper()) {
                    ++stats.wrong_color; // still a good shape to learn
                }
                QByteArray record(1 + SHAPE_SIZE * SHAPE_SIZE, '\0');
                record[0] = static_cast<char>(QString("pnbrqk").indexOf(piece.toLower()));
                for (int k = 0; k < SHAPE_SIZE * SHAPE_SIZE; ++k) {
                    record[1 + k] = static_cast<char>(
                        static_cast<unsigned char>(std::lround(reading.shape.values[k] * 255)));
                }
                out.write(record);
                ++stats.written;
            }
        }
        std::fprintf(stderr,
                     "%-24s pieces %6d  written %6d  missed %4d  wrong colour %4d  "
                     "empty squares %6d  read as pieces %4d\n",
                     qPrintable(art->name), stats.pieces, stats.written, stats.missed,
                     stats.wrong_color, stats.empties, stats.false_pieces);
        total.pieces += stats.pieces;
        total.written += stats.written;
        total.missed += stats.missed;
        total.wrong_color += stats.wrong_color;
        total.empties += stats.empties;
        total.false_pieces += stats.false_pieces;
    }
    if (preview.isEmpty()) {
        std::fprintf(stderr,
                     "%-24s pieces %6d  written %6d  missed %4d  wrong colour %4d  "
                     "empty squares %6d  read as pieces %4d\n",
                     "all", total.pieces, total.written, total.missed, total.wrong_color,
                     total.empties, total.false_pieces);
    }
    return 0;
}
