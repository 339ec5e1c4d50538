/*
 * Draws White's winning chances ply by ply and turns pointer positions back into plies. Point 0 is
 * the start of the game, so n points span n - 1 plies, and the coordinates come from a
 * GraphGeometry built afresh from the current size and points. Moving the pointer sets hovered_,
 * which fills the text box; a press or drag emits ply_selected. That does not move the graph's own
 * cursor, which changes only through set_current_ply and set_points.
 */
#include "gui/analysis/eval_graph.h"

#include "app/i18n.h"
#include "gui/board/board_palette.h"
#include "gui/look/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

namespace {

constexpr double MARGIN = 4.0;
constexpr double MARK_RADIUS = 4.0;
constexpr double CURRENT_RADIUS = 5.0;

// Only these four labels earn a dot; a ply with another label, such as book, or with none stays
// plain.
bool is_marked(const std::optional<review::MoveLabel>& label) {
    using review::MoveLabel;
    return label && (*label == MoveLabel::inaccuracy || *label == MoveLabel::mistake ||
                     *label == MoveLabel::blunder || *label == MoveLabel::miss);
}

QString percent_text(double win) {
    return QString::number(win, 'f', 0);
}

} // namespace

// Width and height never fall below 1, so ply_at can divide by the plot's width even in a
// collapsed widget. A 320 by 84 widget gives a plot of 312 by 76 that starts at 4, 4.
GraphGeometry::GraphGeometry(QSizeF size, int plies_)
    : plot(MARGIN, MARGIN, std::max(1.0, size.width() - 2 * MARGIN),
           std::max(1.0, size.height() - 2 * MARGIN)),
      plies(std::max(0, plies_)) {}

// In a plot 312 wide with 40 plies, ply 10 lies at 4 + 312 * 10 / 40 = 82. Without moves
// everything sits at the left edge, which also avoids dividing by zero.
double GraphGeometry::x_of(int ply) const {
    if (plies == 0) {
        return plot.left();
    }
    return plot.left() + plot.width() * double(ply) / double(plies);
}

// Widget y grows downwards, so 100 percent is the top edge. In a plot from 4 to 80, 50 gives 80 -
// 76 * 50 / 100 = 42.
double GraphGeometry::y_of(double white_win) const {
    return plot.bottom() - plot.height() * std::clamp(white_win, 0.0, 100.0) / 100.0;
}

// The inverse of x_of, rounded to the nearest ply: with 40 plies over 312 pixels, x = 86 is about
// 10.51 plies in and gives 11. Positions outside the plot give the first or last ply.
int GraphGeometry::ply_at(double x) const {
    if (plies == 0) {
        return 0;
    }
    const double share = (x - plot.left()) / plot.width();
    return std::clamp(int(std::lround(share * plies)), 0, plies);
}

EvalGraph::EvalGraph(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    setObjectName(QStringLiteral("evalGraph"));
    // Hovering needs move events while no button is down, and Qt sends those only with tracking
    // on.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    update_accessible_texts();
}

QSize EvalGraph::sizeHint() const {
    return {320, 84};
}

QSize EvalGraph::minimumSizeHint() const {
    return {120, 84};
}

GraphGeometry EvalGraph::geometry_now() const {
    return GraphGeometry(size(), points_.isEmpty() ? 0 : int(points_.size()) - 1);
}

void EvalGraph::set_points(const QList<review::CurvePoint>& points) {
    points_ = points;
    // The hovered index belonged to the old list; the next pointer move sets it again.
    hovered_.reset();
    current_ply_ = std::clamp(current_ply_, 0, std::max(0, int(points_.size()) - 1));
    update_accessible_texts();
    update();
}

// The ply is stored unclamped, so it may be set before the points that reach it; paintEvent clamps
// what it draws.
void EvalGraph::set_current_ply(int ply) {
    if (ply == current_ply_) {
        return;
    }
    current_ply_ = ply;
    update();
}

void EvalGraph::set_theme(const QString& theme) {
    theme_ = normalize_theme(theme);
    update();
}

