#include "core/recognize/board_detect.h"

#include "core/recognize/lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>
#include <vector>

// The search's inner loops also built for AVX2, chosen at load time where the processor has
// it. Neither FMA nor reassociation is allowed, so both builds give the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define TW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TW_VECTOR_CLONES
#endif

namespace tarnwick::recognize {
namespace detail {
namespace {

// Halves go to the even neighbour (the default rounding mode).
int round_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

struct Candidate {
    double score = -std::numeric_limits<double>::infinity();
    int x = 0;
    int y = 0;
    int size = 0;
    bool found = false;
};

// The 8 x 8 block of `size` cells at (oy, ox), scored.
double score_at(const SummedAreaTable& sat, int oy, int ox, int size, Grid& block) {
    double value[3];
    for (int r = 0; r < BOARD_LEN; ++r) {
        for (int c = 0; c < BOARD_LEN; ++c) {
            ring_color_at(sat, oy + r * size, ox + c * size, size, value);
            for (int ch = 0; ch < 3; ++ch) {
                block.at(r, c, ch) = value[ch];
            }
        }
    }
    return score_block(block);
}

Candidate refine(const SummedAreaTable& sat, const Candidate& coarse) {
    Candidate best = coarse;
    {
        Grid block(BOARD_LEN, BOARD_LEN, 3);
        best.score = score_at(sat, coarse.y, coarse.x, coarse.size, block);
    }
    // Each size's best on its own lane; taken in the order of the sizes, a size replaces
    // the best only with a strictly greater score, as one pass over them all would.
    const int first_size = std::max(6, coarse.size - 8);
    const int last_size = coarse.size + 8;
    std::vector<Candidate> of_size(static_cast<std::size_t>(last_size - first_size + 1));
    in_lanes(of_size.size(), [&](std::size_t k) {
        const int size = first_size + static_cast<int>(k);
        if (!ring_fits(sat, size)) {
            return;
        }
        Grid block(BOARD_LEN, BOARD_LEN, 3);
        Candidate& found = of_size[k];
        const int last_row = sat.height() - size; // last top-left row of a cell value
        const int last_col = sat.width() - size;
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int oy = coarse.y + dy;
                const int ox = coarse.x + dx;
                if (oy < 0 || ox < 0 || oy + 7 * size > last_row || ox + 7 * size > last_col) {
                    continue;
                }
                const double score = score_at(sat, oy, ox, size, block);
                if (score > found.score) {
                    found = {score, ox, oy, size, true};
                }
            }
        }
    });
    for (const Candidate& found : of_size) {
        if (found.found && found.score > best.score) {
            best = found;
        }
    }
    return best;
}

} // namespace

bool ring_fits(const SummedAreaTable& sat, int side) {
    const int border = std::max(1, side / 8);
    const int inner = side - 2 * border;
    return inner >= 1 && side <= sat.height() && side <= sat.width();
}

void ring_color_at(const SummedAreaTable& sat, int r, int c, int side, double out[3]) {
    const int border = std::max(1, side / 8);
    const int inner = side - 2 * border;
    const double outer_area = static_cast<double>(side) * side;
    const double inner_area = static_cast<double>(inner) * inner;
    double whole[3];
    double middle[3];
    sat.window3(r, c, side, whole);
    sat.window3(r + border, c + border, inner, middle);
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = (whole[ch] * outer_area - middle[ch] * inner_area) / (outer_area - inner_area);
    }
}

std::optional<Grid> ring_colors(const SummedAreaTable& sat, int side) {
    if (!ring_fits(sat, side)) {
        return std::nullopt;
    }
    Grid cells(sat.height() - side + 1, sat.width() - side + 1, 3);
    for (int r = 0; r < cells.rows; ++r) {
        for (int c = 0; c < cells.cols; ++c) {
            ring_color_at(sat, r, c, side, &cells.at(r, c, 0));
        }
    }
    return cells;
}

double score_block(const Grid& block) {
    double separation = 0.0;
    double spread = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
        double mean[2] = {0.0, 0.0};
        for (int r = 0; r < BOARD_LEN; ++r) {
            for (int c = 0; c < BOARD_LEN; ++c) {
                mean[(r + c) % 2] += block.at(r, c, ch);
            }
        }
        mean[0] /= 32.0;
        mean[1] /= 32.0;
        double variance[2] = {0.0, 0.0};
        for (int r = 0; r < BOARD_LEN; ++r) {
            for (int c = 0; c < BOARD_LEN; ++c) {
                const double d = block.at(r, c, ch) - mean[(r + c) % 2];
                variance[(r + c) % 2] += d * d;
            }
        }
        separation += (mean[0] - mean[1]) * (mean[0] - mean[1]);
        spread += (variance[0] + variance[1]) / 32.0;
    }
    return (separation / 3.0) / (spread / 3.0 + SCORE_GUARD);
}

