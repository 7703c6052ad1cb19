/*
 * Turns the program's arguments into one CommandLine value and supplies the usage texts. The list
 * must start after the program name, since its first element is taken as the command. A request
 * for help on a command is settled first, then list and eject go to their own parsers, and
 * whatever is left is read as a single option of the program itself. A mistake comes back as a
 * usageError value with its topic and problem, so nothing is printed or thrown here.
 */
#include "app/CommandLine.h"

#include "support/PathCodec.h"

#include <algorithm>

namespace tovrin {

namespace {

bool isHelp(const QString& argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// Starts from a fresh CommandLine, so options read before the mistake do not reach the caller. An
// empty topic stands for the program as a whole.
CommandLine wrong(const QString& topic, const QString& problem) {
    CommandLine line;
    line.action = CommandLine::Action::usageError;
    line.helpTopic = topic;
    line.problem = problem;
    return line;
}

QString quoted(const QString& argument) {
    return QLatin1Char('"') + terminalText(argument) + QLatin1Char('"');
}

// Takes no positional arguments, and "--" has no special meaning here: it is refused as an unknown
// option.
CommandLine parseList(const QStringList& options) {
    CommandLine line;
    line.action = CommandLine::Action::list;
    for (const QString& option : options) {
        if (option == QLatin1String("--json"))
            line.json = true;
        else if (option.startsWith(QLatin1Char('-')))
            return wrong(QStringLiteral("list"), CommandLine::tr("unknown option %1").arg(quoted(option)));
        else
            return wrong(QStringLiteral("list"),
                         CommandLine::tr("unexpected argument %1").arg(quoted(option)));
    }
    return line;
}

CommandLine parseEject(const QStringList& arguments) {
    CommandLine line;
    line.action = CommandLine::Action::eject;
    // A reference into the line that is returned, so setting a flag here is enough.
    CommandLine::EjectOptions& options = line.ejectOptions;
    QStringList paths;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // optionsEnded is tested first, so in "eject -- --force" the last word is a path and not
        // the option. A lone "-" before "--" is refused as an unknown option.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')))
            paths.append(argument);
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--quit-holders"))
            options.quitHolders = true;
        else if (argument == QLatin1String("--force-quit"))
            options.quitHolders = options.forceQuit = true;
        else if (argument == QLatin1String("--force"))
            options.force = true;
        else
            return wrong(QStringLiteral("eject"), CommandLine::tr("unknown option %1").arg(quoted(argument)));
    }
    // An empty path, as from an unset shell variable, is refused here: EjectVolumeCommand::run
    // resolves the path against the current directory and would take it for that directory.
    if (paths.isEmpty() || paths.first().isEmpty())
        return wrong(QStringLiteral("eject"), CommandLine::tr("no mount path given"));
    if (paths.size() > 1)
        return wrong(
            QStringLiteral("eject"),
            CommandLine::tr("unexpected argument %1 (one mount path at a time)").arg(quoted(paths[1])));
    // Tested after the loop so that the order of the options does not matter. --force-quit sets
    // quitHolders too, so this one test covers both.
    if (options.quitHolders && options.force)
        return wrong(QStringLiteral("eject"),
                     CommandLine::tr("--force does not go with --quit-holders or --force-quit"));
    line.ejectPath = paths.first();
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    // value(0) gives an empty string for an empty list, so no size check is needed before the
    // comparisons.
    const QString first = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    // Help on a command, wherever it stands among the command's options; after eject's "--" it is a
    // path.
    if (first == QLatin1String("list") || first == QLatin1String("eject")) {
        const auto options = first == QLatin1String("eject")
                                 ? std::find(rest.cbegin(), rest.cend(), QLatin1String("--"))
                                 : rest.cend();
        // Help wins over mistakes beside it: "eject --bogus --help" shows the help, because the
        // command's parser has not run yet.
        if (std::any_of(rest.cbegin(), options, isHelp)) {
            CommandLine line;
            line.action = Action::help;
            line.helpTopic = first;
            return line;
        }
    }
    if (first == QLatin1String("list"))
        return parseList(rest);
    if (first == QLatin1String("eject"))
        return parseEject(rest);
    CommandLine line;
    if (arguments.isEmpty())
        return line;
    // The program's own options stand alone: "--window --help" is refused over "--help". A first
    // word without a dash passes by and ends as an unknown command.
    if (arguments.size() > 1 && !rest.isEmpty() && first.startsWith(QLatin1Char('-')))
        return wrong(QString(), CommandLine::tr("unexpected argument %1").arg(quoted(rest.first())));
    if (isHelp(first)) {
        line.action = Action::help;
    } else if (first == QLatin1String("--version") || first == QLatin1String("-V")) {
        line.action = Action::version;
    } else if (first == QLatin1String("--force-onboarding")) {
        // The action stays tray, as for --window: both only add to a normal start.
        line.forceOnboarding = true;
    } else if (first == QLatin1String("--window")) {
        line.openWindow = true;
    } else if (first.startsWith(QLatin1Char('-'))) {
        return wrong(QString(), CommandLine::tr("unknown option %1").arg(quoted(first)));
    } else {
        return wrong(QString(), CommandLine::tr("unknown command %1").arg(quoted(first)));
    }
    return line;
}

// Accepts helpTopic as parse leaves it; a topic other than the two commands gets the program's
// usage.
QString CommandLine::usage(const QString& topic) {
    QString list = CommandLine::tr("Usage: tovrin list [--json]\n"
                                   "Prints the mounted external volumes and the processes holding each.\n"
                                   "  --json      the same as one JSON array, for scripts\n");
    QString eject =
        CommandLine::tr("Usage: tovrin eject [--quit-holders | --force-quit | --force] [--] <mount path>\n"
                        "Ejects one volume; refused while anything holds it, unless:\n"
                        "  --quit-holders  quit the programs holding it, then eject\n"
                        "  --force-quit    the same, force-quitting what does not quit\n"
                        "  --force         end every holder and eject whatever holds it\n"
                        "  --              ends the options: a path that starts with \"-\" follows\n"
                        "Volumes mounted inside it are ejected first, each the same way.\n");
    if (topic == QLatin1String("list"))
        return list;
    if (topic == QLatin1String("eject"))
        return eject;
    return CommandLine::tr(
        "Usage: tovrin [--window | --force-onboarding] | list [--json] | eject [options] <mount path>\n"
        "       tovrin --version | --help | <command> --help\n"
        "  (no command)        run in the system tray (in a desktop session; else as \"list\")\n"
        "  --window            also open the drives window (of the running one, if any)\n"
        "  --force-onboarding  also open the first-run window (of the running one, if any)\n"
        "  list                print the mounted external volumes and their holders\n"
        "  eject               eject one volume\n"
        "Exit status: 0 done, 1 it could not be done, 2 bad usage.\n");
}

} // namespace tovrin