void EvalGraph::retranslate(const QString& language) {
    language_ = language;
    update_accessible_texts();
    update();
}

QString EvalGraph::hover_text() const {
    if (!hovered_ || *hovered_ <= 0 || *hovered_ >= points_.size()) {
        return {};
    }
    const review::CurvePoint& point = points_[*hovered_];
    QString text = point.move;
    if (const QString value = review::curve_value_text(point); !value.isEmpty()) {
        text += "  " + value;
    }
    if (point.label) {
        text += QString::fromUtf8(" \u00B7 ") + review::to_text(*point.label);
    }
    return text;
}

QString EvalGraph::summary() const {
    if (points_.size() < 2) {
        return t("graph_empty", language_);
    }
    // Strict comparisons keep the first of equal extremes. Values 50, 60, 30, 60, 45 give a low of
    // 30 at ply 2, a high of 60 at ply 1 and 45 at the end.
    qsizetype low = 0;
    qsizetype high = 0;
    for (qsizetype i = 1; i < points_.size(); ++i) {
        if (points_[i].white_win < points_[low].white_win) {
            low = i;
        }
        if (points_[i].white_win > points_[high].white_win) {
            high = i;
        }
    }
    const auto move_at = [this](qsizetype i) {
        return i == 0 ? t("graph_start", language_) : points_[i].move;
    };
    return t("graph_summary", language_,
             {{"plies", int(points_.size()) - 1},
              {"end", percent_text(points_.last().white_win)},
              {"low", percent_text(points_[low].white_win)},
              {"lowat", move_at(low)},
              {"high", percent_text(points_[high].white_win)},
              {"highat", move_at(high)}});
}

void EvalGraph::update_accessible_texts() {
    setAccessibleName(t("graph_name", language_));
    setAccessibleDescription(summary());
}

