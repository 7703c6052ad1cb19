#pragma once

#include "PrivateBus.h"

namespace tovrin::test {

// A system bus of the test's own with the daemons disk tests need: a polkit that allows
// everything, udevd and udisksd.
class PrivateSystemBus : public PrivateBus {
public:
    // Empty when the tools exist here; otherwise what is missing.
    static QString unavailableReason(bool needsUdisks);

    explicit PrivateSystemBus(const QString& dir, const Policy& policy = {})
        : PrivateBus(dir, Type::system, policy) {}
    ~PrivateSystemBus() override;

    // Empty when the machine's polkitd can stand on this bus: it is installed, and the test runs in
    // a mount namespace of its own, where the folders polkit reads can be covered.
    static QString realPolkitUnavailableReason();

    bool startPolkit();
    // The machine's own polkitd, reading the machine's actions plus `actions` (policy files) and, for
    // local rules, `rules` alone (JavaScript), both laid over its folders in this mount namespace
    // only: what the machine has on disk stays as it is. polkitd leaves root for a user of its own:
    // the bus's folder must be open to others.
    bool startRealPolkit(const QStringList& actions, const QString& rules);
    // udevd, unless one already runs on this machine (it is machine-wide).
    bool startUdev();
    // udisksd, keeping what it records of its mounts to itself (in this mount namespace).
    bool startUdisks();
    // Tells udev (machine-wide) of this test's own device alone ("loop7"), and waits until udisks
    // knows its file system; `forget` takes it back out of udev's database.
    bool announce(const QString& device);
    void forget(const QString& device);

private:
    bool cover(const QString& folder, const QString& with);
    QStringList m_covered;
};

} // namespace tovrin::test
