#include "ejection/EjectAllController.h"

#include <QPointer>

namespace tovrin {

EjectAllController::EjectAllController(EjectAllEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {}

void EjectAllController::setEjectingAll(bool value) {
    if (m_isEjectingAll == value)
        return;
    m_isEjectingAll = value;
    emit isEjectingAllChanged(value);
}

QCoro::Task<> EjectAllController::ejectAll() {
    if (m_isEjectingAll)
        co_return;
    QPointer<EjectAllController> self(this);
    setEjectingAll(true);
    QList<QPair<QString, std::optional<QString>>> targets;
    for (const auto& volume : m_env.volumes())
        targets.append({volume.path, volume.volumeUuid});

    for (const auto& [path, uuid] : std::as_const(targets)) {
        if (!co_await m_env.volumeStillPresent(path, uuid) || !self)
            continue;
        co_await m_env.refresh(path);
        if (!self)
            co_return;
        if (!co_await m_env.volumeStillPresent(path, uuid) || !self)
            continue;
        std::optional<Volume> volume;
        for (const auto& v : m_env.volumes()) {
            if (v.path == path) {
                volume = v;
                break;
            }
        }
        if (!volume || m_env.isAlreadyHandling(*volume))
            continue;
        if (volume->isBackingUp()) {
            const bool stop =
                co_await m_env.presenter->confirmStopBackup(volume->name, volume->backupProgramName());
            if (!self)
                co_return;
            if (stop && co_await m_env.volumeStillPresent(path, uuid))
                co_await m_env.stopBackupAndEject(*volume);
        } else if (volume->blockingProcesses.isEmpty()) {
            co_await m_env.eject(*volume);
        } else {
            co_await m_env.quitHoldersAndEject(*volume);
        }
        if (!self)
            co_return;
    }
    setEjectingAll(false);
}

} // namespace tovrin
