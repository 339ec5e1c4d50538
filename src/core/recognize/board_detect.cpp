#include "core/recognize/board_detect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::recognize {
namespace detail {
namespace {

// Halves go to the even neighbour (the default rounding mode).
int round_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

struct Sample {
    int lower;
    int upper;
    double weight;
};

std::vector<Sample> resample_axis(int in, int out) {
    std::vector<Sample> samples(out);
    const double ratio = static_cast<double>(in) / out;
    for (int i = 0; i < out; ++i) {
        const double position = (i + 0.5) * ratio - 0.5;
        const int lower = std::clamp(static_cast<int>(std::floor(position)), 0, in - 1);
        const int upper = std::clamp(lower + 1, 0, in - 1);
        samples[i] = {lower, upper, std::clamp(position - lower, 0.0, 1.0)};
    }
    return samples;
}

struct Candidate {
    double score = -std::numeric_limits<double>::infinity();
    int x = 0;
    int y = 0;
    int size = 0;
    bool found = false;
};

Candidate refine(const SummedAreaTable& sat, const Candidate& coarse) {
    Candidate best = coarse;
    Grid block(BOARD_LEN, BOARD_LEN, 3);
    double value[3];
    auto score_at = [&](int oy, int ox, int size) {
        for (int r = 0; r < BOARD_LEN; ++r) {
            for (int c = 0; c < BOARD_LEN; ++c) {
                ring_color_at(sat, oy + r * size, ox + c * size, size, value);
                for (int ch = 0; ch < 3; ++ch) {
                    block.at(r, c, ch) = value[ch];
                }
            }
        }
        return score_block(block);
    };
    best.score = score_at(coarse.y, coarse.x, coarse.size);
    for (int size = std::max(6, coarse.size - 8); size <= coarse.size + 8; ++size) {
        if (!ring_fits(sat, size)) {
            continue;
        }
        const int last_row = sat.height() - size; // last top-left row of a cell value
        const int last_col = sat.width() - size;
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int oy = coarse.y + dy;
                const int ox = coarse.x + dx;
                if (oy < 0 || ox < 0 || oy + 7 * size > last_row || ox + 7 * size > last_col) {
                    continue;
                }
                const double score = score_at(oy, ox, size);
                if (score > best.score) {
                    best = {score, ox, oy, size, true};
                }
            }
        }
    }
    return best;
}

} // namespace

SummedAreaTable::SummedAreaTable(const ImageArray& image)
    : SummedAreaTable(image, 0, 0, image.height, image.width) {}

SummedAreaTable::SummedAreaTable(const ImageArray& image, int top, int left, int height, int width)
    : height_(height), width_(width), channels_(image.channels),
      // Every entry is written below; a zero-filled table of a large picture costs as much
      // as summing it.
      table_(new double[static_cast<std::size_t>(height + 1) * (width + 1) * image.channels]) {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
    std::fill_n(table_.get(), row_len, 0.0);
    for (int r = 0; r < height_; ++r) {
        const double* above = &table_[r * row_len];
        double* here = &table_[(r + 1) * row_len];
        const float* source =
            &image.values[(static_cast<std::size_t>(top + r) * image.width + left) * channels_];
        for (int ch = 0; ch < channels_; ++ch) {
            here[ch] = 0.0;
            double running = 0.0;
            for (int c = 0; c < width_; ++c) {
                running += source[c * channels_ + ch];
                here[(c + 1) * channels_ + ch] = above[(c + 1) * channels_ + ch] + running;
            }
        }
    }
}

double SummedAreaTable::window(int r, int c, int side, int ch) const {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
    const std::size_t top = r * row_len;
    const std::size_t bottom = (r + side) * row_len;
    const std::size_t left = static_cast<std::size_t>(c) * channels_ + ch;
    const std::size_t right = static_cast<std::size_t>(c + side) * channels_ + ch;
    return table_[bottom + right] - table_[bottom + left] - table_[top + right] +
           table_[top + left];
}

namespace {

// The image itself when it already is RGB, else its conversion kept in `storage`: the
// pictures are large, and copying them costs more than the search.
const ImageArray& rgb_of(const ImageArray& image, ImageArray& storage) {
    const bool shaped = image.height > 0 && image.width > 0 &&
                        image.values.size() == static_cast<std::size_t>(image.height) *
                                                   image.width * std::max(image.channels, 0);
    if (!shaped || image.channels == 2 || image.channels < 1) {
        throw RecognizeError("image_error_invalid");
    }
    if (image.channels == 3) {
        return image;
    }
    ImageArray& rgb = storage;
    rgb = ImageArray(image.height, image.width, 3);
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                rgb.at(r, c, ch) = image.at(r, c, image.channels == 1 ? 0 : ch);
            }
        }
    }
    return rgb;
}

} // namespace

