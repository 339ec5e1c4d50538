#pragma once

#include "core/review/review_curve.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

namespace tarnwick::gui {

// Where the graph's plies and percentages lie in a widget of a given size; painting and
// the pointer both read it, so a click lands on the ply that is drawn there.
struct GraphGeometry {
    QRectF plot;
    int plies = 0; // the last ply; points run from 0 to it

    GraphGeometry(QSizeF size, int plies);
    double x_of(int ply) const;
    double y_of(double white_win) const;
    // The ply drawn nearest to x, clamped to the graph.
    int ply_at(double x) const;
};

// White's winning chances over the main line as a filled area: the current ply marked,
// Inaccuracy / Mistake / Blunder / Miss plies dotted in their label colours, book plies
// shaded, mates at the edge. A click or a drag reports the ply under the pointer; hovering
// shows the move and its value. It shows what it is given and keeps no game.
class EvalGraph : public QWidget {
    Q_OBJECT
public:
    explicit EvalGraph(QWidget* parent = nullptr);

    void set_points(const QList<review::CurvePoint>& points);
    void set_current_ply(int ply);
    void set_theme(const QString& theme);
    void retranslate(const QString& language);

    const QList<review::CurvePoint>& points() const { return points_; }
    int current_ply() const { return current_ply_; }
    std::optional<int> hovered_ply() const { return hovered_; }
    // What hovering shows: "23... Qxd4  −2.10 · Blunder"; empty without a hovered point.
    QString hover_text() const;
    // The text summary given to assistive technology.
    QString summary() const;
    GraphGeometry geometry_now() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void ply_selected(int ply);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void select_at(double x);
    void update_accessible_texts();

    QList<review::CurvePoint> points_;
    int current_ply_ = 0;
    std::optional<int> hovered_;
    bool dragging_ = false;
    std::optional<int> last_reported_;
    QString theme_ = QStringLiteral("light");
    QString language_;
};

} // namespace tarnwick::gui
