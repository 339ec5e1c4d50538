#include "core/recognize/shape_consensus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnwick::recognize {
namespace {

// A silhouette of up to 64 columns as one word per row, for comparisons by whole rows.
struct RowBits {
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> grown; // dilated by one pixel (four neighbours)
    std::vector<std::uint64_t> keep;  // outside the corners
    int area = 0;
};

RowBits row_bits(const Mask& mask) {
    RowBits bits;
    const int h = mask.height;
    const int w = mask.width;
    bits.rows.assign(static_cast<std::size_t>(h), 0);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (mask.at(r, c)) {
                bits.rows[static_cast<std::size_t>(r)] |= std::uint64_t{1} << c;
                ++bits.area;
            }
        }
    }
    const std::uint64_t width_bits = w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
    bits.grown.assign(static_cast<std::size_t>(h), 0);
    for (int r = 0; r < h; ++r) {
        const std::uint64_t row = bits.rows[static_cast<std::size_t>(r)];
        std::uint64_t g = row | (row << 1) | (row >> 1);
        if (r > 0) {
            g |= bits.rows[static_cast<std::size_t>(r - 1)];
        }
        if (r + 1 < h) {
            g |= bits.rows[static_cast<std::size_t>(r + 1)];
        }
        bits.grown[static_cast<std::size_t>(r)] = g & width_bits;
    }
    // Coordinates sit in the corners, a quarter of the side each way.
    const int corner_h = h / 4;
    const int corner_w = w / 4;
    const std::uint64_t corners = ((std::uint64_t{1} << corner_w) - 1) |
                                  (((std::uint64_t{1} << corner_w) - 1) << (w - corner_w));
    bits.keep.assign(static_cast<std::size_t>(h), width_bits);
    for (int r = 0; r < h; ++r) {
        if (r < corner_h || r >= h - corner_h) {
            bits.keep[static_cast<std::size_t>(r)] &= ~corners;
        }
    }
    return bits;
}

std::uint64_t shifted(const std::vector<std::uint64_t>& rows, int r, int dy, int dx) {
    const int from = r - dy;
    if (from < 0 || from >= static_cast<int>(rows.size())) {
        return 0;
    }
    const std::uint64_t row = rows[static_cast<std::size_t>(from)];
    return dx > 0 ? row << dx : dx < 0 ? row >> -dx : row;
}

double distance_of(const RowBits& a, const RowBits& b) {
    if (a.rows.size() != b.rows.size()) {
        return std::numeric_limits<double>::infinity();
    }
    const int h = static_cast<int>(a.rows.size());
    int fewest = std::numeric_limits<int>::max();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int apart = 0;
            for (int r = 0; r < h; ++r) {
                const std::uint64_t other = shifted(b.rows, r, dy, dx);
                const std::uint64_t other_grown = shifted(b.grown, r, dy, dx);
                const std::uint64_t here = a.rows[static_cast<std::size_t>(r)];
                const std::uint64_t here_grown = a.grown[static_cast<std::size_t>(r)];
                const std::uint64_t odd = ((here & ~other_grown) | (other & ~here_grown)) &
                                          a.keep[static_cast<std::size_t>(r)];
                apart += std::popcount(odd);
            }
            fewest = std::min(fewest, apart);
        }
    }
    return fewest / std::sqrt(std::max(1, std::min(a.area, b.area)));
}

// Every two silhouettes' distance_of.
std::vector<std::vector<double>> distances(const std::vector<RowBits>& bits) {
    const std::size_t n = bits.size();
    std::vector<std::vector<double>> apart(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            apart[i][j] = apart[j][i] = distance_of(bits[i], bits[j]);
        }
    }
    return apart;
}

// Groups of pieces whose silhouettes all lie within SAME_SILHOUETTE of each other
// (complete linkage, closest groups joined first).
std::vector<std::vector<int>> group_alike(const std::vector<std::vector<double>>& apart) {
    const int n = static_cast<int>(apart.size());
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < n; ++i) {
        groups.push_back({i});
    }
    for (;;) {
        double closest = detail::SAME_SILHOUETTE;
        int join_a = -1;
        int join_b = -1;
        for (std::size_t a = 0; a < groups.size(); ++a) {
            for (std::size_t b = a + 1; b < groups.size(); ++b) {
                double farthest = 0.0;
                for (int i : groups[a]) {
                    for (int j : groups[b]) {
                        farthest = std::max(farthest, apart[i][j]);
                    }
                }
                if (farthest < closest) {
                    closest = farthest;
                    join_a = static_cast<int>(a);
                    join_b = static_cast<int>(b);
                }
            }
        }
        if (join_a < 0) {
            return groups;
        }
        auto& into = groups[static_cast<std::size_t>(join_a)];
        auto& from = groups[static_cast<std::size_t>(join_b)];
        into.insert(into.end(), from.begin(), from.end());
        groups.erase(groups.begin() + join_b);
    }
}

