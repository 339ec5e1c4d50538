#include "core/recognize/square_classify.h"

#include "chess/bitboard.h"
#include "chess/position.h"
#include "core/recognize/board_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnwick::recognize {
namespace {

float median(std::vector<float>& values) {
    const std::size_t n = values.size();
    std::sort(values.begin(), values.end());
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

// Labels the four-connected regions of `set` pixels (1, 2, ... in row-major order of
// their first pixel) and returns the size of each, indexed by label.
std::vector<int> label_regions(const Mask& mask, bool set, std::vector<int>& labels) {
    labels.assign(mask.bits.size(), 0);
    std::vector<int> sizes{0};
    std::vector<int> stack;
    for (int start = 0; start < static_cast<int>(mask.bits.size()); ++start) {
        if (static_cast<bool>(mask.bits[start]) != set || labels[start] != 0) {
            continue;
        }
        const int label = static_cast<int>(sizes.size());
        int size = 0;
        labels[start] = label;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++size;
            const int r = at / mask.width;
            const int c = at % mask.width;
            const int neighbours[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
            for (const auto& [nr, nc] : neighbours) {
                if (nr < 0 || nc < 0 || nr >= mask.height || nc >= mask.width) {
                    continue;
                }
                const int next = nr * mask.width + nc;
                if (static_cast<bool>(mask.bits[next]) == set && labels[next] == 0) {
                    labels[next] = label;
                    stack.push_back(next);
                }
            }
        }
        sizes.push_back(size);
    }
    return sizes;
}

} // namespace

namespace {

// Per channel, the median of four rings of the patch, starting two pixels in. A cut a
// pixel or two off the square puts strips of the neighbouring squares on two of its edges,
// and a highlight may frame the square; both stay outside these rings.
Rgb edge_background(const ImageArray& patch) {
    const int h = patch.height;
    const int w = patch.width;
    const int first = std::min(2, std::min(h, w) / 8);
    const int last = std::max(first + 1, std::min({first + 4, h / 4, w / 4}));
    Rgb background{};
    std::vector<float> edge;
    edge.reserve(static_cast<std::size_t>(last - first) * (2 * h + 2 * w));
    for (int ch = 0; ch < 3; ++ch) {
        edge.clear();
        for (int d = first; d < last; ++d) {
            for (int c = d; c < w - d; ++c) {
                edge.push_back(patch.at(d, c, ch));
                edge.push_back(patch.at(h - 1 - d, c, ch));
            }
            for (int r = d + 1; r < h - 1 - d; ++r) {
                edge.push_back(patch.at(r, d, ch));
                edge.push_back(patch.at(r, w - 1 - d, ch));
            }
        }
        background[ch] = median(edge);
    }
    return background;
}

bool differs(const ImageArray& patch, int r, int c, const Rgb& background) {
    constexpr double limit = detail::MASK_THRESHOLD * detail::MASK_THRESHOLD;
    double distance = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
        const double d = patch.at(r, c, ch) - background[ch];
        distance += d * d;
    }
    return distance > limit;
}

// One step of dilation (grow) or erosion (shrink) with the four direct neighbours. Erosion
// counts the world beyond the patch as set, so that a silhouette cut by the patch's edge
// keeps its cut side.
Mask morph(const Mask& mask, bool grow) {
    const int h = mask.height;
    const int w = mask.width;
    Mask out(h, w);
    if (h < 1 || w < 1) {
        return out;
    }
    const std::uint8_t outside = grow ? 0 : 1;
    const std::vector<std::uint8_t> beyond(static_cast<std::size_t>(w), outside);
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* here = &mask.bits[static_cast<std::size_t>(r) * w];
        const std::uint8_t* up = r > 0 ? here - w : beyond.data();
        const std::uint8_t* down = r + 1 < h ? here + w : beyond.data();
        std::uint8_t* dest = &out.bits[static_cast<std::size_t>(r) * w];
        auto at = [&](int c) -> std::uint8_t {
            const std::uint8_t left = c > 0 ? here[c - 1] : outside;
            const std::uint8_t right = c + 1 < w ? here[c + 1] : outside;
            return grow ? (here[c] | left | right | up[c] | down[c])
                        : (here[c] & left & right & up[c] & down[c]);
        };
        dest[0] = at(0);
        // The inner pixels without the edge checks, so that the loop runs on whole vectors.
        if (grow) {
            for (int c = 1; c + 1 < w; ++c) {
                dest[c] = here[c] | here[c - 1] | here[c + 1] | up[c] | down[c];
            }
        } else {
            for (int c = 1; c + 1 < w; ++c) {
                dest[c] = here[c] & here[c - 1] & here[c + 1] & up[c] & down[c];
            }
        }
        if (w > 1) {
            dest[w - 1] = at(w - 1);
        }
    }
    return out;
}

