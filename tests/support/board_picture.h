#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

class QPainter;

namespace tarnwick::test {

// One piece set's drawings, from a folder of twelve SVGs (wK.svg or wk.svg ...), from a
// folder holding one SVG sheet of all twelve, or from the chess glyphs of a font file.
class PieceArt {
public:
    virtual ~PieceArt() = default;
    // Draws the piece (FEN letter) into `box`, its white fill tinted by `white_tint` (a
    // multiply) and its black fill lifted towards `black_lift` (a screen).
    void draw(QPainter& painter, const QRectF& box, QChar letter, const QColor& white_tint,
              const QColor& black_lift) const;
    virtual bool valid() const = 0;
    QString name;

protected:
    // The untinted piece on a transparent image of the given side.
    virtual QImage render(QChar letter, int side) const = 0;
};

// The twelve drawings of a font's chess glyphs as SVG files wK.svg ... bP.svg in `dir`.
bool export_font_pieces(const QString& font_file, const QString& dir);

// A set by name (a shipped set, then a held-out set under tests/fixtures/pieces), by the
// path of its folder, or "font:" followed by the path of a font file.
std::unique_ptr<PieceArt> open_piece_art(const QString& set);

// How to draw a board screenshot for the board reader's tests and its training data.
struct BoardPicture {
    QString placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
    QString piece_set = "cburnett"; // see open_piece_art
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
    double piece_scale = 0.88;
    QColor white_tint = Qt::white;
    QColor black_lift = Qt::black;
    // Squares washed with a translucent colour (row * 8 + column of the picture), or
    // framed by a ring of it when `frame` is set.
    QList<int> highlighted;
    QColor highlight = QColor(246, 246, 105, 150);
    bool frame = false;
    bool dot = false;         // a disc in the square's middle, as a move hint, instead of the wash
    bool coordinates = false; // file letters and rank digits in the edge squares' corners
    bool page = false;        // panels and text around the board, as in a window
    int blur = 0;             // passes of a small blur
    int jpeg_quality = 0;     // saved and read back as JPEG at this quality when above 0
    unsigned seed = 12345;
    const PieceArt* art = nullptr; // drawn with instead of opening piece_set
};

// A board of `placement` in a small page (cburnett on the canvas's colours), saved as PNG
// at `path`; the path, or an empty string when it could not be written.
QString save_board_picture(const QString& path, const QString& placement);

// The folder of a piece set: the shipped one if it exists, else the held-out fixture.
QString piece_set_dir(const QString& set);
// The board drawn the way the board canvas draws it, with the screenshot's extras.
QImage render_board(const BoardPicture& picture);

} // namespace tarnwick::test