using namespace shapes;
// Costs in units of the network's log-probability.
constexpr double TWO_GROUPS_ONE_SHAPE = 3.0; // per piece of the smaller group
// From this silhouette_distance on, two groups are surely two kinds.
constexpr double TWO_KINDS_APART = 1.5;
constexpr double KING_COUNT = 5.0; // per king missing or too many
constexpr double PAWN_ON_EDGE_RANK = 3.0;
constexpr double PAWN_COUNT = 3.0; // per pawn beyond eight
// A second queen of one side takes a promotion, which few positions show.
constexpr double QUEEN_COUNT = 2.5; // per queen beyond one
// So does a third knight or rook.
constexpr double MINOR_COUNT = 2.5; // per knight or rook beyond two
// A side's bishops go on opposite shades; two on one shade take a promotion too.
constexpr double BISHOP_SHADE = 2.0; // per bishop beyond one on a shade
// A set draws its king tallest: a king that stands shorter than another piece of its side
// by more than KING_HEIGHT_SLACK of the square is likely that piece's shape instead.
constexpr double KING_NOT_TALLEST = 2.5;
constexpr double KING_HEIGHT_SLACK = 0.05;
// A network can read a whole style wrong in one way: its kings taken for queens, its
// queens for bishops and its bishops for kings, each piece surely and every one wrong.
// Charging each piece its log-probability for another shape then outweighs anything the
// counts can say, so a reading of the whole set by other shapes is weighed apart: by the
// counts alone, at this cost, just below what a missing king or a pawn on an edge rank
// costs and above what a single promotion does.
constexpr double RELABEL_COST = 2.75;
// A piece that takes another shape than its group: the group may hold two kinds whose
// silhouettes differ by little (a king and a queen), or a silhouette spoilt by a highlight.
constexpr double LEAVES_GROUP = 2.0;

// The silhouette's height as a share of its square.
double silhouette_height(const Mask* mask) {
    if (mask == nullptr || mask->height == 0) {
        return 0.0;
    }
    int top = mask->height;
    int bottom = -1;
    for (int r = 0; r < mask->height; ++r) {
        for (int c = 0; c < mask->width; ++c) {
            if (mask->at(r, c)) {
                top = std::min(top, r);
                bottom = r;
                break;
            }
        }
    }
    return bottom < top ? 0.0 : static_cast<double>(bottom - top + 1) / mask->height;
}

bool on_light_square(const PieceEvidence& piece) {
    return (piece.square / 8 + piece.square % 8) % 2 == 0;
}

bool on_edge_rank(const PieceEvidence& piece) {
    return piece.square < 8 || piece.square >= 56;
}

// What the rules look at of one side's pieces.
struct SideCount {
    int kings = 0;
    int queens = 0;
    int pawns = 0;
    int knights = 0;
    int rooks = 0;
    int on_edge = 0;              // pawns on the first or last rank
    std::array<int, 2> bishops{}; // on light and on dark squares

    // `pieces` of the side taking `shape`, `edge_pieces` of them on the edge ranks and
    // `light_pieces` on light squares; a negative count takes them away.
    void add(int shape, int pieces, int edge_pieces, int light_pieces) {
        if (shape == BISHOP) {
            bishops[0] += light_pieces;
            bishops[1] += pieces - light_pieces;
        }
        kings += shape == KING ? pieces : 0;
        queens += shape == QUEEN ? pieces : 0;
        pawns += shape == PAWN ? pieces : 0;
        knights += shape == KNIGHT ? pieces : 0;
        rooks += shape == ROOK ? pieces : 0;
        on_edge += shape == PAWN ? edge_pieces : 0;
    }
    // The costs that more pieces can only raise: kings or queens beyond one, knights or
    // rooks beyond two, pawns beyond eight, pawns on the edge ranks.
    double growing_rules() const {
        return KING_COUNT * std::max(0, kings - 1) + QUEEN_COUNT * std::max(0, queens - 1) +
               MINOR_COUNT * (std::max(0, knights - 2) + std::max(0, rooks - 2)) +
               PAWN_COUNT * std::max(0, pawns - 8) + PAWN_ON_EDGE_RANK * on_edge +
               BISHOP_SHADE * (std::max(0, bishops[0] - 1) + std::max(0, bishops[1] - 1));
    }
    // The king, pawn-count and edge-rank costs.
    double rules() const { return growing_rules() + (kings == 0 ? KING_COUNT : 0.0); }
};

