/*
 * Turns a kernel hold into at most one choice for the user and words its button. forHold() settles
 * the kind and keeps the hold or the nested volume with it, and title() later builds the words
 * from what was stored.
 */
#include "prompts/HoldReleaseChoice.h"

#include "platform/KernelHoldRelease.h"
#include "support/PathCodec.h"

#include <algorithm>

namespace tovrin {

QString HoldReleaseChoice::title() const {
    switch (kind) {
    case Kind::detachLoopDevice:
        return tr("Detach Loop Device %1").arg(displayPath(hold.device));
    case Kind::turnOffSwapFile:
        return tr("Turn Off Swap File");
    case Kind::ejectFirst:
        return tr("Eject \"%1\" First").arg(first.name);
    }
    return {};
}

std::optional<HoldReleaseChoice> HoldReleaseChoice::forHold(const KernelHold& hold,
                                                            const QList<Volume>& volumes, bool canRelease) {
    // A volume of its own goes first; any other mount is the user's to deal with.
    const QString first = hold.kind == KernelHold::Kind::mountInside  ? hold.filePath
                          : hold.kind == KernelHold::Kind::loopDevice ? hold.mountedAt
                                                                      : QString();
    if (!first.isEmpty()) {
        const auto nested = std::find_if(volumes.cbegin(), volumes.cend(),
                                         [&](const Volume& other) { return other.path == first; });
        // Only an exact path match counts: a loop device mounted at /mnt/x, where `volumes` holds
        // just /mnt/y, yields no choice even if `canRelease` is true.
        if (nested == volumes.cend())
            return std::nullopt;
        return HoldReleaseChoice{Kind::ejectFirst, hold, *nested};
    }
    if (!canRelease || !KernelHoldRelease::releases(hold))
        return std::nullopt;
    // releases() must pass swap files and loop devices only, since whatever is not a swap file
    // becomes a detach here.
    return HoldReleaseChoice{
        hold.kind == KernelHold::Kind::swapFile ? Kind::turnOffSwapFile : Kind::detachLoopDevice, hold, {}};
}

} // namespace tovrin
