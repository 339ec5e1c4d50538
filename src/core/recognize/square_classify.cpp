#include "core/recognize/square_classify.h"

#include "chess/bitboard.h"
#include "chess/position.h"
#include "core/recognize/board_detect.h"

#include <algorithm>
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

Mask piece_mask(const ImageArray& patch) {
    const int h = patch.height;
    const int w = patch.width;
    Mask mask(h, w);
    if (h < 1 || w < 1) {
        return mask;
    }
    float background[3];
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<float> edge;
        edge.reserve(2 * h + 2 * w);
        for (int c = 0; c < w; ++c) {
            edge.push_back(patch.at(0, c, ch));
            edge.push_back(patch.at(h - 1, c, ch));
        }
        for (int r = 0; r < h; ++r) {
            edge.push_back(patch.at(r, 0, ch));
            edge.push_back(patch.at(r, w - 1, ch));
        }
        background[ch] = median(edge);
    }
    constexpr double limit = detail::MASK_THRESHOLD * detail::MASK_THRESHOLD;
    bool any = false;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            double distance = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = patch.at(r, c, ch) - background[ch];
                distance += d * d;
            }
            if (distance > limit) {
                mask.at(r, c) = 1;
                any = true;
            }
        }
    }
    if (!any) {
        return mask;
    }
    std::vector<int> labels;
    const std::vector<int> sizes = label_regions(mask, true, labels);
    // The first largest: labels follow the row-major scan, so the lowest label wins ties.
    const int keep =
        static_cast<int>(std::max_element(sizes.begin() + 1, sizes.end()) - sizes.begin());
    for (std::size_t i = 0; i < mask.bits.size(); ++i) {
        mask.bits[i] = labels[i] == keep ? 1 : 0;
    }
    // Holes are the background regions that do not touch the patch's edge.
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
    return mask;
}

std::optional<PieceColor> piece_color(const ImageArray& patch, const Mask& mask) {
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
    const Mask& under = any_inner ? inner : mask;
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
