#pragma once

#include "PrivateBus.h"

namespace tovrin::test {

// A system bus of the test's own with the daemons disk tests need: a polkit that allows
// everything, udevd and udisksd.
class PrivateSystemBus : public PrivateBus {
public:
    // Empty when the tools exist here; otherwise what is missing.
    static QString unavailableReason(bool needsUdisks);

    explicit PrivateSystemBus(const QString& dir) : PrivateBus(dir, Type::system) {}

    bool startPolkit();
    // udevd, unless one already runs on this machine (it is machine-wide).
    bool startUdev();
    bool startUdisks();
};

} // namespace tovrin::test
