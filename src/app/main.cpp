#include "app/EjectVolumeCommand.h"
#include "app/ListCommand.h"
#include "app/Services.h"
#include "gui/app/TrayApplication.h"
#include "support/Diagnostics.h"
#include "support/PathCodec.h"
#include "support/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoroTask>

#include <cstdio>
#include <cstring>

namespace {

void printUsage(std::FILE* stream) {
    std::fputs("Usage: tovrin [--force-onboarding] | list [--json]\n"
               "  (no command)        run in the system tray (in a desktop session; else as \"list\")\n"
               "  --force-onboarding  also open the first-run window (of the running one, if any)\n"
               "  list                print the mounted external volumes and the processes holding each\n"
               "  list --json         the same as one JSON array, for scripts\n",
               stream);
    std::fputs(tovrin::EjectVolumeCommand::usage(), stream);
}

bool hasGraphicalSession() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[]) {
    const QStringList args = tovrin::decodeArguments(argc, argv);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        printUsage(stdout);
        return 0;
    }
    const bool forceOnboarding = args.value(0) == QLatin1String("--force-onboarding");
    if ((args.isEmpty() || (forceOnboarding && args.size() == 1)) && hasGraphicalSession())
        return tovrin::runTrayApplication(argc, argv, forceOnboarding);
    if (forceOnboarding) {
        if (args.size() > 1)
            printUsage(stderr);
        else
            std::fputs("tovrin: the first-run window needs a desktop session\n", stderr);
        return 2;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tovrin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tovrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    tovrin::installTranslations(app);

    // The program's services, made once; they go before the application object.
    tovrin::Services services({});

    // Without a command and outside a desktop session Tovrin lists the volumes.
    const QString command = args.value(0, QStringLiteral("list"));
    if (command == QLatin1String("list")) {
        const QStringList options = args.mid(1);
        const bool json = options.contains(QStringLiteral("--json"));
        if (options.size() > (json ? 1 : 0)) {
            printUsage(stderr);
            return 2;
        }
        if (json)
            tovrin::setDiagnosticStream(stderr);
        return QCoro::waitFor(
            tovrin::ListCommand::run(json, services.volumeMonitor(), services.tools(), stdout, stderr));
    }
    if (command == QLatin1String("eject")) {
        // Paths are taken as given here; then Tovrin steps off whatever volume it was started on,
        // so that it never holds up the eject itself.
        QStringList ejectArgs = args.mid(1);
        for (auto& argument : ejectArgs) {
            if (!argument.startsWith(QLatin1String("--")) && !argument.isEmpty())
                argument = QDir::current().absoluteFilePath(argument);
        }
        QDir::setCurrent(QStringLiteral("/"));
        return QCoro::waitFor(tovrin::EjectVolumeCommand::run(
            ejectArgs, services.platform(), services.ejection(), stdout, stderr));
    }
    std::fprintf(stderr, "tovrin: unknown command \"%s\"\n", qPrintable(command));
    printUsage(stderr);
    return 2;
}
