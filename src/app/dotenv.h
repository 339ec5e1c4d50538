#pragma once

#include <QString>

namespace tarnwick {

// Puts the NAME=value lines of the file at `path` into the process environment. A variable
// that is already set keeps its value; lines that are not NAME=value are skipped; a missing
// file is not an error, and a relative path is never read. Returns how many variables were
// set.
int load_dotenv(const QString& path);

// load_dotenv on ".env" in the base directory; called first thing at start.
int load_dotenv();

} // namespace tarnwick
