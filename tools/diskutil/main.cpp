#include "desktop/DesktopLinks.h"
#include "diskutil/EjectCommand.h"
#include "support/Diagnostics.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <utility>

namespace {

void writeLine(std::FILE* to, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = tovrin::decodeArguments(argc, argv);
    // The path is absolute; standing on the volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    const auto outcome = QCoro::waitFor(tovrin::diskutil::EjectCommand::run(
        arguments, std::make_shared<tovrin::DesktopModuleLoader>(tovrin::makeDesktopLinks),
        [](const QString& line) { writeLine(stderr, line); },
        [told = false](const tovrin::CacheProgress& progress) mutable {
            // The words for people, once; the figures for the program that started the tool.
            if (!std::exchange(told, true))
                writeLine(stdout, QStringLiteral("Writing cached data..."));
            writeLine(stdout, QString::fromUtf8(progress.toJsonLine()));
        }));
    // The refusal's kind, for the program that started the tool.
    if (outcome.refusal)
        writeLine(stdout, QString::fromUtf8(outcome.refusal->toJsonLine()));
    // What a forced eject ended on the way, so that it can be said.
    if (outcome.exitCode == 0 && !outcome.ended.isEmpty())
        writeLine(stdout, QString::fromUtf8(tovrin::diskutil::EjectCommand::endedJsonLine(outcome.ended)));
    return tovrin::exitCodeOnceWritten(outcome.exitCode, "tovrin-diskutil");
}
