#pragma once

#include <QtGlobal>
#include <optional>

namespace tarnwick::engine {

// Hash of each review engine when memory allows, in MB.
inline constexpr int ANALYSIS_HASH_MB = 64;

// How many engine processes a review uses: the "analysis_engines" setting when above 0,
// otherwise one per core (the live evaluation waits while a review runs), at least one.
int analysis_engine_count(int setting, int cores);

// How many of `engines` review engines fit in a quarter of the free memory with the full
// ANALYSIS_HASH_MB each, at least one. Fewer engines rather than smaller hashes: the hash size
// can change a search, and a review must not depend on the machine's free memory.
int analysis_engines_in_memory(int engines, std::optional<qint64> free_mb);

// Hash of each of `engines` review engines in MB: ANALYSIS_HASH_MB, all of them together
// within a quarter of the free memory when that is known, and at least 1.
int analysis_hash_mb(int engines, std::optional<qint64> free_mb);

// Memory the system could give a new process now, in MB; absent where it cannot be told.
std::optional<qint64> free_memory_mb();

} // namespace tarnwick::engine
