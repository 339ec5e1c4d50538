#include "core/recognize/orientation.h"

#include "core/recognize/orientation_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick::recognize {

double pieces_evidence(const BoardLabels& labels) {
    double evidence = 0.0;
    for (int i = 0; i < 64; ++i) {
        const int label = labels[static_cast<std::size_t>(i)];
        if (label < 1 || label > 12) {
            continue;
        }
        const int as_shown = (7 - i / 8) * 8 + i % 8;
        const auto& shares = detail::PIECE_SQUARE_LOG_SHARE[static_cast<std::size_t>(label - 1)];
        evidence += shares[static_cast<std::size_t>(as_shown)] -
                    shares[static_cast<std::size_t>(63 - as_shown)];
    }
    return evidence;
}

namespace {

// One label in a square's corner, in shares of the square's side.
struct Glyph {
    double top = 0.0;
    double height = 0.0;
    double width = 0.0;
    int holes = 0;
};

enum Corner { top_left, top_right, bottom_left, bottom_right };

// The corner region a label may occupy, as a share of the square's side.
constexpr double CORNER_REACH = 0.42;
// The outermost pixels of a region, where a cut a little off the square shows the
// neighbour's strip, are not looked at.
constexpr int OUTER_SKIP = 2;

// Four-connected regions of `set` pixels; labels 1, 2, ... and the size of each.
std::vector<int> regions(const Mask& mask, bool set, std::vector<int>& labels) {
    labels.assign(mask.bits.size(), 0);
    std::vector<int> sizes{0};
    std::vector<int> stack;
    for (int start = 0; start < static_cast<int>(mask.bits.size()); ++start) {
        if (static_cast<bool>(mask.bits[static_cast<std::size_t>(start)]) != set ||
            labels[static_cast<std::size_t>(start)] != 0) {
            continue;
        }
        const int label = static_cast<int>(sizes.size());
        int size = 0;
        labels[static_cast<std::size_t>(start)] = label;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++size;
            const int r = at / mask.width;
            const int c = at % mask.width;
            const int next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
            for (const auto& [nr, nc] : next) {
                if (nr < 0 || nc < 0 || nr >= mask.height || nc >= mask.width) {
                    continue;
                }
                const auto n = static_cast<std::size_t>(nr * mask.width + nc);
                if (static_cast<bool>(mask.bits[n]) == set && labels[n] == 0) {
                    labels[n] = label;
                    stack.push_back(static_cast<int>(n));
                }
            }
        }
        sizes.push_back(size);
    }
    return sizes;
}

// Regions of unset pixels inside the glyph's box that do not reach the box's edge.
int count_holes(const Mask& glyph) {
    std::vector<int> labels;
    const std::vector<int> sizes = regions(glyph, false, labels);
    std::vector<bool> open(sizes.size(), false);
    for (int r = 0; r < glyph.height; ++r) {
        for (int c = 0; c < glyph.width; ++c) {
            if (r == 0 || c == 0 || r == glyph.height - 1 || c == glyph.width - 1) {
                open[static_cast<std::size_t>(
                    labels[static_cast<std::size_t>(r * glyph.width + c)])] = true;
            }
        }
    }
    int holes = 0;
    for (std::size_t k = 1; k < sizes.size(); ++k) {
        holes += !open[k] && sizes[k] >= 2 ? 1 : 0;
    }
    return holes;
}

