#include "rate_limiter.h"

namespace tarnwick::cloud {

bool RateLimiter::allow(const QString& key) {
    const auto now = Clock::now();
    // Forget idle keys now and then so that the table cannot grow without bound.
    if (events_.size() > 10000) {
        for (auto it = events_.begin(); it != events_.end();) {
            if (it->empty() || now - it->back() > window_)
                it = events_.erase(it);
            else
                ++it;
        }
    }
    auto& times = events_[key];
    while (!times.empty() && now - times.front() > window_)
        times.pop_front();
    if (static_cast<int>(times.size()) >= limit_)
        return false;
    times.push_back(now);
    return true;
}

void RateLimiter::forgive(const QString& key) {
    const auto it = events_.find(key);
    if (it != events_.end() && !it->empty())
        it->pop_back();
}

} // namespace tarnwick::cloud
