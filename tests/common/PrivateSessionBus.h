#pragma once

#include "PrivateBus.h"

namespace tovrin::test {

// A session bus of the test's own, for notification servers and other desktop peers.
class PrivateSessionBus : public PrivateBus {
public:
    explicit PrivateSessionBus(const QString& dir) : PrivateBus(dir, Type::session) {}
};

} // namespace tovrin::test
