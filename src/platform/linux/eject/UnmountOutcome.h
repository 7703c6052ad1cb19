#pragma once

#include <QString>

namespace tovrin::diskutil {

struct UnmountOutcome {
    enum class Kind { unmounted, busy, notMounted, notPermitted, failed };
    Kind kind = Kind::failed;
    QString message; // what the system said, for the error line

    static UnmountOutcome make(Kind k, QString m = {}) { return {k, std::move(m)}; }
};

} // namespace tovrin::diskutil
