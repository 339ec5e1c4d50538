#include "app/identity.h"

namespace tarnwick {

const char* const APP_VERSION = TARNWICK_VERSION;

} // namespace tarnwick
