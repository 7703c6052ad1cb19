#pragma once

#include "platform/HolderScan.h"
#include "platform/KernelHoldRelease.h"
#include "platform/Processes.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace tovrin::holders {

// Tovrin's side of the holder service: what it sees of a volume's holders (every process, whoever
// runs it), and its quit with the administrator's consent. Without the service, or refused by it,
// there is no answer.
class HolderServiceClient {
public:
    static constexpr std::chrono::milliseconds answerTimeout{10000};
    // The administrator's password prompt waits for a person; this only bounds one nobody answers.
    static constexpr std::chrono::minutes promptTimeout{6};

    explicit HolderServiceClient(QDBusConnection bus);

    // The holders of the volumes mounted at `mountPaths`, one answer for each, in one question.
    // Blocks until the service answers (from any thread; not the main one).
    QList<HolderServiceAnswer> holders(const QStringList& mountPaths) const;
    bool answers() const;
    // What root sees around these holders, one answer each in their order; nothing without an
    // answer. Blocks, as holders() does.
    QList<ProcessSurroundings> surroundings(const QList<ProcessIdentity>& processes) const;
    // Whether anything holds that block device exclusively, as root sees it; nothing without an
    // answer. Blocks, as holders() does.
    std::optional<bool> deviceClaimed(dev_t device) const;
    // Whether the file system mounted at `mountPath` is frozen, as root reads it; nothing without
    // an answer. Blocks, as holders() does.
    std::optional<bool> frozen(const QString& mountPath) const;
    // SIGTERM, or SIGKILL with `force`, to exactly that process, if it still holds an external volume.
    QCoro::Task<SignalResult> quit(ProcessIdentity process, bool force) const;

    // Turns off the swap file at `path`, if it is still the file (device, inode, change time) seen and on an
    // external volume, with the administrator's consent.
    QCoro::Task<KernelHoldRelease::Outcome> swapOff(QString path, quint64 device, quint64 inode,
                                                    qint64 changed) const;

private:
    QDBusConnection m_bus;
};

} // namespace tovrin::holders
