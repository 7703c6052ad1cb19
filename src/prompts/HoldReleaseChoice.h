#pragma once

#include "platform/KernelHold.h"
#include "volumes/Volume.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

namespace tovrin {

// A way out of one of the kernel's holds that Tovrin takes itself, where the menu shows the hold
// and where a refused eject's alert names it: the hold as it was shown, and the command's words.
struct HoldReleaseChoice {
    Q_DECLARE_TR_FUNCTIONS(HoldReleaseChoice)

public:
    enum class Kind { detachLoopDevice, turnOffSwapFile, ejectFirst };
    Kind kind = Kind::detachLoopDevice;
    KernelHold hold;
    Volume first; // ejectFirst: the volume mounted inside it, or on its loop device, ejected before it

    // "Detach Loop Device /dev/loop4", "Turn Off Swap File", "Eject "Inner" First".
    QString title() const;

    // What `hold` offers: a volume among `volumes` goes first, through its own eject; a loop device
    // or swap file is let go of where `canRelease` and its file was seen well enough to be checked
    // again. Anything else (a mount inside that is no volume, a stacked device) only gets advice.
    static std::optional<HoldReleaseChoice> forHold(const KernelHold& hold, const QList<Volume>& volumes,
                                                    bool canRelease);
};

} // namespace tovrin