// The label in one corner of a square: a small mark unlike the square's colour that stands
// clear of the rest of the square (a piece reaching into the corner does not).
std::optional<Glyph> corner_glyph(const ImageArray& square, const Rgb& background, Corner corner) {
    const int side = std::min(square.height, square.width);
    const int reach = static_cast<int>(std::lround(side * CORNER_REACH));
    if (reach < 8) {
        return std::nullopt;
    }
    const bool top = corner == top_left || corner == top_right;
    const bool left = corner == top_left || corner == bottom_left;
    const int row0 = top ? 0 : square.height - reach;
    const int col0 = left ? 0 : square.width - reach;
    Mask ink(reach, reach);
    constexpr double limit = detail::MASK_THRESHOLD * detail::MASK_THRESHOLD;
    for (int r = 0; r < reach; ++r) {
        for (int c = 0; c < reach; ++c) {
            const bool outer_row = top ? r < OUTER_SKIP : r >= reach - OUTER_SKIP;
            const bool outer_col = left ? c < OUTER_SKIP : c >= reach - OUTER_SKIP;
            if (outer_row || outer_col) {
                continue;
            }
            double distance = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                const double d =
                    square.at(row0 + r, col0 + c, ch) - background[static_cast<std::size_t>(ch)];
                distance += d * d;
            }
            ink.at(r, c) = distance > limit ? 1 : 0;
        }
    }
    std::vector<int> labels;
    const std::vector<int> sizes = regions(ink, true, labels);
    std::vector<std::array<int, 4>> boxes(sizes.size(), {reach, reach, -1, -1});
    std::vector<bool> inner(sizes.size(), false);
    for (int r = 0; r < reach; ++r) {
        for (int c = 0; c < reach; ++c) {
            const int label = labels[static_cast<std::size_t>(r * reach + c)];
            if (label == 0) {
                continue;
            }
            auto& box = boxes[static_cast<std::size_t>(label)];
            box = {std::min(box[0], r), std::min(box[1], c), std::max(box[2], r),
                   std::max(box[3], c)};
            const bool inner_row = top ? r == reach - 1 : r == 0;
            const bool inner_col = left ? c == reach - 1 : c == 0;
            if (inner_row || inner_col) {
                inner[static_cast<std::size_t>(label)] = true;
            }
        }
    }
    int best = 0;
    for (std::size_t k = 1; k < sizes.size(); ++k) {
        const auto& box = boxes[k];
        const double height = static_cast<double>(box[2] - box[0] + 1) / side;
        const double width = static_cast<double>(box[3] - box[1] + 1) / side;
        const bool fits =
            !inner[k] && height >= 0.07 && height <= 0.36 && width <= 0.32 && sizes[k] >= 6;
        if (fits && (best == 0 || sizes[k] > sizes[static_cast<std::size_t>(best)])) {
            best = static_cast<int>(k);
        }
    }
    if (best == 0) {
        return std::nullopt;
    }
    const auto& box = boxes[static_cast<std::size_t>(best)];
    Mask shape(box[2] - box[0] + 1, box[3] - box[1] + 1);
    for (int r = box[0]; r <= box[2]; ++r) {
        for (int c = box[1]; c <= box[3]; ++c) {
            shape.at(r - box[0], c - box[1]) =
                labels[static_cast<std::size_t>(r * reach + c)] == best ? 1 : 0;
        }
    }
    Glyph glyph;
    glyph.top = static_cast<double>(row0 + box[0]) / side;
    glyph.height = static_cast<double>(shape.height) / side;
    glyph.width = static_cast<double>(shape.width) / side;
    glyph.holes = count_holes(shape);
    return glyph;
}

// Where a line of labels may stand: along one edge of the board, in one corner of each of
// its eight squares, with the next line inwards as the control that shows none.
struct LabelLine {
    bool ranks; // digits down a column, else letters along a row
    int line;   // the column or row
    Corner corner;
};

constexpr std::array<LabelLine, 8> LABEL_LINES{{
    {true, 0, top_left},
    {true, 0, bottom_left},
    {true, 7, top_right},
    {true, 7, bottom_right},
    {false, 7, bottom_left},
    {false, 7, bottom_right},
    {false, 0, top_left},
    {false, 0, top_right},
}};

std::size_t square_of(const LabelLine& at, int line, int k) {
    return static_cast<std::size_t>(at.ranks ? k * 8 + line : line * 8 + k);
}

// Holes of the digits 8 7 6 5 4 3 2 1 less those of 1 2 ... 8, place by place.
constexpr std::array<int, 8> DIGIT_HOLE_DIFFERENCE{2, 0, 1, -1, 1, -1, 0, -2};

// The squares' own colours, worked out once each and only where asked for.
class Backgrounds {
public:
    explicit Backgrounds(const std::vector<ImageArray>& squares) : squares_(squares) {}
    const Rgb& of(std::size_t square) {
        if (!known_[square]) {
            colours_[square] = square_background(squares_[square]);
            known_[square] = true;
        }
        return colours_[square];
    }

private:
    const std::vector<ImageArray>& squares_;
    std::array<Rgb, 64> colours_{};
    std::array<bool, 64> known_{};
};