// The layers go from back to front: dark ground, book bands, light area, even line, cursor line,
// label dots, cursor dot, border, hover box. Another order would hide some of them, for instance
// the bands under the ground.
void EvalGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CanvasPalette& palette = canvas_palette(theme_);
    const GraphGeometry g = geometry_now();

    QPainterPath frame;
    frame.addRoundedRect(g.plot, 6, 6);
    painter.fillPath(frame, palette.eval_dark);
    painter.setClipPath(frame);

    if (points_.size() >= 2) {
        // Book plies: a band over each one, from the ply before it to it.
        QColor book = move_label_color(review::MoveLabel::book);
        book.setAlpha(is_dark(theme_) ? 70 : 90);
        for (qsizetype i = 1; i < points_.size(); ++i) {
            if (points_[i].book) {
                painter.fillRect(QRectF(QPointF(g.x_of(int(i) - 1), g.plot.top()),
                                        QPointF(g.x_of(int(i)), g.plot.bottom())),
                                 book);
            }
        }
        QPainterPath area;
        // The outline runs from the bottom left along the curve and back down at the last ply, so
        // the filled part is White's share and the dark ground above it Black's.
        area.moveTo(g.x_of(0), g.plot.bottom());
        for (qsizetype i = 0; i < points_.size(); ++i) {
            area.lineTo(g.x_of(int(i)), g.y_of(points_[i].white_win));
        }
        area.lineTo(g.x_of(int(points_.size()) - 1), g.plot.bottom());
        area.closeSubpath();
        QColor light = palette.eval_light;
        light.setAlpha(230);
        painter.fillPath(area, light);
    }

    // The even line.
    QColor even = palette.eval_border;
    painter.setPen(QPen(even, 1, Qt::DashLine));
    painter.drawLine(QPointF(g.plot.left(), g.y_of(50)), QPointF(g.plot.right(), g.y_of(50)));

    if (points_.size() >= 2) {
        const QColor marker = token_color(theme_, QStringLiteral("text_muted"));
        const int current = std::clamp(current_ply_, 0, int(points_.size()) - 1);
        painter.setPen(QPen(marker, 2));
        painter.drawLine(QPointF(g.x_of(current), g.plot.top()),
                         QPointF(g.x_of(current), g.plot.bottom()));

        const QColor rim = palette.eval_dark;
        for (qsizetype i = 1; i < points_.size(); ++i) {
            const review::CurvePoint& point = points_[i];
            if (!is_marked(point.label)) {
                continue;
            }
            // A mate sits on the edge; its dot is pulled in just enough to be seen whole.
            const double y = std::clamp(g.y_of(point.white_win), g.plot.top() + MARK_RADIUS,
                                        g.plot.bottom() - MARK_RADIUS);
            painter.setPen(QPen(rim, 1));
            painter.setBrush(move_label_color(*point.label));
            painter.drawEllipse(QPointF(g.x_of(int(i)), y), MARK_RADIUS, MARK_RADIUS);
        }
        // The shown ply's own point, on top of everything; on a marked ply it keeps the
        // label's colour inside a ring, so the cursor never hides what the move was.
        const double y =
            std::clamp(g.y_of(points_[current].white_win), g.plot.top() + CURRENT_RADIUS,
                       g.plot.bottom() - CURRENT_RADIUS);
        const std::optional<review::MoveLabel>& label = points_[current].label;
        if (current > 0 && is_marked(label)) {
            painter.setPen(QPen(marker, 2));
            painter.setBrush(move_label_color(*label));
        } else {
            painter.setPen(QPen(rim, 1.5));
            painter.setBrush(marker);
        }
        painter.drawEllipse(QPointF(g.x_of(current), y), CURRENT_RADIUS, CURRENT_RADIUS);
    }
    // The clip follows the same path as the border and would cut off the outer half of its pen.
    // The brush has to go too, or drawPath would fill the finished graph with the last dot's
    // colour.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.eval_border, 1));
    painter.drawPath(frame);

    const QString hover = hover_text();
    if (!hover.isEmpty()) {
        const QFontMetricsF metrics(font());
        const double width = metrics.horizontalAdvance(hover) + 12;
        const double height = metrics.height() + 6;
        // The box sits 8 pixels right of the ply and flips to the left when it would cross the
        // plot's edge: at x = 290 with a width of 90 and an edge at 316, 388 is too far, so it
        // starts at 192.
        double left = g.x_of(*hovered_) + 8;
        if (left + width > g.plot.right()) {
            left = g.x_of(*hovered_) - 8 - width;
        }
        left = std::max(g.plot.left(), left);
        // The box keeps to the half the curve is not in at that ply, so it hides no value.
        const bool point_high = points_[*hovered_].white_win > 50.0;
        const double top = point_high ? g.plot.bottom() - 3 - height : g.plot.top() + 3;
        const QRectF box(left, top, width, height);
        painter.setPen(QPen(token_color(theme_, QStringLiteral("border_strong")), 1));
        painter.setBrush(token_color(theme_, QStringLiteral("overlay_bg")));
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(token_color(theme_, QStringLiteral("text")));
        painter.drawText(box, Qt::AlignCenter, hover);
    }
}

void EvalGraph::select_at(double x) {
    if (points_.size() < 2) {
        return;
    }
    const int ply = geometry_now().ply_at(x);
    // A drag sends many moves within one ply; only the first is reported.
    if (last_reported_ == ply) {
        return;
    }
    last_reported_ = ply;
    emit ply_selected(ply);
}

void EvalGraph::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    // Forgetting the last report lets a new click on the same ply be reported again.
    last_reported_.reset();
    select_at(event->position().x());
}

void EvalGraph::mouseMoveEvent(QMouseEvent* event) {
    if (points_.size() >= 2) {
        const int ply = geometry_now().ply_at(event->position().x());
        if (hovered_ != ply) {
            hovered_ = ply;
            update();
        }
    }
    // The button state is tested as well, so after a release that never reached the widget, plain
    // movement does not go on selecting plies.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        select_at(event->position().x());
    }
}

void EvalGraph::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
}

void EvalGraph::leaveEvent(QEvent*) {
    if (hovered_) {
        hovered_.reset();
        update();
    }
}

} // namespace tarnwick::gui
