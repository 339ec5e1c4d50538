// Draws the artwork that is ours rather than Tabler's into assets/icons/: the twelve
// review marks (a filled disc with the glyph knocked out, one colour, tinted by the
// program), the two check-box ticks and the application mark. The output is the same byte
// for byte on every run.
//
//   build/draw_icons [FOLDER]     (FOLDER defaults to the source tree's assets/icons)
#include "app/resources.h"
#include "data/atomic_file.h"

#include <QDir>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QString>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Shapes are built on the 24-unit grid of the icons, but clipped at ten times that size:
// the clipper flattens curves to lines in absolute units, so the extra size keeps the
// flattened outlines smooth at any size the program renders.
constexpr double GRID_SCALE = 10.0;

QString number(double value) {
    QString text = QString::number(value, 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.'))) {
        text.chop(1);
    }
    // A tiny negative such as -0.001 is rounded to -0.00 and trimmed to -0, which is written as 0.
    return text == "-0" ? QStringLiteral("0") : text;
}

QString point(QPointF p) {
    return number(p.x()) + u' ' + number(p.y());
}

// SVG path data of `path`, divided by `scale`.
QString path_data(const QPainterPath& path, double scale = 1.0) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x / scale, e.y / scale);
        if (e.isMoveTo()) {
            // A move begins a new subpath, so the one before it is closed here and the last one at
            // the return. Every subpath therefore comes out closed, even if it was open in `path`.
            if (!data.isEmpty()) {
                data += u'Z';
            }
            data += u'M' + point(p);
        } else if (e.isLineTo()) {
            data += u'L' + point(p);
        } else if (e.isCurveTo()) {
            // Qt keeps a cubic curve as three elements in a row: the first control point, the
            // second and the end point. The two after this one are read ahead and then skipped, so
            // the loop does not meet them as elements of their own.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            data += u'C' + point(p) + u' ' + point({c2.x / scale, c2.y / scale}) + u' ' +
                    point({end.x / scale, end.y / scale});
            i += 2;
        }
    }
    // An empty path stays an empty string, since a lone Z is not valid path data.
    return data.isEmpty() ? data : data + u'Z';
}

// The area a round pen covers along the line, as an outline to be filled. The line comes in grid
// units and is enlarged together with the pen, so a width of 3 becomes 30; the result is only fit
// to be united with shapes that went through scaled() or stroke().
QPainterPath stroke(const QPainterPath& centre_line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width * GRID_SCALE);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(QTransform::fromScale(GRID_SCALE, GRID_SCALE).map(centre_line));
}

QPainterPath scaled(const QPainterPath& path) {
    return QTransform::fromScale(GRID_SCALE, GRID_SCALE).map(path);
}

// The path stays open and in grid units. Callers that mean an area close it themselves; the others
// hand it to stroke() as a centre line.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) {
            path.moveTo(p);
            first = false;
        } else {
            path.lineTo(p);
        }
    }
    return path;
}

// A filled polygon with its corners rounded by `radius`.
QPainterPath rounded_polygon(std::initializer_list<QPointF> points, double radius) {
    QPainterPath shape = polyline(points);
    shape.closeSubpath();
    // A pen of twice the radius reaches one radius beyond each edge, and its round joins make the
    // corners. The shape grows by that much on all sides, so the points must lie further in: x
    // from 4.9 to 11.0 with radius 0.5 covers 4.4 to 11.5.
    return scaled(shape).united(stroke(shape, 2 * radius));
}

QPainterPath dot(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return scaled(path);
}

// An exclamation mark: a bar narrowing downwards and a dot.
QPainterPath exclamation(double x, double width) {
    // `width` is the top edge before rounding; the foot has 0.64 of it, so 3.4 narrows to about
    // 2.2.
    QPainterPath bar = polyline({{x - width / 2, 5.4},
                                 {x + width / 2, 5.4},
                                 {x + width * 0.32, 14.0},
                                 {x - width * 0.32, 14.0}});
    bar.closeSubpath();
    // The pen rounds the corners and adds 0.14 of the width on either side, which brings a top
    // edge of 3.4 to about 4.35.
    QPainterPath glyph = scaled(bar).united(stroke(bar, width * 0.28));
    return glyph.united(dot({x, 17.6}, width * 0.56));
}