// For each shape, the shape a network takes it for: {0, 1, ..., 5} reads every shape right.
using Relabel = std::array<int, SHAPE_COUNT>;

struct Board {
    std::vector<std::vector<int>> groups;
    std::vector<std::array<double, SHAPE_COUNT>> fit; // per group, summed log-probabilities
    std::vector<std::array<int, 2>> per_side;         // per group, white and black pieces
    std::vector<std::array<int, 2>> on_edge_ranks;    // per group, white and black pieces
    std::vector<std::array<int, 2>> on_light;         // per group, white and black pieces
    std::vector<std::vector<double>> nearest;         // per two groups, closest silhouettes
    std::vector<double> height;                       // per group, mean share of the square

    // What two groups lose by taking one shape: nothing unless a side has pieces in both.
    // A highlight, a tint or the square's shade can change the outline of some pieces of
    // a kind enough to part them from the rest; two kinds lie further apart. The nearer
    // two groups' closest silhouettes, the less a shared shape costs.
    double one_shape_cost(std::size_t a, std::size_t b) const {
        const bool share_side = (per_side[a][0] > 0 && per_side[b][0] > 0) ||
                                (per_side[a][1] > 0 && per_side[b][1] > 0);
        if (!share_side) {
            return 0.0;
        }
        const double kinds_apart = std::clamp((nearest[a][b] - detail::SAME_SILHOUETTE) /
                                                  (TWO_KINDS_APART - detail::SAME_SILHOUETTE),
                                              0.0, 1.0);
        return kinds_apart * TWO_GROUPS_ONE_SHAPE *
               static_cast<double>(std::min(groups[a].size(), groups[b].size()));
    }

    // What two groups lose by their shapes together: a shared shape (above), or a king
    // shorter than another piece of its side.
    double pair_cost(std::size_t a, int shape_a, std::size_t b, int shape_b) const {
        if (shape_a == shape_b) {
            return one_shape_cost(a, b);
        }
        if (shape_a != KING && shape_b != KING) {
            return 0.0;
        }
        const std::size_t king = shape_a == KING ? a : b;
        const std::size_t other = shape_a == KING ? b : a;
        const bool share_side = (per_side[king][0] > 0 && per_side[other][0] > 0) ||
                                (per_side[king][1] > 0 && per_side[other][1] > 0);
        return share_side && height[other] > height[king] + KING_HEIGHT_SLACK ? KING_NOT_TALLEST
                                                                              : 0.0;
    }

    // Group g's pieces of both sides taking `shape`.
    void add_to(std::array<SideCount, 2>& sides, std::size_t g, int shape) const {
        for (std::size_t side = 0; side < 2; ++side) {
            sides[side].add(shape, per_side[g][side], on_edge_ranks[g][side], on_light[g][side]);
        }
    }

    double score(const std::vector<int>& shape) const {
        double total = 0.0;
        const std::size_t m = groups.size();
        for (std::size_t g = 0; g < m; ++g) {
            total += fit[g][static_cast<std::size_t>(shape[g])];
        }
        for (std::size_t a = 0; a < m; ++a) {
            for (std::size_t b = a + 1; b < m; ++b) {
                total -= pair_cost(a, shape[a], b, shape[b]);
            }
        }
        return total - count_cost(shape);
    }

    // What the shapes lose by the counts of one side's pieces alone.
    double count_cost(const std::vector<int>& shape) const {
        std::array<SideCount, 2> sides{};
        for (std::size_t g = 0; g < groups.size(); ++g) {
            add_to(sides, g, shape[g]);
        }
        return sides[0].rules() + sides[1].rules();
    }

