#pragma once

#include "platform/KernelHold.h"
#include "platform/ProcessRoles.h"
#include "processes/BlockingProcess.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// Whether some process of the list is a backup at work (a backup tool or its service).
bool anyIsBackup(const QList<BlockingProcess>& processes);
// The processes in `a`, then those of `b`, each pid once (its first occurrence kept).
QList<BlockingProcess> mergedByPid(const QList<BlockingProcess>& a, const QList<BlockingProcess>& b);

// One mounted external volume. Identified, compared and hashed by its path alone: the same disk
// mounted again at the same path is "the same" volume; code that must tell them apart compares
// volumeUuid.
struct Volume {
    QString name;
    QString path; // mount path, no trailing slash
    std::optional<QString> volumeUuid;
    QList<BlockingProcess> blockingProcesses;
    quint64 device = 0; // the block device's number; 0 when not known
    // What is known of the holders: a volume read from the system is unchecked until its first look
    // ends; after a look that could not see every process, the list may miss some (`holdersNote`
    // says why).
    bool holdersChecked = true;
    bool holdersComplete = true;
    QString holdersNote;
    int omittedHolders = 0; // found beyond the listed ones
    // true: a read reached the drive; false: it did not answer a read in time; absent: not read
    // (a page cache answers for a drive that stopped, so only a direct read counts)
    std::optional<bool> responding;
    QList<KernelHold> kernelHolds; // what the kernel keeps open on it, besides the processes
    // Why writes to it since it was mounted may be lost (a write error); empty: nothing says so.
    QString lostWrites;
    // The program of a backup that writes to it, when none of its processes is known.
    QString unseenBackupProgram;

    const QString& id() const { return path; }
    // Whether a look has ended that could see every process.
    bool holdersFullyChecked() const { return holdersChecked && holdersComplete; }
    // Whether a backup is at work on the volume: among the holders, or known to write to it unseen.
    bool isBackingUp() const;
    // The backup program among the holders, as users call it; empty when none is known.
    QString backupProgramName() const;

    friend bool operator==(const Volume& a, const Volume& b) { return a.path == b.path; }
};

// Whether two lists hold the same volumes in the same order with every field equal, holders
// included (== only compares identities).
bool sameContents(const QList<Volume>& a, const QList<Volume>& b);

inline size_t qHash(const Volume& volume, size_t seed = 0) {
    return ::qHash(volume.path, seed);
}

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::Volume)
