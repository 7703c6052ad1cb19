#include "EjectCommand.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments;
    // Arguments as bytes: a mount path need not be UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.append(tovrin::decodePath(QByteArray(argv[i])));
    // The path is absolute; standing on the volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    return QCoro::waitFor(tovrin::diskutil::EjectCommand::run(arguments, stderr, stdout));
}
