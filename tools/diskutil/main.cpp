#include "EjectCommand.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = tovrin::decodeArguments(argc, argv);
    // The path is absolute; standing on the volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    return QCoro::waitFor(tovrin::diskutil::EjectCommand::run(arguments, stderr, stdout));
}
