#pragma once

#include <QString>
#include <QStringList>

namespace tovrin {

// What `tovrin` was asked to do, read from its arguments before anything starts.
struct CommandLine {
    enum class Action { tray, list, eject, help, version, usageError };

    Action action = Action::tray;
    bool forceOnboarding = false;
    bool openWindow = false;    // --window: the drives window, of the running one if any
    bool json = false;          // list --json
    QStringList ejectArguments; // eject's options and path, as given
    QString problem;            // usageError: which argument was wrong, for a person
    QString helpTopic;          // help, usageError: "list", "eject", or empty for the program

    static CommandLine parse(const QStringList& arguments);
    // The usage of the program, or of one command.
    static QString usage(const QString& topic);
};

} // namespace tovrin
