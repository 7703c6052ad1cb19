/*
 * Turns the state recorded in a BlockingProcess into words for the user: a label, a clause on why
 * a quit left it alone, and a phrase for a holder that started tovrin. The functions read the
 * record and change nothing. The meaning of `leftWith` depends on `leftAlone`, so the code that
 * sets the two must keep to the order and content that the matching case here reads.
 */
#include "processes/BlockingProcess.h"

#include <QCoreApplication>
#include <QStringList>

namespace tovrin {

QString BlockingProcess::displayName() const {
    if (unit.isEmpty())
        return name;
    // The two-argument arg() fills both places in one pass, so a name that itself contains "%2" is
    // shown as it is.
    return name.isEmpty() ? unit : QStringLiteral("%1 (%2)").arg(name, unit);
}

QString leftAloneText(const BlockingProcess& process) {
    const QStringList& with = process.leftWith;
    const QString separator = QCoreApplication::translate("LeftAlone", ", ", "between names in a list");
    switch (process.leftAlone) {
    case LeftAlone::no:
        return {};
    case LeftAlone::windowsOutOfReach:
        return QCoreApplication::translate(
            "LeftAlone",
            "it shows windows this desktop gives no way to ask to close: save your work in it and "
            "close it");
    // The first entry, when there is one, is the terminal's name; without it the wording stays
    // general instead of showing an empty name.
    case LeftAlone::inTerminal:
        return with.isEmpty()
                   ? QCoreApplication::translate(
                         "LeftAlone", "it runs in a terminal: save your work in it and quit it there")
                   : QCoreApplication::translate("LeftAlone",
                                                 "it runs in %1: save your work in it and quit it there")
                         .arg(with.first());
    case LeftAlone::asking:
        return QCoreApplication::translate("LeftAlone",
                                           "it is asking you a question in its window: answer it first");
    case LeftAlone::desktopSession:
        return QCoreApplication::translate(
            "LeftAlone", "it belongs to the desktop session, whose programs would end with it: log out to "
                         "release the drive");
    case LeftAlone::startsWindowedPrograms:
        return QCoreApplication::translate(
                   "LeftAlone",
                   "programs it started show windows (%1) and could end with it: quit them first")
            .arg(with.join(separator));
    case LeftAlone::runsTerminalPrograms:
        return QCoreApplication::translate(
                   "LeftAlone", "it is the terminal of programs that would end with it (%1): quit them "
                                "there first")
            .arg(with.join(separator));
    case LeftAlone::namespaceInit: {
        // The count travels as text in the first entry. "3" gives 3, which fills %n and picks the
        // plural form; a missing or non-numeric entry gives 0.
        const int others = with.isEmpty() ? 0 : with.first().toInt();
        return QCoreApplication::translate(
            "LeftAlone",
            "it is the first process of a container, whose %n other processes would end with it: "
            "stop the container",
            nullptr, others);
    }
    // The number of entries picks the wording: none is the general text, one is the mount alone,
    // more are the mount followed by its users. {"/mnt/a", "x", "y"} reads "at /mnt/a, in use by
    // x, y".
    case LeftAlone::servesFiles:
        if (with.isEmpty())
            return QCoreApplication::translate(
                "LeftAlone",
                "it serves files from the drive to other programs or machines: stop sharing them first");
        if (with.size() == 1)
            return QCoreApplication::translate("LeftAlone",
                                               "it serves files from the drive at %1: unmount that first")
                .arg(with.first());
        return QCoreApplication::translate(
                   "LeftAlone", "it serves files from the drive at %1, in use by %2: quit those, then "
                                "unmount it")
            .arg(with.first(), with.mid(1).join(separator));
    case LeftAlone::wouldNotFree:
        return QCoreApplication::translate("LeftAlone", "not quit: the drive would stay held by the others");
    }
    // The switch has no default, so a reason added to the enum without a case here ends up with
    // empty text, which callers read as not left alone.
    return {};
}

QString startedTovrinText(const BlockingProcess& process) {
    static const QStringList shells{QStringLiteral("bash"), QStringLiteral("sh"),   QStringLiteral("dash"),
                                    QStringLiteral("zsh"),  QStringLiteral("fish"), QStringLiteral("ksh"),
                                    QStringLiteral("tcsh"), QStringLiteral("csh")};
    // An exact, case-sensitive match on the bare command name; any other spelling gets the general
    // wording below.
    if (shells.contains(process.name))
        return QCoreApplication::translate("BlockingProcess", "the shell that started tovrin (%1, pid %2)")
            .arg(process.name, QString::number(process.pid));
    return QCoreApplication::translate("BlockingProcess", "the program that started tovrin (%1, pid %2)")
        .arg(process.name, QString::number(process.pid));
}

} // namespace tovrin
