#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

class QPainter;

namespace tarnwick::test {

// How a site paints a set's pieces beyond the artwork itself.
struct PieceLook {
    QColor white_tint = Qt::white; // multiplies the white fill
    QColor black_lift = Qt::black; // screens the black fill towards it
    // When valid, the fills run in a gradient: the white one from `white_tint` at the top
    // to `white_shade` at the bottom, the black one from `black_shade` at the top to
    // `black_lift` at the bottom.
    QColor white_shade;
    QColor black_shade;
    double outline = 0.0; // dark lines grown (> 0) or thinned (< 0) by this share of the side
    double shadow = 0.0;  // opacity of a soft shadow cast down and to the right
};

// One piece set's drawings, from a folder of twelve SVGs (wK.svg or wk.svg ...), from a
// folder holding one SVG sheet of all twelve, or from the chess glyphs of a font file.
class PieceArt {
public:
    virtual ~PieceArt() = default;
    // Draws the piece (FEN letter) into `box` as `look` says.
    void draw(QPainter& painter, const QRectF& box, QChar letter, const PieceLook& look) const;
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
    QColor white_shade; // see PieceLook
    QColor black_shade;
    double outline = 0.0;
    double shadow = 0.0;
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

// The 64 squares of a FEN placement from a8 to h1, "." for an empty one.
QString placement_squares(const QString& placement);

// A board of `placement` in a small page (cburnett on the canvas's colours), saved as PNG
// at `path`; the path, or an empty string when it could not be written.
QString save_board_picture(const QString& path, const QString& placement);

// The folder of a piece set: the shipped one if it exists, else the held-out fixture.
QString piece_set_dir(const QString& set);
// The board drawn the way the board canvas draws it, with the screenshot's extras.
QImage render_board(const BoardPicture& picture);

} // namespace tarnwick::test
