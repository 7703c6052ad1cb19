#include "app/CommandLine.h"
#include "app/EjectVolumeCommand.h"
#include "app/ListCommand.h"
#include "app/Services.h"
#include "support/Diagnostics.h"
#include "support/PathCodec.h"
#include "support/Translations.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

bool hasGraphicalSession() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The tray is a program of its own beside this one, so that commands never load the GUI. It takes
// this process's place: the same pid, arguments and environment.
int runTray(char* argv[]) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "tovrin: cannot find its own program: %s\n", std::strerror(errno));
        return 1;
    }
    self[length] = '\0';
    std::string tray(self);
    tray.replace(tray.rfind('/') + 1, std::string::npos, "tovrin-tray");
    ::execv(tray.c_str(), argv);
    std::fprintf(stderr, "tovrin: cannot start the tray %s: %s\n", tray.c_str(), std::strerror(errno));
    return 1;
}

// Ends the process without the libraries' exit handlers: everything of ours is gone by then, and
// what those would tidy up goes with the process anyway. Output that could not be written (a full
// disk, a closed pipe) still makes the command fail.
[[noreturn]] void leave(int code) {
    code = tovrin::exitCodeOnceWritten(code, "tovrin");
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check(); // it would have run at exit
#endif
    std::_Exit(code);
}

// The leak check at exit would count the threads of their own that are still finishing; elsewhere
// the process's end frees them.
int freedOnceDone(int code) {
#if defined(__SANITIZE_ADDRESS__)
    tovrin::waitForOwnThreads(QDeadlineTimer(2000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#endif
    return code;
}

int run(int argc, char* argv[]) {
    using tovrin::CommandLine;
    const QStringList arguments = tovrin::decodeArguments(argc, argv);
    const CommandLine::Action action = CommandLine::parse(arguments).action;
    if (action == CommandLine::Action::tray && hasGraphicalSession())
        return runTray(argv);
    if (action == CommandLine::Action::version) {
        std::printf("tovrin %s (build %s)\n", TOVRIN_VERSION, TOVRIN_BUILD);
        return 0;
    }

    // Everything from here on may speak to the user: in their language, so the arguments are read
    // again with the catalogs loaded.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tovrin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tovrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    tovrin::installTranslations(app);
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.action) {
    case CommandLine::Action::help:
        std::fputs(qPrintable(CommandLine::usage(line.helpTopic)), stdout);
        return 0;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "tovrin%s: %s\n%s",
                     line.helpTopic.isEmpty() ? "" : qPrintable(" " + line.helpTopic),
                     qPrintable(line.problem), qPrintable(CommandLine::usage(line.helpTopic)));
        return 2;
    case CommandLine::Action::tray:
        // Asked for a window where none can open: the request is sound, it cannot be done here.
        if (line.forceOnboarding || line.openWindow) {
            std::fprintf(stderr, "tovrin: %s\n",
                         qPrintable(CommandLine::tr("%1 opens a window and needs a desktop session "
                                                    "(neither DISPLAY nor WAYLAND_DISPLAY is set)")
                                        .arg(line.openWindow ? QStringLiteral("--window")
                                                             : QStringLiteral("--force-onboarding"))));
            return 1;
        }
        break; // without a desktop session Tovrin lists the volumes
    case CommandLine::Action::version:
    case CommandLine::Action::list:
    case CommandLine::Action::eject:
        break;
    }

    // The program's services, made once; they go before the application object.
    tovrin::Services::Options options;
    options.followMounts = false;
    tovrin::Services services(options);

    if (line.action != CommandLine::Action::eject) {
        return freedOnceDone(QCoro::waitFor(
            tovrin::ListCommand::run(line.json, services.volumeMonitor(), services.tools(), stdout, stderr)));
    }
    // The path is taken as given here; then Tovrin steps off whatever volume it was started on, so
    // that it never holds up the eject itself.
    const QString path = QDir::current().absoluteFilePath(line.ejectPath);
    QDir::setCurrent(QStringLiteral("/"));
    return freedOnceDone(QCoro::waitFor(tovrin::EjectVolumeCommand::run(
        path, line.ejectOptions, services.fileSystems(), services.ejection(), stdout, stderr)));
}

} // namespace

int main(int argc, char* argv[]) {
    leave(run(argc, argv));
}