void SummedAreaTable::window3(int r, int c, int side, double out[3]) const {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * 3;
    const double* top = &table_[r * row_len];
    const double* bottom = &table_[(r + side) * row_len];
    const std::size_t left = static_cast<std::size_t>(c) * 3;
    const std::size_t right = static_cast<std::size_t>(c + side) * 3;
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = bottom[right + ch] - bottom[left + ch] - top[right + ch] + top[left + ch];
    }
}

ImageArray as_rgb(const ImageArray& image) {
    ImageArray storage;
    return rgb_of(image, storage);
}

std::pair<ImageArray, double> downscale(const ImageArray& image, int max_side) {
    const double scale = static_cast<double>(max_side) / std::max(image.height, image.width);
    if (scale >= 1.0) {
        return {image, 1.0};
    }
    const int h = std::max(1, round_even(image.height * scale));
    const int w = std::max(1, round_even(image.width * scale));
    return {resize_rgb(image, h, w), scale};
}

Grid box_sum(const ImageArray& image, int side) {
    if (side < 1 || side > image.height || side > image.width) {
        return {};
    }
    const SummedAreaTable sat(image);
    Grid sums(image.height - side + 1, image.width - side + 1, image.channels);
    for (int r = 0; r < sums.rows; ++r) {
        for (int c = 0; c < sums.cols; ++c) {
            for (int ch = 0; ch < image.channels; ++ch) {
                sums.at(r, c, ch) = sat.window(r, c, side, ch);
            }
        }
    }
    return sums;
}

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

