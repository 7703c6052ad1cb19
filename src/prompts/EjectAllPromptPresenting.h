#pragma once

#include <QCoroTask>
#include <QString>

namespace tovrin {

// The one question of eject-all: stop the backup running to this volume and eject it?
class EjectAllPromptPresenting {
public:
    virtual ~EjectAllPromptPresenting() = default;
    virtual QCoro::Task<bool> confirmStopBackup(QString volumeName, QString backupProgram) = 0;
};

} // namespace tovrin
