#pragma once

#include <QMetaType>

namespace tovrin {

// What is left to tell after a drive was pulled out while it was mounted.
struct RemovalAftermath {
    enum class Unwritten {
        none,    // nothing was waiting to be written to it
        lost,    // data waiting to be written could not be: it is lost
        unknown, // it could not be learnt
    };
    Unwritten unwritten = Unwritten::unknown;
    bool mountRemoved = false; // the dead mount no longer lingers at its path
};

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::RemovalAftermath)
