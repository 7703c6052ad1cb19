#include "backup/BackupTool.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Standing on a volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    return tovrin::backuputil::runBackupTool(tovrin::decodeArguments(argc, argv), stdout, stderr);
}
