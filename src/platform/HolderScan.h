#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace tovrin {

// One process found holding a file system: its first file there (working directory, root,
// executable, an open file or a mapped one), as the kernel names it.
struct ScannedHolder {
    pid_t pid = 0;
    QString name;
    QString filePath;
};

// What one look through the processes found for one file system, and how many processes could not
// be looked at (another user's, without the rights): with any, the list may be short.
struct HolderScan {
    QList<ScannedHolder> holders;
    int unreadable = 0;
    bool failed = false; // the file system itself could not be identified
};

} // namespace tovrin