namespace {

// Every 8x8 window of one lattice at once, in row-major order: `visit(r, c, part, whole)`
// with the score's numerator and denominator (the score is part / whole), so that a caller
// that only wants a better window can pass over most without dividing. The score does not
// change when the two colour classes swap, so each window is summed by the lattice's own
// parity; values are centred on the lattice mean so that the moments do not lose precision.
template <typename Visit> void visit_windows(const Grid& lattice, Visit&& visit) {
    const int out_rows = lattice.rows - BOARD_LEN + 1;
    const int out_cols = lattice.cols - BOARD_LEN + 1;
    if (out_rows < 1 || out_cols < 1) {
        return;
    }
    constexpr int Q = 12; // per channel: even sum, odd sum, even squares, odd squares
    double centre[3] = {0.0, 0.0, 0.0};
    for (int r = 0; r < lattice.rows; ++r) {
        for (int c = 0; c < lattice.cols; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                centre[ch] += lattice.at(r, c, ch);
            }
        }
    }
    for (double& m : centre) {
        m /= static_cast<double>(lattice.rows) * lattice.cols;
    }
    // Sums of eight down each column, then of eight of those across, both as running sums.
    // A cell adds to its own parity's sums only; the cells entering and leaving a column's
    // run lie eight rows apart and so share a parity. Scratch space is kept between calls:
    // the search scores thousands of lattices.
    thread_local std::vector<double> columns;
    const std::size_t column_values = static_cast<std::size_t>(out_rows) * lattice.cols * Q;
    if (columns.size() < column_values) {
        columns.resize(column_values);
    }
    const int cols = lattice.cols;
    for (int c = 0; c < cols; ++c) {
        double run[Q] = {};
        for (int k = 0; k < BOARD_LEN; ++k) {
            const int parity = (k + c) % 2;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = lattice.at(k, c, ch) - centre[ch];
                run[ch * 4 + parity] += d;
                run[ch * 4 + 2 + parity] += d * d;
            }
        }
        for (int r = 0; r < out_rows; ++r) {
            if (r > 0) {
                const int parity = (r - 1 + c) % 2;
                for (int ch = 0; ch < 3; ++ch) {
                    const double entering = lattice.at(r + BOARD_LEN - 1, c, ch) - centre[ch];
                    const double leaving = lattice.at(r - 1, c, ch) - centre[ch];
                    run[ch * 4 + parity] += entering - leaving;
                    run[ch * 4 + 2 + parity] += entering * entering - leaving * leaving;
                }
            }
            std::copy_n(run, Q, &columns[(static_cast<std::size_t>(r) * cols + c) * Q]);
        }
    }
    for (int r = 0; r < out_rows; ++r) {
        const double* row = &columns[static_cast<std::size_t>(r) * cols * Q];
        double sum[Q] = {};
        for (int k = 0; k < BOARD_LEN; ++k) {
            const double* t = row + k * Q;
            for (int q = 0; q < Q; ++q) {
                sum[q] += t[q];
            }
        }
        for (int c = 0; c < out_cols; ++c) {
            if (c > 0) {
                const double* leaving = row + (c - 1) * Q;
                const double* entering = row + (c + BOARD_LEN - 1) * Q;
                for (int q = 0; q < Q; ++q) {
                    sum[q] += entering[q] - leaving[q];
                }
            }
            double separation = 0.0;
            double spread = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                const double* s = &sum[ch * 4];
                const double mean_a = s[0] / 32.0;
                const double mean_b = s[1] / 32.0;
                const double var_a = std::max(0.0, s[2] / 32.0 - mean_a * mean_a);
                const double var_b = std::max(0.0, s[3] / 32.0 - mean_b * mean_b);
                separation += (mean_a - mean_b) * (mean_a - mean_b);
                spread += var_a + var_b;
            }
            visit(r, c, separation / 3.0, spread / 3.0 + SCORE_GUARD);
        }
    }
}

} // namespace

Grid window_scores(const Grid& lattice) {
    const int out_rows = lattice.rows - BOARD_LEN + 1;
    const int out_cols = lattice.cols - BOARD_LEN + 1;
    if (out_rows < 1 || out_cols < 1) {
        return {};
    }
    Grid scores(out_rows, out_cols, 1);
    visit_windows(lattice, [&](int r, int c, double part, double whole) {
        scores.at(r, c, 0) = part / whole;
    });
    return scores;
}

