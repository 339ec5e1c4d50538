/*
 * Turns the bundled collection's relative path into a resource path.
 */
#include "app/resources.h"
#include "data/puzzles.h"

namespace tarnwick {

QString builtin_puzzles_file() { return resource_path(QString(BUILTIN_PUZZLES_RELATIVE)); }

} // namespace tarnwick
