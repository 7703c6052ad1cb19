/*
 * Settles which tools the program runs: the defaults from the struct, replaced by the environment
 * variables that are set, with the built-in counterpart switched off where a tool is named.
 */
#include "processes/ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tovrin {

namespace {

// A variable set to nothing still counts as set and empties the path, which marks the tool as
// absent.
void override(QString& path, const char* variable) {
    if (qEnvironmentVariableIsSet(variable))
        path = qEnvironmentVariable(variable);
}

} // namespace

QString ToolPaths::besideProgram(const QString& name) {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    // Without an application object the running executable's link is resolved and its last part
    // cut off: /usr/bin/tovrin gives /usr/bin.
    if (dir.isEmpty())
        dir =
            QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return QDir(dir).filePath(name);
}

ToolPaths ToolPaths::defaults() {
    return ToolPaths{};
}

ToolPaths ToolPaths::fromEnvironment() {
    ToolPaths paths = defaults();
    override(paths.lsof, "TOVRIN_LSOF");
    override(paths.pgrep, "TOVRIN_PGREP");
    override(paths.diskutil, "TOVRIN_DISKUTIL");
    override(paths.backupTool, "TOVRIN_BACKUPUTIL");
    override(paths.pkexec, "TOVRIN_PKEXEC");
    override(paths.systemctl, "TOVRIN_SYSTEMCTL");
    if (qEnvironmentVariableIsSet("TOVRIN_LSOF") ||
        qEnvironmentVariable("TOVRIN_HOLDER_LOOKUP") == QLatin1String("lsof"))
        paths.holderLookup = HolderLookup::lsof;
    paths.builtInBackupStatus = !qEnvironmentVariableIsSet("TOVRIN_BACKUPUTIL");
    paths.builtInProcessLookup = !qEnvironmentVariableIsSet("TOVRIN_PGREP");
    paths.builtInDiskTool = !qEnvironmentVariableIsSet("TOVRIN_DISKUTIL");
    return paths;
}

} // namespace tovrin