// A cut a pixel or two off the square shows strips of the neighbouring squares along two
// of its edges, and a highlight may frame the square; joined to the piece they would
// enclose half the square. Lines along an edge that are mostly set are such strips (a piece
// stands clear of the edges, or touches them for a short stretch): from each edge inwards,
// they are cleared up to the first line that is not one.
void clear_edge_strips(Mask& mask) {
    const int h = mask.height;
    const int w = mask.width;
    const int deepest = std::max(1, std::min(h, w) / 10);
    auto row_is_strip = [&](int r) {
        int n = 0;
        for (int c = 0; c < w; ++c) {
            n += mask.at(r, c);
        }
        return n >= detail::EDGE_STRIP * w;
    };
    auto column_is_strip = [&](int c) {
        int n = 0;
        for (int r = 0; r < h; ++r) {
            n += mask.at(r, c);
        }
        return n >= detail::EDGE_STRIP * h;
    };
    // Which lines to clear is decided on the mask as it came, so that clearing one side
    // does not thin the lines of the sides across it.
    std::vector<int> rows;
    std::vector<int> columns;
    for (int d = 0; d < deepest && row_is_strip(d); ++d) {
        rows.push_back(d);
    }
    for (int d = 0; d < deepest && row_is_strip(h - 1 - d); ++d) {
        rows.push_back(h - 1 - d);
    }
    for (int d = 0; d < deepest && column_is_strip(d); ++d) {
        columns.push_back(d);
    }
    for (int d = 0; d < deepest && column_is_strip(w - 1 - d); ++d) {
        columns.push_back(w - 1 - d);
    }
    for (const int r : rows) {
        std::fill_n(mask.bits.begin() + static_cast<std::ptrdiff_t>(r) * w, w, 0);
    }
    for (const int c : columns) {
        for (int r = 0; r < h; ++r) {
            mask.at(r, c) = 0;
        }
    }
}

// Sets every unset pixel that cannot be reached from the patch's edge.
void fill_holes(Mask& mask) {
    const int h = mask.height;
    const int w = mask.width;
    std::vector<int> labels;
    const std::vector<int> open_sizes = label_regions(mask, false, labels);
    std::vector<std::uint8_t> reaches_edge(open_sizes.size(), 0);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (r == 0 || c == 0 || r == h - 1 || c == w - 1) {
                reaches_edge[labels[r * w + c]] = 1;
            }
        }
    }
    for (std::size_t i = 0; i < mask.bits.size(); ++i) {
        if (!mask.bits[i] && !reaches_edge[labels[i]]) {
            mask.bits[i] = 1;
        }
    }
}

} // namespace

Rgb square_background(const ImageArray& patch) {
    return edge_background(patch);
}

Mask piece_mask(const ImageArray& patch) {
    return piece_mask(patch, edge_background(patch));
}

Mask piece_mask(const ImageArray& patch, const Rgb& background) {
    const int h = patch.height;
    const int w = patch.width;
    Mask mask(h, w);
    if (h < 1 || w < 1) {
        return mask;
    }
    bool any = false;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (differs(patch, r, c, background)) {
                mask.at(r, c) = 1;
                any = true;
            }
        }
    }
    if (!any) {
        return mask;
    }
    clear_edge_strips(mask);
    // A light piece on a square of nearly its own colour shows only its outline, and a
    // shrunk outline has gaps of a pixel here and there, which split it into parts and let
    // the flood run through. The gaps are closed before the parts are counted and the holes
    // filled, and the silhouette is shrunk back afterwards.
    Mask closed = morph(mask, true);
    fill_holes(closed);
    closed = morph(closed, false);
    for (std::size_t i = 0; i < mask.bits.size(); ++i) {
        mask.bits[i] = mask.bits[i] | closed.bits[i];
    }
    std::vector<int> labels;
    const std::vector<int> sizes = label_regions(mask, true, labels);
    // The first largest: labels follow the row-major scan, so the lowest label wins ties.
    const int keep =
        static_cast<int>(std::max_element(sizes.begin() + 1, sizes.end()) - sizes.begin());
    for (std::size_t i = 0; i < mask.bits.size(); ++i) {
        mask.bits[i] = labels[i] == keep ? 1 : 0;
    }
    fill_holes(mask);
    return mask;
}

bool square_looks_empty(const ImageArray& patch) {
    return square_looks_empty(patch, edge_background(patch));
}

