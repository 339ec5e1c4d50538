#pragma once

#include "data/atomic_file.h"

#include <QLockFile>

namespace tarnwick {

// Why a lock file of the puzzle store could not be taken: held by another process, a disk
// too full for the lock's own few bytes, or the system's refusal.
WriteError lock_failure(QLockFile::LockError error, const QString& dir);

} // namespace tarnwick