std::optional<double> line_evidence(const std::vector<ImageArray>& squares,
                                    Backgrounds& backgrounds, const LabelLine& at) {
    std::array<std::optional<Glyph>, 8> glyphs;
    int found = 0;
    int control = 0;
    const int inward = at.line == 0 ? 1 : 6;
    for (int k = 0; k < 8; ++k) {
        const std::size_t edge = square_of(at, at.line, k);
        glyphs[static_cast<std::size_t>(k)] =
            corner_glyph(squares[edge], backgrounds.of(edge), at.corner);
        found += glyphs[static_cast<std::size_t>(k)] ? 1 : 0;
    }
    if (found < 5) {
        return std::nullopt;
    }
    for (int k = 0; k < 8; ++k) {
        const std::size_t inner = square_of(at, inward, k);
        control += corner_glyph(squares[inner], backgrounds.of(inner), at.corner) ? 1 : 0;
    }
    if (control > 1) {
        return std::nullopt;
    }
    if (at.ranks) {
        // Digits share one height; marks that do not are something else.
        double lo = 1.0;
        double hi = 0.0;
        int holes = 0;
        for (const auto& glyph : glyphs) {
            if (glyph) {
                lo = std::min(lo, glyph->height);
                hi = std::max(hi, glyph->height);
            }
        }
        if (hi > 1.35 * lo) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            if (glyphs[k]) {
                holes += glyphs[k]->holes * DIGIT_HOLE_DIFFERENCE[k];
            }
        }
        double evidence = 2.0 * holes;
        if (glyphs[0] && glyphs[7]) {
            // 8 at the top and 1 at the bottom from White's side; 1 is the narrowest digit.
            const double wider = std::max(glyphs[0]->width, glyphs[7]->width);
            evidence += 10.0 * (glyphs[0]->width - glyphs[7]->width) / wider;
        }
        return std::clamp(evidence, -detail::COORDINATE_EVIDENCE, detail::COORDINATE_EVIDENCE);
    }
    // a c e g stand at x-height where b d f h rise above it: from White's side the even
    // places' tops lie lower, from Black's (h g f ... a) the odd places'.
    double even = 0.0;
    double odd = 0.0;
    int evens = 0;
    int odds = 0;
    double height = 0.0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (!glyphs[k]) {
            continue;
        }
        height = std::max(height, glyphs[k]->height);
        (k % 2 == 0 ? even : odd) += glyphs[k]->top;
        (k % 2 == 0 ? evens : odds) += 1;
    }
    if (evens == 0 || odds == 0) {
        return std::nullopt;
    }
    const double lower = (even / evens - odd / odds) / height;
    return std::clamp(60.0 * lower, -detail::COORDINATE_EVIDENCE, detail::COORDINATE_EVIDENCE);
}

double sigmoid(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

} // namespace

std::optional<double> coordinates_evidence(const std::vector<ImageArray>& squares) {
    if (squares.size() != 64) {
        return std::nullopt;
    }
    std::optional<double> total;
    Backgrounds backgrounds(squares);
    for (const LabelLine& at : LABEL_LINES) {
        if (const std::optional<double> evidence = line_evidence(squares, backgrounds, at)) {
            total = total.value_or(0.0) + *evidence;
        }
    }
    return total;
}

Orientation find_orientation(const BoardLabels& labels, const std::vector<ImageArray>& squares) {
    const double pieces = detail::PIECE_EVIDENCE_SCALE * pieces_evidence(labels);
    Orientation orientation;
    const std::optional<double> coordinates = coordinates_evidence(squares);
    // Labels that read clearly decide: they are the picture's own word, where the pieces
    // only say what is usual.
    if (coordinates && std::abs(*coordinates) >= 2.0) {
        orientation.basis = Orientation::Basis::coordinates;
        orientation.turned = *coordinates < 0;
        const double agreeing =
            (pieces < 0) == orientation.turned ? std::abs(pieces) : -std::abs(pieces);
        orientation.confidence = std::max(0.5, sigmoid(std::abs(*coordinates) + agreeing));
        return orientation;
    }
    orientation.turned = pieces < 0;
    orientation.confidence = sigmoid(std::abs(pieces));
    return orientation;
}

} // namespace tarnwick::recognize
