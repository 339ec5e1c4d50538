/*
 * Paints a chess board with its pieces into an image, from one struct of settings. render_board
 * works in layers: the page around the board, squares and highlights, coordinates, pieces, then
 * blur, noise and JPEG compression over the finished picture. Each kind of piece art supplies a
 * transparent square image of one piece, and PieceArt::draw changes its outline, tints it and adds
 * the shadow. One seeded random generator serves the page first and the noise after it, so a
 * change to the page's draws shifts the noise too. A font's pieces can also be exported as SVG
 * files for the folder art.
 */
#include "support/board_picture.h"

#include "support/environment.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <random>

namespace tarnwick::test {

QString piece_set_dir(const QString& set) {
    const QString shipped = QDir(source_dir()).filePath("assets/pieces/" + set);
    if (QFileInfo::exists(shipped + "/wK.svg")) {
        return shipped;
    }
    return fixture("pieces/" + set);
}

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Multiplies a white piece's plain colours by the tint, or screens a black piece's towards
// it, row by row so that a gradient runs down the piece.
void tint_piece(QImage& image, bool white, const PieceLook& look) {
    // The two shade colours are optional: an invalid one leaves top and bottom equal, which gives
    // a flat tint. White runs from tint to shade, black from shade to lift.
    const QColor& top =
        white ? look.white_tint : (look.black_shade.isValid() ? look.black_shade : look.black_lift);
    const QColor& bottom =
        white ? (look.white_shade.isValid() ? look.white_shade : look.white_tint) : look.black_lift;
    const QColor plain = white ? QColor(Qt::white) : QColor(Qt::black);
    // Such a tint should change nothing, but the integer round trip below would: value 50 at alpha
    // 100 becomes 127 and comes back as 49.
    if (top == plain && bottom == plain) {
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        // The first row gets top and the last gets bottom; max keeps an image of one row from
        // dividing by zero.
        const QColor tint = mix(top, bottom, y / std::max(1.0, image.height() - 1.0));
        const int tr = tint.red();
        const int tg = tint.green();
        const int tb = tint.blue();
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x]; // premultiplied
            const int a = qAlpha(p);
            // Nothing to tint, and apply would divide by this alpha.
            if (a == 0) {
                continue;
            }
            auto apply = [&](int value, int t) {
                // value is premultiplied by a; the blend works on the plain colour.
                const int plain_value = value * 255 / a;
                // With t = 128, a white piece's 255 becomes 128 and its black lines stay 0; a
                // black piece's 0 becomes 128 and its white lines stay 255. The result stays
                // within 0 to 255, so scaling by a again can't exceed alpha.
                const int out =
                    white ? plain_value * t / 255 : plain_value + (255 - plain_value) * t / 255;
                return out * a / 255;
            };
            line[x] = qRgba(apply(qRed(p), tr), apply(qGreen(p), tg), apply(qBlue(p), tb), a);
        }
    }
}

// A square window's minimum (or maximum) of each channel, across then down. On
// premultiplied pixels the minimum of the colour with the maximum of alpha grows every
// dark line and the silhouette's rim; the maximum of the colour under the same alpha
// thins the dark lines instead.
QImage stroke_filter(const QImage& image, int radius, bool grow) {
    const int w = image.width();
    const int h = image.height();
    auto pass = [&](const QImage& in, bool across) {
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb own = reinterpret_cast<const QRgb*>(in.constScanLine(y))[x];
                int r = qRed(own), g = qGreen(own), b = qBlue(own), a = qAlpha(own);
                for (int d = -radius; d <= radius; ++d) {
                    const int xx = across ? x + d : x;
                    const int yy = across ? y : y + d;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) {
                        continue;
                    }
                    const QRgb q = reinterpret_cast<const QRgb*>(in.constScanLine(yy))[xx];
                    // A clear pixel beside an opaque one becomes 0, 0, 0 at alpha 255, which is
                    // the rim. Colours only fall and alpha only rises, so no channel ends above
                    // alpha.
                    if (grow) {
                        r = std::min(r, qRed(q));
                        g = std::min(g, qGreen(q));
                        b = std::min(b, qBlue(q));
                        a = std::max(a, qAlpha(q));
                    } else if (qAlpha(q) > 0) {
                        r = std::max(r, qRed(q));
                        g = std::max(g, qGreen(q));
                        b = std::max(b, qBlue(q));
                    }
                }
                if (!grow) {
                    a = qAlpha(own);
                    // A neighbour may be more opaque than this pixel. With own alpha 100 and a
                    // neighbour's red of 255, red is cut to 100, since a premultiplied channel
                    // can't exceed alpha.
                    r = std::min(r, a);
                    g = std::min(g, a);
                    b = std::min(b, a);
                }
                dst[x] = qRgba(r, g, b, a);
            }
        }
        return out;
    };
    return pass(pass(image, true), false);
}

