#pragma once

#include "platform/HolderScan.h"

#include <QHash>

#include <sys/types.h>

namespace tovrin {

// One pass over /proc for several file systems at once, matched by device number: each process's
// working directory, root, executable, open files and memory maps. A process that ends during the
// pass is skipped; one that cannot be read counts as unreadable.
struct ProcHolderScan {
    QHash<dev_t, QList<ScannedHolder>> holders;
    int unreadable = 0;

    static ProcHolderScan run(const QList<dev_t>& devices);
};

} // namespace tovrin
