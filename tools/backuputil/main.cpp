#include "backup/BackupTool.h"
#include "support/Diagnostics.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Standing on a volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    const int code = tovrin::backuputil::runBackupTool(tovrin::decodeArguments(argc, argv), stdout, stderr);
    return tovrin::exitCodeOnceWritten(code, "tovrin-backuputil");
}
