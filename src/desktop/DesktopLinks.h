#pragma once

#include "platform/linux/DesktopModule.h"

#include <memory>

namespace tovrin {

// The desktop module itself, for the programs that carry it inside.
std::unique_ptr<DesktopModule> makeDesktopLinks();

} // namespace tovrin
