#pragma once

#include "chess/position.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QSvgRenderer;

namespace tarnwick::gui {

// A small read-only board for the opening picker: one position, always from White's side,
// with the squares of the last move tinted.
class OpeningPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int PREVIEW_SIZE = 300;

    explicit OpeningPreview(QWidget* parent = nullptr);
    ~OpeningPreview() override;

    void set_position(const chess::Position& position, std::optional<chess::Move> last_move);
    // Unknown names fall back to the defaults.
    void set_piece_set(const QString& name);
    void set_board_theme(const QString& name);

    const chess::Position& position() const { return position_; }
    std::optional<chess::Move> last_move() const { return last_move_; }
    // Whether the square is drawn with the last-move tint.
    bool is_tinted(chess::Square square) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* renderer(const QString& code);

    chess::Position position_;
    std::optional<chess::Move> last_move_;
    QString piece_set_;
    QColor light_;
    QColor dark_;
    // Kept for the widget's lifetime; a missing or broken file is cached as null.
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers_;
};

} // namespace tarnwick::gui