// The piece's silhouette in black at `opacity`, softened by scaling down and back up.
QImage soft_shadow(const QImage& piece, double opacity) {
    QImage shadow(piece.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    painter.drawImage(0, 0, piece);
    // SourceIn keeps the black only where the piece is, scaled by the piece's alpha, so the
    // piece's colours don't reach the shadow. An opacity of 0.5 gives alpha 127.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shadow.rect(), QColor(0, 0, 0, static_cast<int>(255 * opacity)));
    painter.end();
    // Tiny pieces would round to size 0, and scaling to an empty size gives a null image.
    const QSize small = (piece.size() / 6).expandedTo(QSize(1, 1));
    return shadow.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(piece.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void PieceArt::draw(QPainter& painter, const QRectF& box, QChar letter,
                    const PieceLook& look) const {
    const int side = std::max(1, static_cast<int>(std::ceil(box.width())));
    QImage image = render(letter, side);
    // outline is a fraction of the side, and its sign chooses between growing and thinning: 0.02
    // at side 50 is 1 pixel, while 0.008 rounds to 0 and leaves the lines alone.
    const int radius = static_cast<int>(std::lround(std::abs(look.outline) * side));
    if (radius > 0) {
        image = stroke_filter(image, radius, look.outline > 0);
    }
    // Comes after the stroke filter, so that the rim added to a black piece is lifted like its
    // body.
    tint_piece(image, letter.isUpper(), look);
    const QRectF target(box.topLeft(), QSizeF(box.width(), box.width()));
    if (look.shadow > 0) {
        // 4 pixels at side 100, and at least 1 for small pieces. The shadow is drawn first so that
        // the piece lies over it.
        const double offset = std::max(1.0, side * 0.04);
        painter.drawImage(target.translated(offset, offset), soft_shadow(image, look.shadow));
    }
    painter.drawImage(target, image);
}

namespace {

QImage transparent(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended into
    // it.
    image.fill(Qt::transparent);
    return image;
}

class SvgFolderArt : public PieceArt {
public:
    explicit SvgFolderArt(const QString& dir) {
        name = QFileInfo(dir).fileName();
        // Upper case is white and lower case black, as in a placement string: K loads wK.svg or
        // else wk.svg, k loads bK.svg or else bk.svg.
        for (QChar letter : QString("KQRBNPkqrbnp")) {
            const QChar color = letter.isUpper() ? 'w' : 'b';
            QString path = QString("%1/%2%3.svg").arg(dir).arg(color).arg(letter.toUpper());
            if (!QFileInfo::exists(path)) {
                path = QString("%1/%2%3.svg").arg(dir).arg(color).arg(letter.toLower());
            }
            auto renderer = std::make_shared<QSvgRenderer>(path);
            // One unreadable file makes the whole set invalid, but its renderer is still stored,
            // so no slot stays null.
            if (!renderer->isValid()) {
                ok_ = false;
            }
            renderers_[index(letter)] = renderer;
        }
    }
    bool valid() const override { return ok_; }

protected:
    QImage render(QChar letter, int side) const override {
        QImage image = transparent(side);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderers_[index(letter)]->render(&painter, QRectF(0, 0, side, side));
        return image;
    }

private:
    static int index(QChar letter) { return QString("KQRBNPkqrbnp").indexOf(letter); }
    std::shared_ptr<QSvgRenderer> renderers_[12];
    bool ok_ = true;
};

// One SVG of 6 x 2 cells: black pieces on the top row, white below, each row in the
// order king, queen, rook, bishop, knight, pawn.
class SvgSheetArt : public PieceArt {
public:
    explicit SvgSheetArt(const QString& file) : renderer_(file) {
        name = QFileInfo(file).completeBaseName();
    }
    bool valid() const override { return renderer_.isValid(); }

protected:
    QImage render(QChar letter, int side) const override {
        const QSizeF whole = renderer_.defaultSize();
        const double cell_w = whole.width() / 6.0;
        const double cell_h = whole.height() / 2.0;
        // With square cells and side 50, a white knight is column 4, row 1: the sheet is drawn 300
        // by 100 from (-200, -50), and the image's edges clip the other cells.
        const int column = QString("kqrbnp").indexOf(letter.toLower());
        const int row = letter.isUpper() ? 1 : 0;
        QImage image = transparent(side);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole sheet drawn so that the one cell fills the image.
        const QRectF target(-column * side, -row * side, side * 6.0, side * 2.0 * cell_h / cell_w);
        renderer_.render(&painter, target);
        return image;
    }

private:
    // QSvgRenderer::render isn't const, while the override that calls it is.
    mutable QSvgRenderer renderer_;
};

// The glyphs of a font's twelve pieces, white king first: the Unicode chess symbols, or
// else the letters of the classic chess fonts, which draw a white piece on a light square
// as k q r b n p and a black one as l w t v m o.
bool font_piece_paths(const QRawFont& font, QPainterPath (&paths)[12], bool& letters) {
    // A font has to offer all twelve pieces in one scheme; the two are not mixed. A failed first
    // try may leave some paths behind, which a complete second try overwrites.
    for (const bool use_letters : {false, true}) {
        bool complete = true;
        for (int k = 0; k < 12 && complete; ++k) {
            // In both schemes 0 to 5 are the white pieces and 6 to 11 the black ones in the same
            // order, so k + 6 is the black partner of k.
            const QString text =
                use_letters ? QString(QString("kqrbnplwtvmo")[k]) : QString(QChar(0x2654 + k));
            const QList<quint32> glyphs = font.glyphIndexesForString(text);
            // Glyph 0 stands for a character the font lacks. A glyph that draws nothing is refused
            // below as well.
            complete = glyphs.size() == 1 && glyphs[0] != 0;
            if (complete) {
                paths[k] = font.pathForGlyph(glyphs[0]);
                complete = !paths[k].isEmpty();
            }
        }
        if (complete) {
            letters = use_letters;
            return true;
        }
    }
    return false;
}

// The outline of a glyph without its holes: the contours that no other contour encloses.
QPainterPath outer_contours(const QPainterPath& glyph) {
    const QList<QPolygonF> contours = glyph.toSubpathPolygons();
    QPainterPath outer;
    outer.setFillRule(Qt::WindingFill);
    for (int i = 0; i < contours.size(); ++i) {
        bool enclosed = false;
        for (int j = 0; j < contours.size() && !enclosed; ++j) {
            // The box test is cheap and comes first; then a single point decides, which is enough
            // for contours that don't cross. A ring loses its inner contour and becomes a full
            // disc.
            enclosed = j != i && contours[j].boundingRect().contains(contours[i].boundingRect()) &&
                       contours[j].containsPoint(contours[i].first(), Qt::OddEvenFill);
        }
        if (!enclosed) {
            outer.addPolygon(contours[i]);
            outer.closeSubpath();
        }
    }
    return outer;
}

// The chess glyphs of a font: a white piece is the solid (black) glyph painted in the
// fill colour under the outline glyph in black; a black piece is the solid glyph. The
// letter fonts leave a black piece's inner lines open, so those are filled white as a
// board program draws them.
class FontArt : public PieceArt {
public:
    explicit FontArt(const QString& file) : font_(file, 200) {
        name = QFileInfo(file).completeBaseName();
        // The && keeps an invalid font from being asked for glyphs. The pixel size of 200 doesn't
        // limit the pieces, as render scales the paths to the wanted side.
        ok_ = font_.isValid() && font_piece_paths(font_, paths_, letters_);
    }
    bool valid() const override { return ok_; }

protected:
    QImage render(QChar letter, int side) const override {
        const int k = QString("KQRBNP").indexOf(letter.toUpper());
        const QPainterPath& outline = paths_[k];
        const QPainterPath& solid = paths_[k + 6];
        // Both glyphs share one box, so the fill and the lines stay aligned, and the white and
        // black piece of a kind come out at the same scale and place.
        const QRectF bounds = solid.boundingRect().united(outline.boundingRect());
        const double scale = side / std::max(bounds.width(), bounds.height());
        QImage image = transparent(side);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Transforms reach a point in reverse order: the glyph's centre goes to the origin, is
        // scaled, then moves to the middle of the image.
        painter.translate(side / 2.0, side / 2.0);
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
        painter.setPen(Qt::NoPen);
        if (letter.isUpper()) {
            // The outline glyph brings only the dark lines, so the body is filled first. A letter
            // font's solid glyph would let the board show through its open lines, hence its outer
            // contours.
            painter.fillPath(letters_ ? outer_contours(solid) : solid, Qt::white);
            painter.fillPath(outline, Qt::black);
        } else {
            if (letters_) {
                painter.fillPath(outer_contours(solid), Qt::white);
            }
            painter.fillPath(solid, Qt::black);
        }
        return image;
    }

private:
    QRawFont font_;
    QPainterPath paths_[12];
    bool letters_ = false;
    bool ok_ = false;
};

QString svg_path_data(const QPainterPath& path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            data += QString("M%1 %2 ").arg(e.x, 0, 'f', 2).arg(e.y, 0, 'f', 2);
        } else if (e.isLineTo()) {
            data += QString("L%1 %2 ").arg(e.x, 0, 'f', 2).arg(e.y, 0, 'f', 2);
        } else if (e.isCurveTo()) {
            // A cubic curve takes three elements: the first control point in e, then the second
            // control point and the end point in the two after it, which the loop skips.
            const QPainterPath::Element c1 = path.elementAt(i + 1);
            const QPainterPath::Element c2 = path.elementAt(i + 2);
            data += QString("C%1 %2 %3 %4 %5 %6 ")
                        .arg(e.x, 0, 'f', 2)
                        .arg(e.y, 0, 'f', 2)
                        .arg(c1.x, 0, 'f', 2)
                        .arg(c1.y, 0, 'f', 2)
                        .arg(c2.x, 0, 'f', 2)
                        .arg(c2.y, 0, 'f', 2);
            i += 2;
        }
    }
    return data.trimmed();
}

} // namespace

// Writes twelve files under the names SvgFolderArt tries first. An unusable font fails before
// anything is created; a file that can't be opened stops the export and leaves those already
// written.
bool export_font_pieces(const QString& font_file, const QString& dir) {
    const QRawFont font(font_file, 200);
    if (!font.isValid()) {
        return false;
    }
    QPainterPath paths[12];
    bool letters = false;
    if (!font_piece_paths(font, paths, letters)) {
        return false;
    }
    QDir().mkpath(dir);
    for (int k = 0; k < 6; ++k) {
        // A square view box around both glyphs, framed as in FontArt::render: bounds of 150 by 200
        // give side 200 and start 25 to the left of the glyphs.
        const QRectF bounds = paths[k].boundingRect().united(paths[k + 6].boundingRect());
        const double side = std::max(bounds.width(), bounds.height());
        const QPointF origin = bounds.center() - QPointF(side / 2, side / 2);
        const QString view = QString("%1 %2 %3 %4")
                                 .arg(origin.x(), 0, 'f', 2)
                                 .arg(origin.y(), 0, 'f', 2)
                                 .arg(side, 0, 'f', 2)
                                 .arg(side, 0, 'f', 2);
        const QString letter = QString("KQRBNP")[k];
        for (const bool white : {true, false}) {
            const QString solid = svg_path_data(paths[k + 6]);
            const QString filled = letters ? svg_path_data(outer_contours(paths[k + 6])) : solid;
            QString body;
            if (white) {
                body = QString("<path fill=\"#ffffff\" d=\"%1\"/><path fill=\"#000000\" d=\"%2\"/>")
                           .arg(filled, svg_path_data(paths[k]));
            } else if (letters) {
                body = QString("<path fill=\"#ffffff\" d=\"%1\"/><path fill=\"#000000\" d=\"%2\"/>")
                           .arg(filled, solid);
            } else {
                body = QString("<path fill=\"#000000\" d=\"%1\"/>").arg(solid);
            }
            QFile file(QDir(dir).filePath((white ? "w" : "b") + letter + ".svg"));
            if (!file.open(QIODevice::WriteOnly)) {
                return false;
            }
            file.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%1\" "
                               "width=\"200\" height=\"200\">%2</svg>\n")
                           .arg(view, body)
                           .toUtf8());
        }
    }
    return true;
}

