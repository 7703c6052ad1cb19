#pragma once

#include "platform/KernelHoldRelease.h"
#include "platform/linux/mounts/KernelHolds.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace tovrin {

// How long a release waits to see the hold gone (a loop device goes when its last opener closes).
inline constexpr std::chrono::milliseconds kReleaseSeenWithin{3000};

// The loop device `hold.device` is still the one shown: backed by the file `hold.filePath` with
// the hold's identity, in the attachment shown (its disk sequence number), on the file system whose device is
// `volumeDevice`, and mounted nowhere. Nothing when it is; `changed` otherwise. What root alone could ask
// (the device's own record of its file) is asked when this runs as root.
std::optional<KernelHoldRelease::Outcome> loopHoldChanged(const KernelHold& hold, dev_t volumeDevice);

// Detaches the loop device of `hold` after loopHoldChanged, asking the device itself, on the
// descriptor it detaches through, that its file is still the one shown. Needs root.
KernelHoldRelease::Outcome detachLoopDevice(const KernelHold& hold, dev_t volumeDevice);

// Turns off the swap file at `path` when it is the file `identity` (FileIdentity::matches), a regular file on
// a file system `onVolume` accepts, and swapped on: the file checked is the one turned off, whatever its path
// names meanwhile. Needs root.
KernelHoldRelease::Outcome turnOffSwapFile(const QString& path, FileIdentity identity,
                                           const std::function<bool(dev_t)>& onVolume);

// Whether the loop device (/dev/loopN) still has a backing file; whether a swap file by that name
// is still swapped on.
bool loopIsAttached(const QString& device);
bool swapFileIsOn(const QString& path);

// After a call that reported success: released once `stillHeld` says no within kReleaseSeenWithin,
// unknown otherwise (never "released" on the call's word alone).
KernelHoldRelease::Outcome confirmReleased(const std::function<bool()>& stillHeld);

} // namespace tovrin
