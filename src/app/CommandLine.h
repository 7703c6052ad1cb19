#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace tovrin {

// What `tovrin` was asked to do, read from its arguments before anything starts.
struct CommandLine {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Action { tray, list, eject, help, version, usageError };

    Action action = Action::tray;
    bool forceOnboarding = false;
    bool openWindow = false; // --window: the drives window, of the running one if any
    bool json = false;       // list --json
    // eject: the path as given, and how its holders are dealt with
    struct EjectOptions {
        bool quitHolders = false; // --quit-holders, and --force-quit
        bool forceQuit = false;   // --force-quit
        bool force = false;       // --force
    };
    QString ejectPath;
    EjectOptions ejectOptions;
    QString problem;   // usageError: which argument was wrong, for a person
    QString helpTopic; // help, usageError: "list", "eject", or empty for the program

    static CommandLine parse(const QStringList& arguments);
    // The usage of the program, or of one command.
    static QString usage(const QString& topic);
};

} // namespace tovrin
