/*
 * Gives the abstract login manager its destructor, defined out of line.
 */
#include "system/LoginManager.h"

namespace tovrin {

LoginManager::~LoginManager() = default;

} // namespace tovrin