// All 8x8 windows of one lattice at once. The score does not change when the two colour
// classes swap, so each window is summed by the lattice's own parity; values are centred
// on the lattice mean so that the moments do not lose precision.
Grid window_scores(const Grid& lattice) {
    const int out_rows = lattice.rows - BOARD_LEN + 1;
    const int out_cols = lattice.cols - BOARD_LEN + 1;
    if (out_rows < 1 || out_cols < 1) {
        return {};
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
    // Scratch space kept between calls: the search scores thousands of lattices.
    thread_local Grid terms;
    thread_local Grid columns;
    terms.rows = lattice.rows;
    terms.cols = lattice.cols;
    terms.channels = Q;
    terms.values.assign(static_cast<std::size_t>(lattice.rows) * lattice.cols * Q, 0.0);
    for (int r = 0; r < lattice.rows; ++r) {
        for (int c = 0; c < lattice.cols; ++c) {
            const int parity = (r + c) % 2;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = lattice.at(r, c, ch) - centre[ch];
                terms.at(r, c, ch * 4 + parity) = d;
                terms.at(r, c, ch * 4 + 2 + parity) = d * d;
            }
        }
    }
    // Sums of eight down each column, then of eight of those across, both as running sums.
    columns.rows = out_rows;
    columns.cols = lattice.cols;
    columns.channels = Q;
    columns.values.assign(static_cast<std::size_t>(out_rows) * lattice.cols * Q, 0.0);
    for (int c = 0; c < lattice.cols; ++c) {
        double run[Q] = {};
        for (int k = 0; k < BOARD_LEN; ++k) {
            const double* t = &terms.at(k, c, 0);
            for (int q = 0; q < Q; ++q) {
                run[q] += t[q];
            }
        }
        for (int r = 0; r < out_rows; ++r) {
            if (r > 0) {
                const double* leaving = &terms.at(r - 1, c, 0);
                const double* entering = &terms.at(r + BOARD_LEN - 1, c, 0);
                for (int q = 0; q < Q; ++q) {
                    run[q] += entering[q] - leaving[q];
                }
            }
            std::copy_n(run, Q, &columns.at(r, c, 0));
        }
    }
    Grid scores(out_rows, out_cols, 1);
    for (int r = 0; r < out_rows; ++r) {
        double sum[Q] = {};
        for (int k = 0; k < BOARD_LEN; ++k) {
            const double* t = &columns.at(r, k, 0);
            for (int q = 0; q < Q; ++q) {
                sum[q] += t[q];
            }
        }
        for (int c = 0; c < out_cols; ++c) {
            if (c > 0) {
                const double* leaving = &columns.at(r, c - 1, 0);
                const double* entering = &columns.at(r, c + BOARD_LEN - 1, 0);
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
            scores.at(r, c, 0) = (separation / 3.0) / (spread / 3.0 + SCORE_GUARD);
        }
    }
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

// A cell size found on the downscaled picture is whole there, and so a multiple of
// 1/scale here: up to half a pixel per square, which adds up to a good part of a square at
// the far side of a large board and puts the squares' cuts off their squares. The same
// search, pixel by pixel around the mapped box on the full picture, removes that error.
BoardBox refine_full(const ImageArray& image, const BoardBox& mapped, double scale) {
    const double unit = 1.0 / scale;
    const int reach = static_cast<int>(std::ceil(2.5 * unit)) + 1;
    const int cell = std::max(6, round_even(mapped.size / static_cast<double>(BOARD_LEN)));
    const int low = std::max(6, static_cast<int>(std::floor(cell - unit)));
    const int high = static_cast<int>(std::ceil(cell + unit));
    // Only the region that any candidate can touch is summed.
    const int top = std::clamp(mapped.y - reach, 0, image.height);
    const int left = std::clamp(mapped.x - reach, 0, image.width);
    const int bottom = std::clamp(mapped.y + reach + BOARD_LEN * high, 0, image.height);
    const int right = std::clamp(mapped.x + reach + BOARD_LEN * high, 0, image.width);
    if (bottom - top < BOARD_LEN * low || right - left < BOARD_LEN * low) {
        return mapped;
    }
    const SummedAreaTable sat(image, top, left, bottom - top, right - left);
    const int region_height = bottom - top;
    const int region_width = right - left;
    Candidate start{0.0, mapped.x - left, mapped.y - top, cell, true};
    if (start.x < 0 || start.y < 0 || start.y + BOARD_LEN * cell > region_height ||
        start.x + BOARD_LEN * cell > region_width || !ring_fits(sat, cell)) {
        start.score = -std::numeric_limits<double>::infinity();
    }
    Grid block(BOARD_LEN, BOARD_LEN, 3);
    double value[3];
    auto score_at = [&](int oy, int ox, int size) {
        for (int r = 0; r < BOARD_LEN; ++r) {
            for (int c = 0; c < BOARD_LEN; ++c) {
                ring_color_at(sat, oy + r * size, ox + c * size, size, value);
                std::copy_n(value, 3, &block.at(r, c, 0));
            }
        }
        return score_block(block);
    };
    Candidate best = start;
    if (std::isfinite(start.score)) {
        best.score = score_at(start.y, start.x, start.size);
    }
    for (int size = low; size <= high; ++size) {
        if (!ring_fits(sat, size)) {
            continue;
        }
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const int oy = mapped.y - top + dy;
                const int ox = mapped.x - left + dx;
                if (oy < 0 || ox < 0 || oy + BOARD_LEN * size > region_height ||
                    ox + BOARD_LEN * size > region_width) {
                    continue;
                }
                const double score = score_at(oy, ox, size);
                if (score > best.score) {
                    best = {score, ox, oy, size, true};
                }
            }
        }
    }
    if (!std::isfinite(best.score)) {
        return mapped;
    }
    return {best.x + left, best.y + top, BOARD_LEN * best.size};
}

namespace {

// How sharply the colour changes across the seven inner grid lines of one axis, for a grid
// starting at `origin` with cells of `cell` pixels, summed over [from, to) of the other axis.
double line_contrast(const ImageArray& image, bool vertical, int origin, int cell, int from,
                     int to) {
    const int limit = vertical ? image.width : image.height;
    double total = 0.0;
    for (int k = 1; k < BOARD_LEN; ++k) {
        const int line = origin + k * cell;
        if (line < 1 || line >= limit) {
            return -1.0;
        }
        for (int t = from; t < to; ++t) {
            for (int ch = 0; ch < 3; ++ch) {
                const double before =
                    vertical ? image.at(t, line - 1, ch) : image.at(line - 1, t, ch);
                const double after = vertical ? image.at(t, line, ch) : image.at(line, t, ch);
                total += std::abs(after - before);
            }
        }
    }
    return total;
}

} // namespace