    // The same board as a network would score it that reads each shape s as reads[s].
    Board read_as(const Relabel& reads) const {
        Board out = *this;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t s = 0; s < fit[g].size(); ++s) {
                out.fit[g][s] = fit[g][static_cast<std::size_t>(reads[s])];
            }
        }
        return out;
    }
};

// From each group's best shape, the best single change or exchange of two groups' shapes
// until none improves the board.
std::vector<int> local_best_shapes(const Board& board) {
    const std::size_t m = board.groups.size();
    std::vector<int> shape(m);
    for (std::size_t g = 0; g < m; ++g) {
        shape[g] = static_cast<int>(std::max_element(board.fit[g].begin(), board.fit[g].end()) -
                                    board.fit[g].begin());
    }
    double current = board.score(shape);
    for (bool improved = true; improved;) {
        improved = false;
        for (std::size_t g = 0; g < m; ++g) {
            for (int s = 0; s < SHAPE_COUNT; ++s) {
                std::vector<int> trial = shape;
                trial[g] = s;
                const double value = board.score(trial);
                if (value > current + 1e-9) {
                    shape = std::move(trial);
                    current = value;
                    improved = true;
                }
            }
        }
        for (std::size_t a = 0; a < m; ++a) {
            for (std::size_t b = a + 1; b < m; ++b) {
                if (shape[a] == shape[b]) {
                    continue;
                }
                std::vector<int> trial = shape;
                std::swap(trial[a], trial[b]);
                const double value = board.score(trial);
                if (value > current + 1e-9) {
                    shape = std::move(trial);
                    current = value;
                    improved = true;
                }
            }
        }
    }
    return shape;
}

// The best shapes of all, by branch and bound from the local search's answer. A local
// search can stop where one group must give up its shape before another can take it (a
// set whose bishops look like kings). The bound adds each open group's best fit to what
// is already lost, which only grows: shared shapes, kings or pawns beyond one side's
// share, pawns on the edge ranks. A board of pieces that matches nothing at all may have
// too many groups to search; the search then keeps the best it has seen.
class ShapeSearch {
public:
    explicit ShapeSearch(const Board& board) : board_(board), m_(board.groups.size()) {
        for (std::size_t g = 0; g < m_; ++g) {
            order_.push_back(g);
        }
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return board.groups[a].size() > board.groups[b].size();
        });
        rest_.assign(m_ + 1, 0.0);
        for (std::size_t k = m_; k-- > 0;) {
            const auto& fit = board.fit[order_[k]];
            rest_[k] = rest_[k + 1] + *std::max_element(fit.begin(), fit.end());
        }
        best_ = local_best_shapes(board);
        best_value_ = board.score(best_);
        shape_.assign(m_, 0);
    }

    std::vector<int> run() {
        descend(0, 0.0, {});
        return best_;
    }

private:
    static constexpr long NODE_LIMIT = 50000;

    void descend(std::size_t k, double value, const std::array<SideCount, 2>& sides) {
        if (++nodes_ > NODE_LIMIT) {
            return;
        }
        if (k == m_) {
            const double exact = board_.score(shape_);
            if (exact > best_value_ + 1e-9) {
                best_value_ = exact;
                best_ = shape_;
            }
            return;
        }
        const std::size_t g = order_[k];
        // Shapes in the order of the group's fit, so good answers come first.
        std::array<int, SHAPE_COUNT> shapes{};
        for (int s = 0; s < SHAPE_COUNT; ++s) {
            shapes[static_cast<std::size_t>(s)] = s;
        }
        const auto& fit = board_.fit[g];
        std::sort(shapes.begin(), shapes.end(), [&](int a, int b) {
            return fit[static_cast<std::size_t>(a)] > fit[static_cast<std::size_t>(b)];
        });
        for (int s : shapes) {
            double next = value + fit[static_cast<std::size_t>(s)];
            for (std::size_t j = 0; j < k; ++j) {
                next -= board_.pair_cost(g, s, order_[j], shape_[order_[j]]);
            }
            std::array<SideCount, 2> after = sides;
            board_.add_to(after, g, s);
            const double rules = after[0].growing_rules() + after[1].growing_rules();
            if (next - rules + rest_[k + 1] <= best_value_ + 1e-9) {
                continue;
            }
            shape_[g] = s;
            descend(k + 1, next, after);
        }
    }

    const Board& board_;
    std::size_t m_;
    std::vector<std::size_t> order_;
    std::vector<double> rest_; // the best fits of the groups from order_[k] on
    std::vector<int> shape_;
    std::vector<int> best_;
    double best_value_ = 0.0;
    long nodes_ = 0;
};

