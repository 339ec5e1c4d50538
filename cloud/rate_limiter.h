#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <deque>

namespace tarnwick::cloud {

// Counts events per key over a sliding window; kept in memory, so a restart forgets it.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

    // Records one event for `key` and answers whether it is within the limit.
    bool allow(const QString& key);
    // Takes back the latest event of `key`: an attempt counted up front that went well.
    void forgive(const QString& key);

private:
    int limit_;
    std::chrono::seconds window_;
    QHash<QString, std::deque<Clock::time_point>> events_;
};

} // namespace tarnwick::cloud