std::vector<int> candidate_sizes(int shorter_side) {
    const int low = std::max(6, shorter_side / 20);
    const int high = std::max(low + 1, shorter_side / 6);
    std::vector<int> sizes;
    for (int k = 0; k < CANDIDATE_COUNT; ++k) {
        const double value = low + (high - low) * static_cast<double>(k) / (CANDIDATE_COUNT - 1);
        sizes.push_back(round_even(value));
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

namespace {

// The picture itself when it already is RGB, else its conversion kept in `storage`: a
// screenshot is large, and copying it costs more than the search.
template <typename T>
const PixelArray<T>& rgb_of(const PixelArray<T>& image, PixelArray<T>& storage) {
    const bool shaped = image.height > 0 && image.width > 0 && image.channels > 0 &&
                        image.values.size() ==
                            static_cast<std::size_t>(image.height) * image.width * image.channels;
    if (shaped && image.channels == 3) {
        return image;
    }
    storage = as_rgb(image); // throws for the unusable shapes
    return storage;
}

// How sharply the colour changes between each line of pixels and the one before it, summed
// over a span of the other axis: `across` (left to right, one value per column) or down
// (top to bottom, one value per row). Index 0 of the result is `from`.
template <typename T>
std::vector<long long> edge_profile(const PixelArray<T>& image, bool across, int from, int to,
                                    int span_from, int span_to) {
    std::vector<long long> profile(std::max(0, to - from), 0);
    const std::size_t line = static_cast<std::size_t>(image.width) * 3;
    if (across) {
        for (int r = span_from; r < span_to; ++r) {
            const T* row = &image.values[r * line];
            for (int c = from; c < to; ++c) {
                const T* here = row + 3 * c;
                profile[c - from] += std::abs(int(here[0]) - int(here[-3])) +
                                     std::abs(int(here[1]) - int(here[-2])) +
                                     std::abs(int(here[2]) - int(here[-1]));
            }
        }
    } else {
        for (int r = from; r < to; ++r) {
            const T* here = &image.values[r * line + 3 * span_from];
            const T* above = here - line;
            long long total = 0;
            for (int v = 0; v < 3 * (span_to - span_from); ++v) {
                total += std::abs(int(here[v]) - int(above[v]));
            }
            profile[r - from] = total;
        }
    }
    return profile;
}

// For one axis: the origin within `reach` of `origin` whose seven inner grid lines, for a
// board side of `size`, change colour most sharply in total; the nearest wins on equal
// totals. Nothing when no such origin keeps its lines inside the profile.
std::optional<std::pair<int, long long>> best_origin(const std::vector<long long>& profile,
                                                     int profile_from, int origin, int size,
                                                     int reach) {
    std::optional<std::pair<int, long long>> best;
    for (int step = 0; step <= 2 * reach; ++step) {
        const int d = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
        long long total = 0;
        bool inside = true;
        for (int k = 1; k < BOARD_LEN && inside; ++k) {
            const int at = origin + d + (k * size + BOARD_LEN / 2) / BOARD_LEN - profile_from;
            inside = at >= 0 && at < static_cast<int>(profile.size());
            total += inside ? profile[at] : 0;
        }
        if (inside && (!best || total > best->second)) {
            best = std::pair{origin + d, total};
        }
    }
    return best;
}

} // namespace

// The ring score is moved by the pieces inside the cells as much as by the squares'
// borders, and a box found on a shrunk picture is off by a few pixels once mapped back;
// the square cuts would then take strips of the neighbouring squares, which spoils every
// silhouette. The squares' boundaries themselves are the sharpest colour changes of the
// board, so the grid is moved onto them, looking at the full picture only along the lines
// the candidates can reach.
template <typename T>
BoardBox fit_to_edges(const PixelArray<T>& image, const BoardBox& box, int reach, int size_reach) {
    if (box.size < BOARD_LEN * 4 || image.channels != 3) {
        return box;
    }
    const int rows_from = std::clamp(box.y, 1, image.height);
    const int rows_to = std::clamp(box.y + box.size, 1, image.height);
    const int cols_from = std::clamp(box.x, 1, image.width);
    const int cols_to = std::clamp(box.x + box.size, 1, image.width);
    const int x_from = std::clamp(box.x - reach, 1, image.width);
    const int x_to = std::clamp(box.x + reach + box.size + size_reach, 1, image.width);
    const int y_from = std::clamp(box.y - reach, 1, image.height);
    const int y_to = std::clamp(box.y + reach + box.size + size_reach, 1, image.height);
    // Both profiles in halves, a lane each; whole numbers add up alike in any order.
    const int rows_middle = rows_from + (rows_to - rows_from) / 2;
    const int y_middle = y_from + (y_to - y_from) / 2;
    std::array<std::vector<long long>, 4> parts;
    in_lanes(parts.size(), [&](std::size_t k) {
        parts[k] = k < 2 ? edge_profile(image, true, x_from, x_to, k == 0 ? rows_from : rows_middle,
                                        k == 0 ? rows_middle : rows_to)
                         : edge_profile(image, false, k == 2 ? y_from : y_middle,
                                        k == 2 ? y_middle : y_to, cols_from, cols_to);
    });
    std::vector<long long> columns = std::move(parts[0]);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i] += parts[1][i];
    }
    std::vector<long long> rows = std::move(parts[2]);
    rows.insert(rows.end(), parts[3].begin(), parts[3].end());
    BoardBox best = box;
    long long best_total = -1;
    for (int step = 0; step <= 2 * size_reach; ++step) {
        const int size = box.size + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
        if (size < BOARD_LEN * 4) {
            continue;
        }
        const auto x = best_origin(columns, x_from, box.x, size, reach);
        const auto y = best_origin(rows, y_from, box.y, size, reach);
        if (x && y && x->second + y->second > best_total) {
            best_total = x->second + y->second;
            best = {x->first, y->first, size};
        }
    }
    return best;
}