std::vector<int> best_shapes(const Board& board) {
    return ShapeSearch(board).run();
}

std::array<double, SHAPE_COUNT> log_softmax(const std::array<float, SHAPE_COUNT>& scores) {
    const float top = *std::max_element(scores.begin(), scores.end());
    double sum = 0.0;
    for (float s : scores) {
        sum += std::exp(static_cast<double>(s - top));
    }
    const double log_sum = std::log(sum);
    std::array<double, SHAPE_COUNT> out{};
    for (std::size_t k = 0; k < scores.size(); ++k) {
        out[k] = static_cast<double>(scores[k] - top) - log_sum;
    }
    return out;
}

// Single pieces may then leave their group's shape where the rules gain more than
// LEAVES_GROUP and the network's preference cost. Each step takes the best change of one
// piece or of two at once. Taking the first change that helps could crown a queen of a
// group that also holds the king, and passing the crown on from her takes two changes.
class PieceRefinement {
public:
    PieceRefinement(const std::vector<PieceEvidence>& pieces,
                    const std::vector<std::array<double, SHAPE_COUNT>>& logp,
                    const std::vector<int>& given)
        : pieces_(pieces), logp_(logp), given_(given), short_king_(pieces.size(), false) {
        // A piece that would be a king while another of its side stands clearly taller.
        std::vector<double> height(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            height[i] = silhouette_height(pieces[i].mask);
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            for (std::size_t j = 0; j < pieces.size(); ++j) {
                if (j != i && pieces[j].color == pieces[i].color &&
                    height[j] > height[i] + KING_HEIGHT_SLACK) {
                    short_king_[i] = true;
                    break;
                }
            }
        }
    }

    std::vector<int> run(std::vector<int> shapes) {
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            count(i, shapes[i], +1);
        }
        const std::size_t n = pieces_.size();
        for (;;) {
            double best_gain = 1e-9;
            std::array<std::pair<std::size_t, int>, 2> best_move{};
            int best_size = 0;
            for (std::size_t i = 0; i < n; ++i) {
                for (int s = 0; s < SHAPE_COUNT; ++s) {
                    if (s == shapes[i]) {
                        continue;
                    }
                    const double single = gain(shapes, {{{i, s}}}, 1);
                    if (single > best_gain) {
                        best_gain = single;
                        best_move = {{{i, s}, {}}};
                        best_size = 1;
                    }
                    for (std::size_t j = i + 1; j < n; ++j) {
                        for (int t = 0; t < SHAPE_COUNT; ++t) {
                            if (t == shapes[j]) {
                                continue;
                            }
                            const double pair = gain(shapes, {{{i, s}, {j, t}}}, 2);
                            if (pair > best_gain) {
                                best_gain = pair;
                                best_move = {{{i, s}, {j, t}}};
                                best_size = 2;
                            }
                        }
                    }
                }
            }
            if (best_size == 0) {
                return shapes;
            }
            for (int k = 0; k < best_size; ++k) {
                const auto [i, s] = best_move[static_cast<std::size_t>(k)];
                count(i, shapes[i], -1);
                shapes[i] = s;
                count(i, s, +1);
            }
        }
    }

private:
    double own(std::size_t i, int s) const {
        return logp_[i][static_cast<std::size_t>(s)] - (s != given_[i] ? LEAVES_GROUP : 0.0) -
               (s == KING && short_king_[i] ? KING_NOT_TALLEST : 0.0);
    }
    // Piece i taking (by +1) or giving up (by -1) `shape` in the tally of its side.
    static void count(std::array<SideCount, 2>& sides, const PieceEvidence& piece, int shape,
                      int by) {
        SideCount& side = sides[piece.color == PieceColor::white ? 0 : 1];
        side.add(shape, by, on_edge_rank(piece) ? by : 0, on_light_square(piece) ? by : 0);
    }
    void count(std::size_t i, int shape, int by) { count(sides_, pieces_[i], shape, by); }

    // What the board gains when the pieces given take the shapes given.
    double gain(const std::vector<int>& shapes,
                const std::array<std::pair<std::size_t, int>, 2>& move, int size) const {
        std::array<SideCount, 2> after = sides_;
        double total = 0.0;
        for (int k = 0; k < size; ++k) {
            const auto [i, s] = move[static_cast<std::size_t>(k)];
            total += own(i, s) - own(i, shapes[i]);
            count(after, pieces_[i], shapes[i], -1);
            count(after, pieces_[i], s, +1);
        }
        for (std::size_t side = 0; side < 2; ++side) {
            total += sides_[side].rules() - after[side].rules();
        }
        return total;
    }

    const std::vector<PieceEvidence>& pieces_;
    const std::vector<std::array<double, SHAPE_COUNT>>& logp_;
    const std::vector<int>& given_;
    std::vector<bool> short_king_;
    std::array<SideCount, 2> sides_{};
};

