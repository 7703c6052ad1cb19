/*
 * Finds share/ from the running program's own folder: /opt/t/bin gives /opt/t/share.
 */
#include "support/ProgramData.h"

#include <QCoreApplication>
#include <QDir>

namespace tovrin {

QString dataBesideProgram() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
}

} // namespace tovrin
