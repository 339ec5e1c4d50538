#include "core/recognize/board_reading.h"

#include "core/recognize/lanes.h"
#include "core/recognize/shape_consensus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace tarnwick::recognize {
namespace {

using detail::MASK_THRESHOLD;

bool light_shade(std::size_t square) {
    return (square / 8 + square % 8) % 2 == 0;
}

// Per channel, the median over the squares given.
Rgb median_colour(const std::vector<Rgb>& colours) {
    Rgb median{};
    if (colours.empty()) {
        return median;
    }
    std::vector<float> channel(colours.size());
    for (int ch = 0; ch < 3; ++ch) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            channel[i] = colours[i][static_cast<std::size_t>(ch)];
        }
        const auto middle = channel.begin() + static_cast<std::ptrdiff_t>(channel.size() / 2);
        std::nth_element(channel.begin(), middle, channel.end());
        median[static_cast<std::size_t>(ch)] = *middle;
    }
    return median;
}

// The colour of each shade of square, from the empty squares of that shade (all of them
// when none is empty); highlighted squares are too few to move a median.
std::array<Rgb, 2> shade_colours(const std::vector<Rgb>& own,
                                 const std::vector<SquareReading>& readings) {
    std::array<Rgb, 2> shades{};
    for (const int shade : {0, 1}) {
        std::vector<Rgb> empty;
        std::vector<Rgb> all;
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (light_shade(i) == (shade == 0)) {
                const Rgb& colour = own[i];
                all.push_back(colour);
                if (!readings[i].occupied) {
                    empty.push_back(colour);
                }
            }
        }
        shades[static_cast<std::size_t>(shade)] = median_colour(empty.empty() ? all : empty);
    }
    return shades;
}

double colour_distance(const Rgb& a, const Rgb& b) {
    double sum = 0.0;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        sum += (a[ch] - b[ch]) * (a[ch] - b[ch]);
    }
    return std::sqrt(sum);
}

// Whether the square's colour shows in at least half of its four corners' pixels: where a
// piece is drawn larger than its square, the corners are what is left of the square. A
// highlight's wash or frame colours the corners too, and a pale wash may lie within the
// colour threshold of the shade: a pixel counts only when it is nearer the shade than the
// colour the square's edge shows.
bool corners_show(const ImageArray& patch, const Rgb& shade, const Rgb& edge) {
    const int side = std::max(1, std::min(patch.height, patch.width) / 10);
    int matching = 0;
    int all = 0;
    for (const int top : {0, patch.height - side}) {
        for (const int left : {0, patch.width - side}) {
            for (int r = top; r < top + side; ++r) {
                for (int c = left; c < left + side; ++c) {
                    const Rgb pixel{patch.at(r, c, 0), patch.at(r, c, 1), patch.at(r, c, 2)};
                    const double to_shade = colour_distance(pixel, shade);
                    matching +=
                        to_shade <= MASK_THRESHOLD && to_shade < colour_distance(pixel, edge) ? 1
                                                                                              : 0;
                    ++all;
                }
            }
        }
    }
    return 2 * matching >= all;
}

} // namespace

std::vector<SquareReading> read_board(const std::vector<ImageArray>& patches,
                                      const std::vector<ImageArray>& detailed) {
    std::vector<SquareReading> readings(patches.size());
    std::vector<Rgb> own(patches.size());
    in_lanes(patches.size(), [&](std::size_t i) {
        own[i] = square_background(patches[i]);
        readings[i] = read_square(patches[i], own[i]);
    });
    const std::array<Rgb, 2> shades = shade_colours(own, readings);
    // The colour each square was judged against. The detailed patch is judged against the
    // same colour: its own rings lie nearer the edge, where a highlight's frame may cover
    // them.
    std::vector<Rgb> judged_against = own;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const Rgb& shade = shades[light_shade(i) ? 0 : 1];
        const bool too_large = readings[i].area > detail::MAX_PIECE_AREA;
        const bool edge_hidden = colour_distance(own[i], shade) > MASK_THRESHOLD &&
                                 corners_show(patches[i], shade, own[i]);
        if (!too_large && !edge_hidden) {
            continue;
        }
        SquareReading again = read_square(patches[i], shade);
        // Unlike its shade to the very corners: the square is washed by a highlight, and
        // what it first showed stands.
        if (again.area > detail::WASHED_AREA) {
            continue;
        }
        if (edge_hidden || !again.occupied || again.area < readings[i].area) {
            readings[i] = std::move(again);
            judged_against[i] = shade;
        }
    }
    const bool has_detail = detailed.size() == patches.size();
    std::vector<double> square_fills(readings.size(), 0.0);
    if (has_detail) {
        in_lanes(readings.size(), [&](std::size_t i) {
            if (readings[i].occupied) {
                square_fills[i] = detailed_fill(detailed[i], judged_against[i]);
            }
        });
    }
    std::vector<double> fills;
    std::vector<bool> on_light;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (!readings[i].occupied) {
            continue;
        }
        on_light.push_back(light_shade(i));
        fills.push_back(has_detail ? square_fills[i] : readings[i].fill);
    }
    std::vector<const Mask*> masks;
    for (const SquareReading& reading : readings) {
        if (reading.occupied) {
            masks.push_back(&reading.mask);
        }
    }
    const std::vector<PieceColor> colors = split_colors(fills, silhouette_groups(masks), on_light);
    std::size_t next = 0;
    for (SquareReading& reading : readings) {
        if (reading.occupied) {
            reading.color = colors[next++];
        }
    }
    return readings;
}

} // namespace tarnwick::recognize