constexpr Relabel AS_READ{0, 1, 2, 3, 4, 5};

// What the counts of each side's pieces lose with these shapes.
double count_cost(const std::vector<PieceEvidence>& pieces, const std::vector<int>& shapes) {
    std::array<SideCount, 2> sides{};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PieceEvidence& piece = pieces[i];
        sides[piece.color == PieceColor::white ? 0 : 1].add(
            shapes[i], 1, on_edge_rank(piece) ? 1 : 0, on_light_square(piece) ? 1 : 0);
    }
    return sides[0].rules() + sides[1].rules();
}

// Whether each side has one king and at most eight pawns, none on the first or last rank:
// what no position escapes, unlike a promotion's second queen.
bool keeps_hard_rules(const std::vector<PieceEvidence>& pieces, const std::vector<int>& shapes) {
    std::array<SideCount, 2> sides{};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PieceEvidence& piece = pieces[i];
        sides[piece.color == PieceColor::white ? 0 : 1].add(shapes[i], 1,
                                                            on_edge_rank(piece) ? 1 : 0, 0);
    }
    return std::all_of(sides.begin(), sides.end(), [](const SideCount& side) {
        return side.kings == 1 && side.pawns <= 8 && side.on_edge == 0;
    });
}

// How the network may read this set: the exchange of the shapes read that the counts of
// the pieces' shapes favour most, and only where no other exchange does as well. Where
// the counts leave a choice (a king and a queen of each side look alike to them), the
// board stays as read. Heights stay out of it, as some sets draw their king no taller
// than their queen or bishop.
Relabel best_relabel(const std::vector<PieceEvidence>& pieces, const std::vector<int>& shapes) {
    Relabel reads = AS_READ;
    Relabel best = AS_READ;
    double best_value = -count_cost(pieces, shapes);
    std::vector<int> best_truth = shapes;
    bool alone = true;
    std::vector<int> truth(shapes.size());
    while (std::next_permutation(reads.begin(), reads.end())) {
        Relabel of_read{}; // the true shape of what reads as r
        for (std::size_t s = 0; s < reads.size(); ++s) {
            of_read[static_cast<std::size_t>(reads[s])] = static_cast<int>(s);
        }
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            truth[i] = of_read[static_cast<std::size_t>(shapes[i])];
        }
        if (truth == shapes) {
            continue;
        }
        const double value = -count_cost(pieces, truth) - RELABEL_COST;
        if (value > best_value + 1e-9) {
            best_value = value;
            best = reads;
            best_truth = truth;
            alone = true;
        } else if (value > best_value - 1e-9 && truth != best_truth) {
            alone = false;
        }
    }
    return alone ? best : AS_READ;
}

// The groups' shapes, then single pieces' changes.
std::vector<int> shapes_of(const Board& board, const std::vector<PieceEvidence>& pieces,
                           const std::vector<std::array<double, SHAPE_COUNT>>& logp) {
    const std::vector<int> group_shape = best_shapes(board);
    std::vector<int> given(pieces.size(), 0);
    for (std::size_t g = 0; g < board.groups.size(); ++g) {
        for (int i : board.groups[g]) {
            given[static_cast<std::size_t>(i)] = group_shape[g];
        }
    }
    return PieceRefinement(pieces, logp, given).run(given);
}

} // namespace

double silhouette_distance(const Mask& a, const Mask& b) {
    if (a.width > 64 || b.width > 64 || a.width != b.width) {
        return std::numeric_limits<double>::infinity();
    }
    return distance_of(row_bits(a), row_bits(b));
}