bool square_looks_empty(const ImageArray& patch, const Rgb& background) {
    return centre_difference(patch, background) < detail::MIN_CENTRE_AREA;
}

double centre_difference(const ImageArray& patch, const Rgb& background) {
    if (patch.height < 4 || patch.width < 4) {
        return 0.0;
    }
    const int top = static_cast<int>(std::lround(patch.height * detail::CENTRE_MARGIN));
    const int left = static_cast<int>(std::lround(patch.width * detail::CENTRE_MARGIN));
    const int bottom = patch.height - top;
    const int right = patch.width - left;
    int differing = 0;
    for (int r = top; r < bottom; ++r) {
        for (int c = left; c < right; ++c) {
            differing += differs(patch, r, c, background) ? 1 : 0;
        }
    }
    const double area = static_cast<double>(bottom - top) * (right - left);
    return differing / area;
}

bool looks_like_dot(const Mask& mask) {
    if (mask.bits.empty()) {
        return false;
    }
    int top = mask.height;
    int left = mask.width;
    int bottom = -1;
    int right = -1;
    double rows = 0.0;
    double columns = 0.0;
    std::size_t count = 0;
    for (int r = 0; r < mask.height; ++r) {
        for (int c = 0; c < mask.width; ++c) {
            if (mask.at(r, c)) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
                rows += r;
                columns += c;
                ++count;
            }
        }
    }
    if (count == 0) {
        return false;
    }
    const double area = static_cast<double>(count) / mask.bits.size();
    const double h = bottom - top + 1;
    const double w = right - left + 1;
    // A disc fills pi / 4 of its box; a pawn, the roundest piece, far less.
    const double roundness = count / (0.7853981633974483 * h * w);
    const double off_row = std::abs(rows / count - (mask.height - 1) / 2.0) / mask.height;
    const double off_column = std::abs(columns / count - (mask.width - 1) / 2.0) / mask.width;
    return area < detail::MAX_DOT_AREA && h <= 1.3 * w && w <= 1.3 * h && roundness > 0.8 &&
           off_row < 0.08 && off_column < 0.08;
}

SquareReading read_square(const ImageArray& patch) {
    return read_square(patch, edge_background(patch));
}

SquareReading read_square(const ImageArray& patch, const Rgb& background) {
    SquareReading reading;
    reading.centre = centre_difference(patch, background);
    if (reading.centre < detail::MIN_CENTRE_AREA) {
        return reading;
    }
    Mask mask = piece_mask(patch, background);
    const double area =
        mask.bits.empty() ? 0.0 : static_cast<double>(mask.count()) / mask.bits.size();
    if (area < detail::MIN_PIECE_AREA) {
        return reading;
    }
    if (looks_like_dot(mask)) {
        return reading;
    }
    reading.occupied = true;
    reading.area = area;
    reading.fill = piece_fill(patch, mask);
    reading.color = reading.fill >= detail::FILL_THRESHOLD ? PieceColor::white : PieceColor::black;
    reading.shape = normalize_shape(mask);
    reading.mask = std::move(mask);
    return reading;
}

namespace {

// The silhouette eroded once (the outermost rows and columns cleared), or the whole one
// when erosion leaves nothing.
Mask inner_silhouette(const Mask& mask) {
    Mask inner(mask.height, mask.width);
    bool any_inner = false;
    for (int r = 1; r + 1 < mask.height; ++r) {
        for (int c = 1; c + 1 < mask.width; ++c) {
            if (mask.at(r, c) && mask.at(r - 1, c) && mask.at(r + 1, c) && mask.at(r, c - 1) &&
                mask.at(r, c + 1)) {
                inner.at(r, c) = 1;
                any_inner = true;
            }
        }
    }
    return any_inner ? inner : mask;
}

} // namespace

