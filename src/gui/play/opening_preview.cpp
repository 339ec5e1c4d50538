/*
 * Paints a static chess position as an eight by eight board, with SVG pieces and a wash over the
 * two squares of the last move. The setters store their values and call update(), so drawing
 * happens later in paintEvent, which reads position, colours and piece set together. Piece images
 * are loaded on first use through renderer(), which caches them by set and piece code, so going
 * back to an earlier set reads nothing again.
 */
#include "gui/play/opening_preview.h"

#include "app/assets.h"
#include "app/resources.h"
#include "gui/board/board_constants.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// The board's last-move wash, so a line's final move reads the same here as on the board.
const QColor LAST_MOVE_COLOR(246, 246, 105, 150);

bool known_piece_set(const QString& name) {
    return std::any_of(PIECE_SETS.begin(), PIECE_SETS.end(),
                       [&](const char* id) { return name == QLatin1String(id); });
}

const BoardTheme& board_theme_named(const QString& name) {
    for (const BoardTheme& theme : BOARD_THEMES) {
        if (name == QLatin1String(theme.id)) {
            return theme;
        }
    }
    // An unknown name gets the default theme. The first entry serves only when the default id is
    // missing from the table too, and front() needs the table to be non-empty.
    for (const BoardTheme& theme : BOARD_THEMES) {
        if (QLatin1String(theme.id) == QLatin1String(DEFAULT_BOARD_THEME)) {
            return theme;
        }
    }
    return BOARD_THEMES.front();
}

} // namespace

OpeningPreview::OpeningPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(PREVIEW_SIZE, PREVIEW_SIZE);
    set_piece_set(DEFAULT_PIECE_SET);
    set_board_theme(DEFAULT_BOARD_THEME);
}

OpeningPreview::~OpeningPreview() = default;

void OpeningPreview::set_position(const chess::Position& position,
                                  std::optional<chess::Move> last_move) {
    position_ = position;
    last_move_ = last_move;
    update();
}

void OpeningPreview::set_piece_set(const QString& name) {
    piece_set_ = known_piece_set(name) ? name : QString(DEFAULT_PIECE_SET);
    update();
}

void OpeningPreview::set_board_theme(const QString& name) {
    const BoardTheme& theme = board_theme_named(name);
    light_ = QColor(theme.light);
    dark_ = QColor(theme.dark);
    update();
}

bool OpeningPreview::is_tinted(chess::Square square) const {
    return last_move_ && (last_move_->from == square || last_move_->to == square);
}

QSvgRenderer* OpeningPreview::renderer(const QString& code) {
    // The set name is part of the key, so a change of set needs no clearing of the cache.
    const QString key = piece_set_ + ':' + code;
    auto found = renderers_.constFind(key);
    if (found != renderers_.constEnd()) {
        return found->get();
    }
    std::shared_ptr<QSvgRenderer> made;
    const QString path = resource_path("assets", "pieces", piece_set_, code + ".svg");
    if (QFile::exists(path)) {
        made = std::make_shared<QSvgRenderer>(path);
        if (!made->isValid()) {
            made.reset();
        }
    }
    // The hash owns the renderer, so the raw pointer returned here stays valid while the entry
    // does. Storing a null spares later paints the file check.
    renderers_.insert(key, made);
    return made.get();
}

void OpeningPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min(width(), height());
    const double cell = side / 8.0;
    const QPointF origin((width() - side) / 2.0, (height() - side) / 2.0);
    for (int rank = 0; rank < 8; ++rank) {
        for (int file = 0; file < 8; ++file) {
            const chess::Square square = chess::make_square(file, rank);
            // Rank 0 belongs at the bottom, so it is drawn 7 cells down and rank 7 at the top. At
            // 300 pixels a cell is 37.5 wide, hence the floating-point rectangles.
            const QRectF rect(origin.x() + file * cell, origin.y() + (7 - rank) * cell, cell, cell);
            // File 0, rank 0 sums to 0 and is dark; file 7, rank 0 sums to 7 and is light.
            painter.fillRect(rect, (file + rank) % 2 == 1 ? light_ : dark_);
            if (is_tinted(square)) {
                painter.fillRect(rect, LAST_MOVE_COLOR);
            }
            const std::optional<chess::Piece> piece = position_.piece_at(square);
            if (!piece) {
                continue;
            }
            // Colour letter plus upper-cased symbol gives the file stem: a black piece with symbol
            // n becomes bN.
            const QString code = QString(piece->color == chess::WHITE ? 'w' : 'b') +
                                 QChar::fromLatin1(piece->symbol()).toUpper();
            if (QSvgRenderer* svg = renderer(code)) {
                const double size = cell * PIECE_SCALE;
                svg->render(&painter, QRectF(rect.center().x() - size / 2,
                                             rect.center().y() - size / 2, size, size));
            }
        }
    }
}

} // namespace tarnwick::gui
