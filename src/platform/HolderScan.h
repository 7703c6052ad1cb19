#pragma once

#include "platform/RunningBackup.h"

#include <QList>
#include <QString>

#include <optional>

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
    int omitted = 0;     // holders a look that stops at a number left out
    // Why processes could not be looked at, in words for the user; empty: they were another
    // user's, and this one has not the rights.
    QString unseen;
};

// What the holder service answered: the holders it sees, or why it showed none (words for the user).
struct HolderServiceAnswer {
    std::optional<HolderScan> scan;
    QString whyNot;
};

// One look through every process: the holders of each file system asked for, in the order asked;
// when asked, also the backups at work.
struct ProcessSurvey {
    QList<HolderScan> holders;
    QList<RunningBackup> backups;
    bool backupsRead = false; // false: the backups could not be looked at, none is ruled out
};

} // namespace tovrin
