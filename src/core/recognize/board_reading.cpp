#include "core/recognize/board_reading.h"

#include <algorithm>
#include <array>

namespace tarnwick::recognize {
namespace {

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
std::array<Rgb, 2> shade_colours(const std::vector<ImageArray>& patches,
                                 const std::vector<SquareReading>& readings) {
    std::array<Rgb, 2> shades{};
    for (const int shade : {0, 1}) {
        std::vector<Rgb> empty;
        std::vector<Rgb> all;
        for (std::size_t i = 0; i < patches.size(); ++i) {
            if (light_shade(i) == (shade == 0)) {
                const Rgb colour = square_background(patches[i]);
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

} // namespace

std::vector<SquareReading> read_board(const std::vector<ImageArray>& patches,
                                      const std::vector<ImageArray>& detailed) {
    std::vector<SquareReading> readings;
    readings.reserve(patches.size());
    bool doubtful = false;
    for (const ImageArray& patch : patches) {
        readings.push_back(read_square(patch));
        doubtful = doubtful || readings.back().area > detail::MAX_PIECE_AREA;
    }
    std::vector<std::optional<Rgb>> judged_against(patches.size());
    if (doubtful) {
        const std::array<Rgb, 2> shades = shade_colours(patches, readings);
        for (std::size_t i = 0; i < patches.size(); ++i) {
            if (readings[i].area <= detail::MAX_PIECE_AREA) {
                continue;
            }
            const Rgb& shade = shades[light_shade(i) ? 0 : 1];
            SquareReading again = read_square(patches[i], shade);
            if (!again.occupied || again.area < readings[i].area) {
                readings[i] = std::move(again);
                judged_against[i] = shade;
            }
        }
    }
    const bool has_detail = detailed.size() == patches.size();
    std::vector<double> fills;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (!readings[i].occupied) {
            continue;
        }
        if (!has_detail) {
            fills.push_back(readings[i].fill);
        } else if (judged_against[i]) {
            fills.push_back(detailed_fill(detailed[i], *judged_against[i]));
        } else {
            fills.push_back(detailed_fill(detailed[i]));
        }
    }
    const std::vector<PieceColor> colors = split_colors(fills);
    std::size_t next = 0;
    for (SquareReading& reading : readings) {
        if (reading.occupied) {
            reading.color = colors[next++];
        }
    }
    return readings;
}

} // namespace tarnwick::recognize