std::vector<std::vector<double>> silhouette_distances(const std::vector<const Mask*>& masks) {
    std::vector<RowBits> bits;
    bits.reserve(masks.size());
    static const Mask none;
    for (const Mask* mask : masks) {
        bits.push_back(row_bits(mask != nullptr && mask->width <= 64 ? *mask : none));
    }
    return distances(bits);
}

std::vector<std::vector<int>> silhouette_groups(const std::vector<const Mask*>& masks) {
    return group_alike(silhouette_distances(masks));
}

std::vector<int> consistent_shapes(const std::vector<PieceEvidence>& pieces) {
    std::vector<const Mask*> masks;
    masks.reserve(pieces.size());
    for (const PieceEvidence& piece : pieces) {
        masks.push_back(piece.mask);
    }
    const std::vector<std::vector<double>> apart = silhouette_distances(masks);
    Board board;
    board.groups = group_alike(apart);
    const std::size_t m = board.groups.size();
    board.nearest.assign(m, std::vector<double>(m, 0.0));
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t b = a + 1; b < m; ++b) {
            double nearest = std::numeric_limits<double>::infinity();
            for (int i : board.groups[a]) {
                for (int j : board.groups[b]) {
                    nearest = std::min(
                        nearest, apart[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
                }
            }
            board.nearest[a][b] = board.nearest[b][a] = nearest;
        }
    }
    std::vector<std::array<double, SHAPE_COUNT>> logp;
    logp.reserve(pieces.size());
    for (const PieceEvidence& piece : pieces) {
        logp.push_back(log_softmax(piece.scores));
    }
    for (const std::vector<int>& group : board.groups) {
        std::array<double, SHAPE_COUNT> fit{};
        std::array<int, 2> sides{};
        std::array<int, 2> edge{};
        std::array<int, 2> light{};
        for (int i : group) {
            const PieceEvidence& piece = pieces[static_cast<std::size_t>(i)];
            for (std::size_t s = 0; s < fit.size(); ++s) {
                fit[s] += logp[static_cast<std::size_t>(i)][s];
            }
            const std::size_t side = piece.color == PieceColor::white ? 0 : 1;
            ++sides[side];
            edge[side] += on_edge_rank(piece) ? 1 : 0;
            light[side] += on_light_square(piece) ? 1 : 0;
        }
        double height = 0.0;
        for (int i : group) {
            height += silhouette_height(pieces[static_cast<std::size_t>(i)].mask);
        }
        board.height.push_back(height / static_cast<double>(group.size()));
        board.fit.push_back(fit);
        board.per_side.push_back(sides);
        board.on_edge_ranks.push_back(edge);
        board.on_light.push_back(light);
    }
    // The network's own shapes, piece by piece, show how it reads the set.
    std::vector<int> network(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        network[i] =
            static_cast<int>(std::max_element(logp[i].begin(), logp[i].end()) - logp[i].begin());
    }
    // Only a reading that breaks what no position escapes is weighed against others.
    const Relabel reads =
        keeps_hard_rules(pieces, network) ? AS_READ : best_relabel(pieces, network);
    std::vector<int> as_read = shapes_of(board, pieces, logp);
    if (reads == AS_READ) {
        return as_read;
    }
    std::vector<std::array<double, SHAPE_COUNT>> relabelled_logp = logp;
    for (auto& piece : relabelled_logp) {
        const auto scores = piece;
        for (std::size_t s = 0; s < piece.size(); ++s) {
            piece[s] = scores[static_cast<std::size_t>(reads[s])];
        }
    }
    std::vector<int> relabelled = shapes_of(board.read_as(reads), pieces, relabelled_logp);
    // Either way the single pieces may have been bent to the counts; what that cost the
    // network's scores counts against it.
    const auto value = [&](const std::vector<int>& shapes,
                           const std::vector<std::array<double, SHAPE_COUNT>>& scores) {
        double total = -count_cost(pieces, shapes);
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            total += scores[i][static_cast<std::size_t>(shapes[i])];
        }
        return total;
    };
    return keeps_hard_rules(pieces, relabelled) &&
                   value(relabelled, relabelled_logp) - RELABEL_COST > value(as_read, logp)
               ? relabelled
               : as_read;
}

} // namespace tarnwick::recognize