// A question mark: a hook, a short stem and a dot; `size` scales it about its stem.
QPainterPath question(double x, double size, double width) {
    const double r = 3.3 * size;
    // The centre moves with the radius, so the top of the circle stays at y = 6.2 for any size:
    // size 1 gives r = 3.3 and cy = 9.5.
    const double cy = 5.2 + 1.0 + r;
    QPainterPath hook;
    const QRectF circle(x - r, cy - r, 2 * r, 2 * r);
    hook.arcMoveTo(circle, 165);
    // Qt counts angles counter-clockwise from three o'clock. The arc starts at the left, a little
    // above the middle, and the negative sweep takes it clockwise over the top to 165 - 225 = -60
    // degrees, at the lower right.
    hook.arcTo(circle, 165, -225);
    const QPointF arc_end = hook.currentPosition();
    // The control point lies straight above the end point, so the hook runs into the stem
    // vertically. The stem ends at 13.6 for size 1 and at 13.48 for size 0.8, while the dot keeps
    // its height.
    hook.quadTo(QPointF(x, arc_end.y() + 1.2 * size), QPointF(x, 13.6 - (1 - size) * 0.6));
    return stroke(hook, width).united(dot({x, 17.6}, width * 0.62));
}

QPainterPath star(QPointF centre, double outer, double inner) {
    QPainterPath shape;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between tips and notches. As y grows downwards,
        // -pi/2 points up: a centre of (12, 12.6) with an outer radius of 7.2 puts the first tip
        // at (12, 5.4).
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF p(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        i == 0 ? shape.moveTo(p) : shape.lineTo(p);
    }
    shape.closeSubpath();
    // The pen of width 1 rounds the tips and pushes the outline out by half a unit.
    return scaled(shape).united(stroke(shape, 1.0));
}

QPainterPath thumbs_up() {
    QPainterPath cuff;
    cuff.addRoundedRect(QRectF(5.3, 10.8, 2.6, 7.4), 0.7, 0.7);
    const QPainterPath hand = rounded_polygon({{9.3, 11.2},
                                               {11.7, 7.1},
                                               {12.2, 5.3},
                                               {13.5, 5.4},
                                               {14.1, 6.6},
                                               {13.5, 9.9},
                                               {17.4, 9.9},
                                               {18.3, 11.0},
                                               {17.1, 17.3},
                                               {16.0, 18.2},
                                               {9.3, 18.2}},
                                              0.5);
    // The cuff ends at x = 7.9 and the hand, grown by its radius, begins at 8.8, so a strip of the
    // disc 0.9 wide parts them.
    return scaled(cuff).united(hand);
}

QPainterPath open_book() {
    const QPainterPath left =
        rounded_polygon({{4.9, 7.4}, {11.0, 8.6}, {11.0, 18.0}, {4.9, 16.8}}, 0.5);
    const QPainterPath right =
        rounded_polygon({{13.0, 8.6}, {19.1, 7.4}, {19.1, 16.8}, {13.0, 18.0}}, 0.5);
    // Rounding brings the pages to 11.5 and 12.5, which leaves one unit of disc between them as
    // the spine.
    return left.united(right);
}

QPainterPath check_mark() {
    return stroke(polyline({{7.0, 12.4}, {10.6, 16.0}, {17.2, 8.6}}), 3.0);
}

QPainterPath arrow_right() {
    // The shaft stops at 17.0, so its round cap reaches 18.4 and stays behind the tip of the head
    // at 18.6.
    return stroke(polyline({{6.0, 12.0}, {17.0, 12.0}}), 2.8)
        .united(stroke(polyline({{12.6, 7.6}, {17.2, 12.0}, {12.6, 16.4}}), 2.8));
}

QPainterPath only_square() {
    QPainterPath square;
    square.addRoundedRect(QRectF(7.6, 7.6, 8.8, 8.8), 1.2, 1.2);
    // The pen straddles the edge, which makes a ring 11.2 wide outside and 6.4 inside; the middle
    // keeps the colour of the disc.
    return stroke(square, 2.4);
}

QPainterPath cross() {
    return stroke(polyline({{8.0, 8.0}, {16.0, 16.0}}), 3.0)
        .united(stroke(polyline({{16.0, 8.0}, {8.0, 16.0}}), 3.0));
}

// A disc with `glyph` cut out of it: the glyph's outline, flattened and free of overlaps,
// becomes holes by the even-odd rule, so the mark stays one colour.
QString mark_svg(const QPainterPath& glyph) {
    // Two half circles, because an SVG arc that ends where it starts draws nothing. The disc is
    // already in the 24 units of the view box, while the glyph arrives enlarged and is divided by
    // GRID_SCALE as it is written.
    const QString disc = QStringLiteral("M12 0A12 12 0 1 1 12 24A12 12 0 1 1 12 0Z");
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                          "viewBox=\"0 0 24 24\">\n  <path fill=\"#000000\" fill-rule=\"evenodd\" "
                          "d=\"") +
           disc + path_data(glyph.simplified(), GRID_SCALE) + QStringLiteral("\"/>\n</svg>\n");
}

QString tick_svg(const char* colour) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                          "viewBox=\"0 0 16 16\">\n  <path fill=\"none\" stroke=\"%1\" "
                          "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
                          "d=\"M3.8 8.3L6.7 11.1L12.2 5.2\"/>\n</svg>\n")
        .arg(QString::fromLatin1(colour));
}