// The ring score of a block is moved by the pieces inside its cells as much as by the
// squares' borders, so the best block can sit a pixel off the squares; the square cuts
// then take a strip of the neighbouring squares on two sides, which spoils every
// silhouette. The squares' boundaries themselves are the sharpest colour changes of the
// board: within two pixels and one pixel of cell size, the grid is moved onto them.
BoardBox snap_to_edges(const ImageArray& image, const BoardBox& box) {
    const int cell = box.size / BOARD_LEN;
    if (cell < 8 || box.size % BOARD_LEN != 0) {
        return box;
    }
    const int rows_from = std::clamp(box.y, 0, image.height);
    const int rows_to = std::clamp(box.y + box.size, 0, image.height);
    const int cols_from = std::clamp(box.x, 0, image.width);
    const int cols_to = std::clamp(box.x + box.size, 0, image.width);
    BoardBox best = box;
    double best_score = line_contrast(image, true, box.x, cell, rows_from, rows_to) +
                        line_contrast(image, false, box.y, cell, cols_from, cols_to);
    for (int size = cell - 1; size <= cell + 1; ++size) {
        // The two axes are independent once the cell size is fixed.
        double best_x = -1.0;
        double best_y = -1.0;
        int x = box.x;
        int y = box.y;
        for (int d = -2; d <= 2; ++d) {
            const double sx = line_contrast(image, true, box.x + d, size, rows_from, rows_to);
            if (sx > best_x) {
                best_x = sx;
                x = box.x + d;
            }
            const double sy = line_contrast(image, false, box.y + d, size, cols_from, cols_to);
            if (sy > best_y) {
                best_y = sy;
                y = box.y + d;
            }
        }
        if (best_x >= 0 && best_y >= 0 && best_x + best_y > best_score) {
            best_score = best_x + best_y;
            best = {x, y, BOARD_LEN * size};
        }
    }
    return best;
}

} // namespace detail

using namespace detail;

ImageArray resize_rgb(const ImageArray& image, int out_h, int out_w) {
    if (out_h == image.height && out_w == image.width) {
        return image;
    }
    ImageArray out(out_h, out_w, image.channels);
    if (image.height < 1 || image.width < 1 || out_h < 1 || out_w < 1) {
        return out;
    }
    const std::vector<Sample> rows = resample_axis(image.height, out_h);
    const std::vector<Sample> cols = resample_axis(image.width, out_w);
    const int channels = image.channels;
    for (int i = 0; i < out_h; ++i) {
        const Sample& ry = rows[i];
        const float* top =
            &image.values[static_cast<std::size_t>(ry.lower) * image.width * channels];
        const float* bottom =
            &image.values[static_cast<std::size_t>(ry.upper) * image.width * channels];
        float* dest = &out.values[static_cast<std::size_t>(i) * out_w * channels];
        for (int j = 0; j < out_w; ++j) {
            const Sample& cx = cols[j];
            for (int ch = 0; ch < channels; ++ch) {
                const double a = top[cx.lower * channels + ch];
                const double b = top[cx.upper * channels + ch];
                const double c = bottom[cx.lower * channels + ch];
                const double d = bottom[cx.upper * channels + ch];
                const double upper_row = a + (b - a) * cx.weight;
                const double lower_row = c + (d - c) * cx.weight;
                dest[j * channels + ch] =
                    static_cast<float>(upper_row + (lower_row - upper_row) * ry.weight);
            }
        }
    }
    return out;
}

namespace {

// For each output index along one axis: the source pixels it covers and their shares.
struct Span {
    int first;
    std::vector<double> weights;
};

std::vector<Span> area_axis(int in, int out) {
    std::vector<Span> spans(out);
    const double ratio = static_cast<double>(in) / out;
    for (int i = 0; i < out; ++i) {
        const double from = i * ratio;
        const double to = std::min<double>(in, (i + 1) * ratio);
        Span& span = spans[i];
        span.first = static_cast<int>(std::floor(from));
        for (int k = span.first; k < in && k < to; ++k) {
            const double covered = std::min<double>(k + 1, to) - std::max<double>(k, from);
            span.weights.push_back(covered / (to - from));
        }
    }
    return spans;
}

} // namespace

ImageArray resize_area(const ImageArray& image, int out_h, int out_w) {
    if (out_h >= image.height || out_w >= image.width || out_h < 1 || out_w < 1) {
        return resize_rgb(image, out_h, out_w);
    }
    const int channels = image.channels;
    const std::vector<Span> cols = area_axis(image.width, out_w);
    const std::vector<Span> rows = area_axis(image.height, out_h);
    ImageArray across(image.height, out_w, channels);
    for (int r = 0; r < image.height; ++r) {
        const float* source = &image.values[static_cast<std::size_t>(r) * image.width * channels];
        float* dest = &across.values[static_cast<std::size_t>(r) * out_w * channels];
        for (int j = 0; j < out_w; ++j) {
            const Span& span = cols[j];
            for (int ch = 0; ch < channels; ++ch) {
                double sum = 0.0;
                for (std::size_t k = 0; k < span.weights.size(); ++k) {
                    sum += span.weights[k] * source[(span.first + k) * channels + ch];
                }
                dest[j * channels + ch] = static_cast<float>(sum);
            }
        }
    }
    ImageArray out(out_h, out_w, channels);
    const std::size_t line = static_cast<std::size_t>(out_w) * channels;
    std::vector<double> sum(line);
    for (int i = 0; i < out_h; ++i) {
        const Span& span = rows[i];
        std::fill(sum.begin(), sum.end(), 0.0);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float* source = &across.values[(span.first + k) * line];
            for (std::size_t v = 0; v < line; ++v) {
                sum[v] += span.weights[k] * source[v];
            }
        }
        float* dest = &out.values[i * line];
        for (std::size_t v = 0; v < line; ++v) {
            dest[v] = static_cast<float>(sum[v]);
        }
    }
    return out;
}

