#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <thread>
#include <vector>

namespace tarnwick::recognize {

// How many threads one picture's reading spreads a step over, this one among them: enough
// for a reading well under a frame's worth of a player's wait, few enough to leave a busy
// machine its other work.
inline std::size_t lane_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Runs `work(i)` for every index below `count`, lane k taking k, k + lanes, ... Each index
// is worked on its own, so the results do not depend on how the lanes are scheduled.
template <typename Work> void in_lanes(std::size_t count, const Work& work) {
    const std::size_t lanes = std::min(lane_count(), count);
    auto lane = [&](std::size_t first) {
        for (std::size_t i = first; i < count; i += lanes) {
            work(i);
        }
    };
    std::vector<std::future<void>> others;
    for (std::size_t k = 1; k < lanes; ++k) {
        others.push_back(std::async(std::launch::async, lane, k));
    }
    if (lanes > 0) {
        lane(0);
    }
    for (std::future<void>& other : others) {
        other.get();
    }
}

} // namespace tarnwick::recognize