// The application mark: a white knight on a rounded tile in the colours of a mountain
// lake at dusk, with a pale waterline under the piece.
QString app_icon_svg() {
    // Drawn directly in the 64 units of the view box. Nothing is clipped here, so the curves stay
    // true cubics and path_data() needs no scale.
    QPainterPath knight;
    knight.moveTo(21.5, 46.0);
    knight.cubicTo(21.5, 40.5, 24.0, 36.5, 28.5, 33.0);
    knight.cubicTo(25.5, 32.0, 20.5, 33.5, 17.5, 32.0);
    knight.cubicTo(14.5, 30.5, 13.5, 27.5, 15.0, 25.0);
    knight.cubicTo(17.5, 21.5, 21.5, 18.0, 24.5, 15.5);
    knight.lineTo(26.0, 9.5);
    knight.lineTo(30.5, 13.8);
    knight.cubicTo(39.5, 13.5, 46.5, 20.0, 47.0, 31.0);
    knight.cubicTo(47.3, 37.0, 46.5, 42.0, 46.0, 46.0);
    knight.closeSubpath();
    QPainterPath base;
    base.addRoundedRect(QRectF(17.0, 47.5, 33.0, 5.0), 2.5, 2.5);
    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                          "viewBox=\"0 0 64 64\">\n");
    svg += QStringLiteral("  <defs>\n    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0.9\" "
                          "y2=\"1\">\n      <stop offset=\"0\" stop-color=\"#3d6e8c\"/>\n      "
                          "<stop offset=\"1\" stop-color=\"#17293a\"/>\n    "
                          "</linearGradient>\n  </defs>\n");
    svg += QStringLiteral("  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"14\" "
                          "fill=\"url(#tile)\"/>\n");
    svg += QStringLiteral("  <path fill=\"#f4f6f8\" d=\"%1\"/>\n").arg(path_data(knight));
    svg += QStringLiteral("  <path fill=\"#f4f6f8\" d=\"%1\"/>\n").arg(path_data(base));
    // SVG paints in document order, so the eye must come after the knight to be seen on it.
    svg += QStringLiteral("  <circle cx=\"27.6\" cy=\"21.6\" r=\"1.9\" fill=\"#24405a\"/>\n");
    svg += QStringLiteral("  <path fill=\"none\" stroke=\"#9cc3d9\" stroke-width=\"1.6\" "
                          "stroke-linecap=\"round\" d=\"M12 57.5H52\"/>\n");
    svg += QStringLiteral("</svg>\n");
    return svg;
}

// A failure is reported on stderr and returned rather than ending the program, so that main() can
// go on to the other files.
bool write(const QString& folder, const QString& name, const QString& text) {
    if (const auto error = tarnwick::write_file_atomically(
            QDir(folder).filePath(name), text.toUtf8(), tarnwick::FileAccess::usual)) {
        std::fprintf(stderr, "cannot write: %s\n", qPrintable(error->text("en-US")));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : tarnwick::resource_path("assets", "icons");
    // Double glyphs sit evenly about the middle of the disc: 8.9 and 15.1 are both 3.1 away from
    // 12.
    const std::vector<std::pair<QString, QPainterPath>> marks{
        {"review_brilliant.svg", exclamation(8.9, 3.0).united(exclamation(15.1, 3.0))},
        {"review_great.svg", exclamation(12.0, 3.4)},
        {"review_best.svg", star({12.0, 12.6}, 7.2, 3.0)},
        {"review_excellent.svg", thumbs_up()},
        {"review_good.svg", check_mark()},
        {"book.svg", open_book()},
        {"review_forced.svg", arrow_right()},
        {"review_only_move.svg", only_square()},
        {"review_inaccuracy.svg", question(8.9, 0.86, 2.5).united(exclamation(15.8, 2.7))},
        {"review_mistake.svg", question(12.0, 1.0, 2.8)},
        {"review_miss.svg", cross()},
        {"review_blunder.svg", question(8.4, 0.8, 2.4).united(question(15.6, 0.8, 2.4))},
    };
    bool ok = true;
    for (const auto& [name, glyph] : marks) {
        // write() stands before `ok` so that it runs even after a failure; the other way round,
        // the first error would skip the remaining files.
        ok = write(folder, name, mark_svg(glyph)) && ok;
    }
    ok = write(folder, "check.svg", tick_svg("#ffffff")) && ok;
    ok = write(folder, "check_dark.svg", tick_svg("#17191d")) && ok;
    ok = write(folder, "app_icon.svg", app_icon_svg()) && ok;
    if (ok) {
        std::printf("wrote the review marks, ticks and application mark to %s\n",
                    qPrintable(folder));
    }
    // A single failed file is enough for exit status 1.
    return ok ? 0 : 1;
}
