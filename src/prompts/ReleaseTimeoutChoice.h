#pragma once

namespace tovrin {

// The answer when a stopped backup did not let go of a volume in time.
enum class ReleaseTimeoutChoice { keepWaiting, forceEject, cancel };

} // namespace tovrin