QString save_board_picture(const QString& path, const QString& placement) {
    BoardPicture picture;
    picture.placement = placement;
    picture.width = 420;
    picture.height = 380;
    picture.left = 30;
    picture.top = 25;
    return render_board(picture).save(path) ? path : QString();
}

// set is "font:" and a font file, the path of a folder, or the name of a piece set. The result is
// never null; art that failed to load shows that only through valid().
std::unique_ptr<PieceArt> open_piece_art(const QString& set) {
    std::unique_ptr<PieceArt> art;
    if (set.startsWith("font:")) {
        art = std::make_unique<FontArt>(set.mid(5));
    } else {
        const QString dir = QFileInfo(set).isDir() ? set : piece_set_dir(set);
        const QStringList svgs = QDir(dir).entryList({"*.svg"}, QDir::Files);
        // Exactly one SVG means a sheet. An empty or missing folder goes to SvgFolderArt, which
        // then reports itself invalid.
        if (svgs.size() == 1) {
            art = std::make_unique<SvgSheetArt>(QDir(dir).filePath(svgs.first()));
        } else {
            art = std::make_unique<SvgFolderArt>(dir);
        }
    }
    return art;
}

namespace {

// One pass of a [1 2 1] blur across and down.
void blur_once(QImage& image) {
    const QImage source = image.copy();
    const int w = image.width();
    const int h = image.height();
    // The weights add up to 4 and the added 2 rounds, so a flat area keeps its value; 0, 0, 255
    // gives 257 / 4 = 64.
    auto mix = [](QRgb a, QRgb b, QRgb c) {
        return qRgb((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4,
                    (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                    (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4);
    };
    QImage across(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(across.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // At the borders the edge pixel counts as its own neighbour, so the picture doesn't
            // darken there.
            out[x] = mix(in[std::max(0, x - 1)], in[x], in[std::min(w - 1, x + 1)]);
        }
    }
    // Reads from across and writes to image, since a row already blurred downwards must not feed
    // the next one.
    for (int y = 0; y < h; ++y) {
        const auto* up = reinterpret_cast<const QRgb*>(across.constScanLine(std::max(0, y - 1)));
        const auto* mid = reinterpret_cast<const QRgb*>(across.constScanLine(y));
        const auto* down =
            reinterpret_cast<const QRgb*>(across.constScanLine(std::min(h - 1, y + 1)));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            out[x] = mix(up[x], mid[x], down[x]);
        }
    }
}

// Panels, buttons and lines of text around the board, as a window would show them.
void paint_page(QPainter& painter, const BoardPicture& p, std::mt19937& rng) {
    const int board = p.square * 8;
    const int width = painter.device()->width();
    auto uniform = [&](int lo, int hi) {
        return lo >= hi ? lo : std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    const QRect board_rect(p.left, p.top, board, board);
    const QColor panel =
        p.background.lightness() < 128 ? p.background.lighter(160) : p.background.darker(115);
    const QColor ink = p.background.lightness() < 128 ? QColor("#e0e0e0") : QColor("#202020");
    // A panel right of the board and a bar above it, where they fit.
    const int right = p.left + board + 24;
    // With left 0, square 50 and width 700, the panel starts at 424 and is 700 - 424 - 10 = 266
    // wide.
    if (right + 120 < width) {
        painter.fillRect(right, p.top, std::min(360, width - right - 10), board, panel);
        QFont font;
        font.setPixelSize(std::clamp(p.square / 3, 11, 18));
        painter.setFont(font);
        painter.setPen(ink);
        const QStringList words{"1. e4 e5", "2. Nf3 Nc6", "3. Bb5 a6", "Analysis", "+0.34",
                                "Depth 18", "Best move",  "Blunder",   "Resign",   "Draw"};
        // These draws from rng happen only when the panel fits, so the picture's width also
        // changes the noise that follows.
        for (int line = 0; line < 12; ++line) {
            painter.drawText(right + 12, p.top + 28 + line * (font.pixelSize() + 10),
                             words[uniform(0, words.size() - 1)]);
        }
    }
    if (p.top > 50) {
        painter.fillRect(p.left, p.top - 44, board, 34, panel);
        for (int b = 0; b < 4; ++b) {
            painter.fillRect(p.left + 8 + b * 70, p.top - 38, 60, 22, panel.darker(130));
        }
    }
    // At left 200 a block is 160 wide and ends 20 pixels short of the board.
    if (p.left > 140) {
        for (int row = 0; row < 6; ++row) {
            const QRect item(20, 40 + row * 60, std::min(p.left - 40, 200), 44);
            if (!item.intersects(board_rect)) {
                painter.fillRect(item, row % 2 ? panel : panel.darker(110));
            }
        }
    }
}

void paint_coordinates(QPainter& painter, const BoardPicture& p) {
    QFont font;
    font.setPixelSize(std::max(7, static_cast<int>(p.square * 0.2)));
    font.setBold(true);
    painter.setFont(font);
    const int pad = std::max(1, p.square / 20);
    for (int k = 0; k < 8; ++k) {
        // Files along the bottom row, ranks down the left column, in the other square colour.
        const int col = k;
        const int row = 7;
        const QRect file_cell(p.left + col * p.square, p.top + row * p.square, p.square, p.square);
        // Even sums are light squares and get the dark colour. The bottom left corner is 7 + 0, a
        // dark square with light text.
        painter.setPen((row + col) % 2 == 0 ? p.dark : p.light);
        const QChar file = p.flipped ? QChar('h' - k) : QChar('a' + k);
        painter.drawText(file_cell.adjusted(pad, pad, -pad, -pad), Qt::AlignRight | Qt::AlignBottom,
                         QString(file));
        const QRect rank_cell(p.left, p.top + k * p.square, p.square, p.square);
        // The column is 0 here, so the row alone decides the colour. Flipped, rank 1 is at the
        // top.
        painter.setPen(k % 2 == 0 ? p.dark : p.light);
        const QChar rank = p.flipped ? QChar('1' + k) : QChar('8' - k);
        painter.drawText(rank_cell.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop,
                         QString(rank));
    }
}

} // namespace

QImage render_board(const BoardPicture& p) {
    const int board = p.square * 8;
    // Zero or less means just enough room for the board, with no margin to its right or below it.
    const int width = p.width > 0 ? p.width : p.left + board;
    const int height = p.height > 0 ? p.height : p.top + board;
    // The same seed repeats the picture with one standard library; another may turn the same
    // random numbers into different draws.
    std::mt19937 rng(p.seed);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(p.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (p.page) {
        paint_page(painter, p, rng);
    }
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            // a8 (top-left from White's side) is a light square; so is h1 from Black's.
            const QRect cell(p.left + col * p.square, p.top + row * p.square, p.square, p.square);
            painter.fillRect(cell, (row + col) % 2 == 0 ? p.light : p.dark);
            // Counted from the picture's top left and not turned with the board: 36 is row 4,
            // column 4, which is e4, or d5 when flipped.
            if (p.highlighted.contains(row * 8 + col)) {
                if (p.dot) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(p.highlight);
                    painter.drawEllipse(QRectF(cell).center(), p.square * 0.16, p.square * 0.16);
                } else if (p.frame) {
                    const int ring = std::max(2, p.square / 16);
                    QColor solid = p.highlight;
                    solid.setAlpha(255);
                    painter.setPen(QPen(solid, ring, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                    painter.setBrush(Qt::NoBrush);
                    // The pen is centred on the rectangle's edge, so moving in by half its width
                    // keeps the frame inside the cell. At square 50 the ring is 3 pixels.
                    painter.drawRect(
                        QRectF(cell).adjusted(ring / 2.0, ring / 2.0, -ring / 2.0, -ring / 2.0));
                } else {
                    painter.fillRect(cell, p.highlight);
                }
            }
        }
    }
    // Painted before the pieces, so that a piece covers a coordinate and not the other way round.
    if (p.coordinates) {
        paint_coordinates(painter, p);
    }
    std::unique_ptr<PieceArt> opened;
    // Art passed in stays the caller's; otherwise opened owns it until the function returns, and
    // art only points to it.
    const PieceArt* art = p.art;
    if (art == nullptr) {
        opened = open_piece_art(p.piece_set);
        art = opened.get();
    }
    const PieceLook look{p.white_tint,  p.black_lift, p.white_shade,
                         p.black_shade, p.outline,    p.shadow};
    const QStringList ranks = p.placement.split('/');
    for (int row = 0; row < 8; ++row) {
        int col = 0;
        // value gives an empty string for an absent rank, so a short placement leaves empty rows.
        // In 4P3 the digit moves col to 4, the pawn stands there, and col ends at 8.
        for (QChar ch : ranks.value(row)) {
            if (ch.isDigit()) {
                col += ch.digitValue();
                continue;
            }
            // A half turn mirrors both axes: e2, row 6 and column 4, is shown at row 1, column 3.
            const int shown_row = p.flipped ? 7 - row : row;
            const int shown_col = p.flipped ? 7 - col : col;
            // A scale above 1 reaches into neighbouring squares, which are all painted by now and
            // can't cut the piece off.
            const double box = p.square * p.piece_scale;
            const QPointF centre(p.left + (shown_col + 0.5) * p.square,
                                 p.top + (shown_row + 0.5) * p.square);
            art->draw(painter, QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), ch,
                      look);
            ++col;
        }
    }
    // The steps below write to the pixels directly, so the painter has to let go of the image
    // first.
    painter.end();
    for (int pass = 0; pass < p.blur; ++pass) {
        blur_once(image);
    }
    if (p.noise > 0) {
        std::normal_distribution<double> jitter(0.0, p.noise);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // One offset serves all three channels, so the noise is grey.
                const int d = static_cast<int>(std::lround(jitter(rng)));
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                               std::clamp(qBlue(c) + d, 0, 255));
            }
        }
    }
    // Comes last so that the compression acts on the blur and noise as well. Decoding may give
    // another pixel format, hence the conversion back.
    if (p.jpeg_quality > 0) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", p.jpeg_quality);
        image = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

// Digits become dots and slashes go, so 4P3 gives ....P... and a full placement 64 characters.
// Index row * 8 + column then matches the highlighted squares of a board that isn't flipped. Other
// characters are copied unchecked.
QString placement_squares(const QString& placement) {
    QString squares;
    for (QChar ch : placement) {
        if (ch.isDigit()) {
            squares += QString(ch.digitValue(), '.');
        } else if (ch != '/') {
            squares += ch;
        }
    }
    return squares;
}

} // namespace tarnwick::test