std::optional<PieceColor> piece_color(const ImageArray& patch, const Mask& mask) {
    const Mask under = inner_silhouette(mask);
    double total = 0.0;
    std::size_t count = 0;
    for (int r = 0; r < under.height; ++r) {
        for (int c = 0; c < under.width; ++c) {
            if (under.at(r, c)) {
                for (int ch = 0; ch < 3; ++ch) {
                    total += patch.at(r, c, ch);
                }
                count += 3;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return total / static_cast<double>(count) >= detail::PIECE_LUMINANCE ? PieceColor::white
                                                                         : PieceColor::black;
}

namespace {

// The silhouette with its outline and thin parts worn away, down to the piece's body:
// there a white piece shows its fill and a black piece its own, whatever lines cross them.
Mask fill_body(const Mask& mask) {
    Mask under = mask;
    const std::size_t whole = mask.count();
    for (int step = 0; step < detail::FILL_EROSION; ++step) {
        Mask thinner = morph(under, false);
        for (int r = 0; r < thinner.height; ++r) {
            for (int c = 0; c < thinner.width; ++c) {
                const bool edge =
                    r == 0 || c == 0 || r == thinner.height - 1 || c == thinner.width - 1;
                thinner.at(r, c) = edge ? 0 : thinner.at(r, c);
            }
        }
        if (thinner.count() < whole / 6) {
            break;
        }
        under = std::move(thinner);
    }
    return under;
}

// The mean brightness (0..1) of the body, without its pixels near `square` (holes in the
// drawing) when given and they are fewer than MAX_HOLE_SHARE of it.
double body_fill(const ImageArray& patch, const Mask& body, const Rgb* square) {
    double total = 0.0;
    double kept_total = 0.0;
    int all = 0;
    int kept = 0;
    for (int r = 0; r < body.height; ++r) {
        for (int c = 0; c < body.width; ++c) {
            if (!body.at(r, c)) {
                continue;
            }
            const double value =
                (patch.at(r, c, 0) + patch.at(r, c, 1) + patch.at(r, c, 2)) / (3 * 255.0);
            total += value;
            ++all;
            if (square == nullptr) {
                continue;
            }
            double apart = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = patch.at(r, c, ch) - (*square)[static_cast<std::size_t>(ch)];
                apart += d * d;
            }
            if (std::sqrt(apart) > detail::HOLE_DISTANCE) {
                kept_total += value;
                ++kept;
            }
        }
    }
    if (all == 0) {
        return 0.0;
    }
    const bool holes = square != nullptr && kept > 0 && all - kept < detail::MAX_HOLE_SHARE * all;
    return holes ? kept_total / kept : total / all;
}

} // namespace

double piece_fill(const ImageArray& patch, const Mask& mask) {
    return body_fill(patch, fill_body(mask), nullptr);
}

double piece_fill(const ImageArray& patch, const Mask& mask, const Rgb& square) {
    // Inner lines drawn as holes show the square through a black piece, and on a light
    // square lift its fill towards a white piece's. They are left out, unless much of the
    // body has the square's colour: then that colour is the piece's own fill (cream pieces
    // on cream squares).
    return body_fill(patch, fill_body(mask), &square);
}

double detailed_fill(const ImageArray& patch) {
    return piece_fill(patch, piece_mask(patch));
}

double detailed_fill(const ImageArray& patch, const Rgb& background) {
    return piece_fill(patch, piece_mask(patch, background), background);
}

std::vector<PieceColor> split_colors(const std::vector<double>& fills) {
    return split_colors(fills, {});
}

std::vector<PieceColor> split_colors(const std::vector<double>& fills,
                                     const std::vector<std::vector<int>>& alike,
                                     const std::vector<bool>& on_light) {
    // Pieces drawn alike whose fills lie far apart are one kind in both colours: the
    // threshold belongs in that gap. Heavily lined sets (a black rook hatched in white, a
    // white queen mostly outline) need this, where the fills alone split off the solid
    // black pawns instead. A gap with every darker piece on a dark square and every
    // lighter one on a light square may be the squares showing through one colour's
    // piece, and proves nothing.
    const bool shades_known = on_light.size() == fills.size();
    std::vector<std::pair<double, double>> gaps;
    for (std::vector<int> group : alike) {
        std::sort(group.begin(), group.end(), [&](int a, int b) {
            return fills[static_cast<std::size_t>(a)] < fills[static_cast<std::size_t>(b)];
        });
        std::size_t widest = 0;
        double widest_gap = 0.0;
        for (std::size_t k = 1; k < group.size(); ++k) {
            const double gap = fills[static_cast<std::size_t>(group[k])] -
                               fills[static_cast<std::size_t>(group[k - 1])];
            if (gap > widest_gap) {
                widest_gap = gap;
                widest = k;
            }
        }
        if (widest_gap < detail::GROUP_FILL_GAP) {
            continue;
        }
        if (shades_known) {
            const auto light = [&](int i) { return on_light[static_cast<std::size_t>(i)]; };
            const auto split = group.begin() + static_cast<std::ptrdiff_t>(widest);
            if (std::none_of(group.begin(), split, light) &&
                std::all_of(split, group.end(), light)) {
                continue;
            }
        }
        gaps.emplace_back(fills[static_cast<std::size_t>(group[widest - 1])],
                          fills[static_cast<std::size_t>(group[widest])]);
    }
    std::vector<double> sorted = fills;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    double total = 0.0;
    for (double f : sorted) {
        total += f;
    }
    // The threshold that leaves the fewest of those gaps uncut; among equals, the split of
    // the sorted fills with the largest between-group variance. Without such gaps the two
    // groups' means must lie MIN_FILL_GAP apart, or the fixed threshold holds.
    double threshold = detail::FILL_THRESHOLD;
    std::size_t fewest_uncut = gaps.size() + 1;
    double best = -1.0;
    double below = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        below += sorted[k - 1];
        if (sorted[k] <= sorted[k - 1]) {
            continue;
        }
        const double at = (sorted[k - 1] + sorted[k]) / 2.0;
        const double low_mean = below / static_cast<double>(k);
        const double high_mean = (total - below) / static_cast<double>(n - k);
        const bool apart = high_mean - low_mean >= detail::MIN_FILL_GAP;
        if (!apart && gaps.empty()) {
            continue;
        }
        const double between = apart ? static_cast<double>(k) * static_cast<double>(n - k) *
                                           (high_mean - low_mean) * (high_mean - low_mean)
                                     : 0.0;
        const auto uncut = static_cast<std::size_t>(
            std::count_if(gaps.begin(), gaps.end(), [at](const std::pair<double, double>& gap) {
                return at <= gap.first || at > gap.second;
            }));
        if (uncut < fewest_uncut || (uncut == fewest_uncut && between > best)) {
            fewest_uncut = uncut;
            best = between;
            threshold = at;
        }
    }
    std::vector<PieceColor> colors(fills.size());
    for (std::size_t i = 0; i < fills.size(); ++i) {
        colors[i] = fills[i] >= threshold ? PieceColor::white : PieceColor::black;
    }
    return colors;
}

ImageArray normalize_shape(const Mask& mask) {
    ImageArray shape(SHAPE_SIZE, SHAPE_SIZE, 1);
    int top = mask.height;
    int left = mask.width;
    int bottom = -1;
    int right = -1;
    for (int r = 0; r < mask.height; ++r) {
        for (int c = 0; c < mask.width; ++c) {
            if (mask.at(r, c)) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
    }
    if (bottom < 0) {
        return shape;
    }
    const int box_h = bottom - top + 1;
    const int box_w = right - left + 1;
    ImageArray crop(box_h, box_w, 1);
    for (int r = 0; r < box_h; ++r) {
        for (int c = 0; c < box_w; ++c) {
            crop.at(r, c, 0) = mask.at(top + r, left + c) ? 1.0f : 0.0f;
        }
    }
    const double scale = static_cast<double>(SHAPE_SIZE) / std::max(box_h, box_w);
    const int new_h = std::max(1, static_cast<int>(std::nearbyint(box_h * scale)));
    const int new_w = std::max(1, static_cast<int>(std::nearbyint(box_w * scale)));
    const ImageArray scaled = resize_rgb(crop, new_h, new_w);
    const int off_r = (SHAPE_SIZE - new_h) / 2;
    const int off_c = (SHAPE_SIZE - new_w) / 2;
    for (int r = 0; r < new_h; ++r) {
        for (int c = 0; c < new_w; ++c) {
            shape.at(off_r + r, off_c + c, 0) = std::clamp(scaled.at(r, c, 0), 0.0f, 1.0f);
        }
    }
    return shape;
}

QString fen_from_labels(const BoardLabels& labels) {
    QStringList rows;
    for (int row = 0; row < 8; ++row) {
        QString text;
        int empty = 0;
        for (int col = 0; col < 8; ++col) {
            const int label = labels[row * 8 + col];
            if (label <= 0 || label >= static_cast<int>(CLASSES.size())) {
                ++empty;
                continue;
            }
            if (empty > 0) {
                text += QString::number(empty);
                empty = 0;
            }
            text += QLatin1String(CLASSES[label]);
        }
        if (empty > 0) {
            text += QString::number(empty);
        }
        rows.push_back(text);
    }
    return rows.join('/') + " w - - 0 1";
}

QStringList validate_fen(const QString& fen) {
    using namespace chess;
    const Result<Position> position = Position::from_fen(fen.toStdString());
    if (!position) {
        return {"kings", "kings"}; // nothing to count on
    }
    QStringList issues;
    for (Color color : {WHITE, BLACK}) {
        if (popcount(position->pieces(KING, color)) != 1) {
            issues << "kings";
        }
    }
    const Bitboard pawns = position->pieces(PAWN);
    if (popcount(position->pieces(PAWN, WHITE)) > 8 ||
        popcount(position->pieces(PAWN, BLACK)) > 8 || (pawns & BB_BACKRANKS) != 0) {
        issues << "pawns";
    }
    return issues;
}

} // namespace tarnwick::recognize