BoardBox detect_board(const ImageArray& image, int max_side) {
    ImageArray storage;
    const ImageArray& rgb = rgb_of(image, storage);
    const auto [small, scale] = downscale(rgb, max_side);
    const SummedAreaTable sat(small);
    Candidate best;
    double value[3];
    Grid lattice(0, 0, 3);
    std::vector<int> sizes = candidate_sizes(std::min(small.height, small.width));
    const int sizes_from = sizes.front();
    if (scale < 1.0) {
        // A board of 200 px in a full HD screenshot has cells of under 7 px once shrunk,
        // below the twentieth of the shorter side: in a shrunk picture every whole size
        // down to 6 is tried as well.
        for (int size = 6; size < sizes.front(); ++size) {
            sizes.push_back(size);
        }
        std::sort(sizes.begin(), sizes.end());
    }
    for (int size : sizes) {
        if (!ring_fits(sat, size)) {
            continue;
        }
        const int cell_rows = small.height - size + 1;
        const int cell_cols = small.width - size + 1;
        // Below the usual sizes, offsets every other pixel: those sizes are many, and the
        // refinement that follows moves the box by up to four pixels.
        const int step = size < sizes_from ? 2 : std::max(1, size / 12);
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
                for (int r = 0; r < rows; ++r) {
                    for (int c = 0; c < cols; ++c) {
                        ring_color_at(sat, oy + r * size, ox + c * size, size, value);
                        for (int ch = 0; ch < 3; ++ch) {
                            lattice.at(r, c, ch) = value[ch];
                        }
                    }
                }
                const Grid scores = window_scores(lattice);
                for (int r = 0; r < scores.rows; ++r) {
                    for (int c = 0; c < scores.cols; ++c) {
                        const double score = scores.at(r, c, 0);
                        if (score > best.score) {
                            best = {score, ox + c * size, oy + r * size, size, true};
                        }
                    }
                }
            }
        }
    }
    if (!best.found || !(best.score >= MIN_SCORE)) {
        throw RecognizeError("image_error_board");
    }
    const Candidate refined = refine(sat, best);
    const BoardBox mapped{round_even(refined.x / scale), round_even(refined.y / scale),
                          std::max(1, round_even(BOARD_LEN * refined.size / scale))};
    return snap_to_edges(rgb, scale < 1.0 ? refine_full(rgb, mapped, scale) : mapped);
}

ImageArray halve(const ImageArray& patch) {
    ImageArray out(patch.height / 2, patch.width / 2, patch.channels);
    for (int r = 0; r < out.height; ++r) {
        for (int c = 0; c < out.width; ++c) {
            for (int ch = 0; ch < patch.channels; ++ch) {
                out.at(r, c, ch) =
                    (patch.at(2 * r, 2 * c, ch) + patch.at(2 * r, 2 * c + 1, ch) +
                     patch.at(2 * r + 1, 2 * c, ch) + patch.at(2 * r + 1, 2 * c + 1, ch)) /
                    4.0f;
            }
        }
    }
    return out;
}

std::vector<ImageArray> extract_cells(const ImageArray& image, const BoardBox& box, int cell) {
    ImageArray storage;
    const ImageArray& rgb = rgb_of(image, storage);
    const int top = std::clamp(box.y, 0, rgb.height);
    const int left = std::clamp(box.x, 0, rgb.width);
    const int bottom = std::clamp(box.y + box.size, 0, rgb.height);
    const int right = std::clamp(box.x + box.size, 0, rgb.width);
    if (bottom <= top || right <= left || cell < 1) {
        throw RecognizeError("image_error_board");
    }
    ImageArray crop(bottom - top, right - left, 3);
    for (int r = top; r < bottom; ++r) {
        std::copy_n(&rgb.values[(static_cast<std::size_t>(r) * rgb.width + left) * 3],
                    static_cast<std::size_t>(right - left) * 3, &crop.at(r - top, 0, 0));
    }
    const int side = BOARD_LEN * cell;
    const ImageArray board = resize_area(crop, side, side);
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

} // namespace tarnwick::recognize