template BoardBox fit_to_edges(const ImageArray&, const BoardBox&, int, int);
template BoardBox fit_to_edges(const ByteImage&, const BoardBox&, int, int);

} // namespace detail

using namespace detail;

namespace {

// The best 8 x 8 block of one cell size over its offsets; the first in the order of the
// offsets and then of the block's place on equal scores. Only a block scoring strictly above
// `floor` (what a smaller size already reached) counts: none other could replace it.
TW_VECTOR_CLONES
Candidate best_of_size(const SummedAreaTable& sat, int height, int width, int size, Grid& lattice,
                       double floor) {
    Candidate best;
    if (!ring_fits(sat, size)) {
        return best;
    }
    // ring_color_at, with its weights worked out once per size.
    const int border = std::max(1, size / 8);
    const int inner = size - 2 * border;
    const double outer_area = static_cast<double>(size) * size;
    const double inner_area = static_cast<double>(inner) * inner;
    const double outer_weight = outer_area / (outer_area - inner_area);
    const double inner_weight = inner_area / (outer_area - inner_area);
    double whole[3];
    double middle[3];
    const int cell_rows = height - size + 1;
    const int cell_cols = width - size + 1;
    // Offsets every twelfth of a cell, but never every pixel: at the small sizes that
    // alone would be most of the search, and the refinement that follows moves the box
    // by up to four pixels anyway.
    const int step = std::max(2, size / 12);
    for (int oy = 0; oy < size; oy += step) {
        const int rows = oy < cell_rows ? (cell_rows - 1 - oy) / size + 1 : 0;
        for (int ox = 0; ox < size; ox += step) {
            const int cols = ox < cell_cols ? (cell_cols - 1 - ox) / size + 1 : 0;
            if (rows < BOARD_LEN || cols < BOARD_LEN) {
                continue;
            }
            lattice.rows = rows;
            lattice.cols = cols;
            lattice.values.resize(static_cast<std::size_t>(rows) * cols * 3);
            double* cell = lattice.values.data();
            for (int r = 0; r < rows; ++r) {
                const int y = oy + r * size;
                for (int c = 0; c < cols; ++c, cell += 3) {
                    const int x = ox + c * size;
                    sat.window3(y, x, size, whole);
                    sat.window3(y + border, x + border, inner, middle);
                    for (int ch = 0; ch < 3; ++ch) {
                        cell[ch] = whole[ch] * outer_weight - middle[ch] * inner_weight;
                    }
                }
            }
            visit_windows(lattice, [&](int r, int c, double part, double whole) {
                // A window whose score is short of the best by more than rounding can be
                // passed over without dividing: its score could not be strictly greater.
                if (!(part > std::max(best.score, floor) * whole * (1.0 - 1e-12))) {
                    return;
                }
                const double score = part / whole;
                if (score > best.score && score > floor) {
                    best = {score, ox + c * size, oy + r * size, size, true};
                }
            });
        }
    }
    return best;
}

template <typename T> BoardBox search(const PixelArray<T>& image, int max_side) {
    PixelArray<T> storage;
    const PixelArray<T>& rgb = rgb_of(image, storage);
    const auto [small, scale] = downscale(rgb, max_side);
    const SummedAreaTable sat(small);
    std::vector<int> sizes = candidate_sizes(std::min(small.height, small.width));
    if (scale < 1.0) {
        // A board of 200 px in a full HD screenshot has cells of under 7 px once shrunk,
        // below the twentieth of the shorter side: in a shrunk picture every whole size
        // down to 6 is tried as well.
        for (int size = 6; size < sizes.front(); ++size) {
            sizes.push_back(size);
        }
        std::sort(sizes.begin(), sizes.end());
    }
    // Up to four threads, this one among them, take the sizes in turn, so that each gets
    // small and large sizes alike; on equal scores the smaller size wins, as in a single
    // pass.
    const std::size_t lanes = lane_count();
    auto better = [](const Candidate& a, const Candidate& b) {
        return a.score > b.score || (a.score == b.score && a.found && a.size < b.size);
    };
    auto best_of = [&](std::size_t first) {
        Grid lattice(0, 0, 3);
        Candidate found;
        for (std::size_t k = first; k < sizes.size(); k += lanes) {
            const Candidate c =
                best_of_size(sat, small.height, small.width, sizes[k], lattice, found.score);
            if (better(c, found)) {
                found = c;
            }
        }
        return found;
    };
    std::vector<std::future<Candidate>> others;
    for (std::size_t lane = 1; lane < lanes; ++lane) {
        others.push_back(
            std::async(std::launch::async, [&best_of, lane] { return best_of(lane); }));
    }
    Candidate best = best_of(0);
    for (std::future<Candidate>& other : others) {
        const Candidate theirs = other.get();
        if (better(theirs, best)) {
            best = theirs;
        }
    }
    if (!best.found || !(best.score >= MIN_SCORE)) {
        throw RecognizeError("image_error_board");
    }
    const Candidate refined = refine(sat, best);
    const BoardBox mapped{round_even(refined.x / scale), round_even(refined.y / scale),
                          std::max(1, round_even(BOARD_LEN * refined.size / scale))};
    // A whole cell size on the shrunk picture is a multiple of 1/scale here: up to half a
    // pixel per square there, a few pixels at the far side of the board here. Cells of a
    // few pixels there also put a small board's origin up to half a square off; the grid
    // is looked for that far, which stays short of the next square's lines.
    const double unit = 1.0 / scale;
    const int reach = std::max(scale < 1.0 ? static_cast<int>(std::ceil(2.5 * unit)) + 1 : 2,
                               mapped.size / (2 * BOARD_LEN));
    const int size_reach = BOARD_LEN * static_cast<int>(std::ceil(unit));
    return fit_to_edges(rgb, mapped, reach, size_reach);
}

template <typename T>
std::vector<ImageArray> cut(const PixelArray<T>& image, const BoardBox& box, int cell) {
    PixelArray<T> storage;
    const PixelArray<T>& rgb = rgb_of(image, storage);
    const int top = std::clamp(box.y, 0, rgb.height);
    const int left = std::clamp(box.x, 0, rgb.width);
    const int bottom = std::clamp(box.y + box.size, 0, rgb.height);
    const int right = std::clamp(box.x + box.size, 0, rgb.width);
    if (bottom <= top || right <= left || cell < 1) {
        throw RecognizeError("image_error_board");
    }
    const int side = BOARD_LEN * cell;
    const ImageArray board =
        resize_area(rgb, Region{top, left, bottom - top, right - left}, side, side);
    std::vector<ImageArray> patches;
    patches.reserve(BOARD_LEN * BOARD_LEN);
    for (int row = 0; row < BOARD_LEN; ++row) {
        for (int col = 0; col < BOARD_LEN; ++col) {
            ImageArray patch(cell, cell, 3);
            for (int r = 0; r < cell; ++r) {
                const std::size_t from =
                    (static_cast<std::size_t>(row * cell + r) * side + col * cell) * 3;
                std::copy_n(&board.values[from], static_cast<std::size_t>(cell) * 3,
                            &patch.at(r, 0, 0));
            }
            patches.push_back(std::move(patch));
        }
    }
    return patches;
}

} // namespace

BoardBox detect_board(const ImageArray& image, int max_side) {
    return search(image, max_side);
}

BoardBox detect_board(const ByteImage& image, int max_side) {
    return search(image, max_side);
}

std::vector<ImageArray> extract_cells(const ImageArray& image, const BoardBox& box, int cell) {
    return cut(image, box, cell);
}

std::vector<ImageArray> extract_cells(const ByteImage& image, const BoardBox& box, int cell) {
    return cut(image, box, cell);
}

} // namespace tarnwick::recognize
