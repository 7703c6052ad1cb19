#pragma once

#include "platform/KernelHold.h"

#include <QCoroTask>
#include <QString>

namespace tovrin {

// Lets go of what the kernel keeps open on a volume, where a program may do it for the user: a loop
// device backed by a file on it and not mounted itself, a swap file on it. Right before acting it
// checks that what it acts on is the hold that was shown: the same loop device backed by the same
// file (device and inode), the same swap file, on the volume's file system. Nothing else is ever
// touched: a mount inside the volume is ejected as a volume of its own, or left to the user.
class KernelHoldRelease {
public:
    struct Outcome {
        enum class Kind {
            released,     // gone, and seen to be gone
            changed,      // not the hold that was shown any more: nothing was done
            notPermitted, // refused or dismissed by the user's rights (polkit, the administrator)
            failed,       // the call failed; `message` says how
            unknown,      // done, but not seen to be gone within the time allowed
        };
        Kind kind = Kind::failed;
        QString message;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    virtual ~KernelHoldRelease() = default;

    // Whether this hold is one a release acts on: a loop device not mounted, or a swap file, whose
    // file was seen well enough to be checked again.
    static bool releases(const KernelHold& hold) {
        if (hold.fileInode == 0)
            return false;
        return (hold.kind == KernelHold::Kind::loopDevice && hold.mountedAt.isEmpty()) ||
               hold.kind == KernelHold::Kind::swapFile;
    }

    // Releases `hold` of the volume mounted at `volumePath`. Its look and its calls are made off the
    // calling thread; a question to the administrator is awaited.
    virtual QCoro::Task<Outcome> release(QString volumePath, KernelHold hold) = 0;
};

} // namespace tovrin
