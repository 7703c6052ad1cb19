/*
 * Sorts the holders of a volume into those to quit and those to leave. make() passes over them
 * once, asks reasonToLeave() about each with the surroundings at the same index, and files it
 * under toQuit or left. A reason that forceMayEnd() rejects then moves the whole of toQuit over to
 * left.
 */
#include "processes/QuitPlan.h"

namespace tovrin {

// The first matching test wins: a holder that serves files and also runs in a terminal gets
// servesFiles. Only the last two tests look at force, so the earlier reasons hold in a forced quit
// too.
LeftAlone QuitPlan::reasonToLeave(const BlockingProcess& holder, const ProcessSurroundings& around,
                                  bool force, QStringList* with) {
    QStringList named;
    LeftAlone reason = LeftAlone::no;
    if (holder.role == ProcessRole::desktopSession || around.displayServer) {
        reason = LeftAlone::desktopSession;
    } else if (around.namespaceMembers > 0) {
        reason = LeftAlone::namespaceInit;
        // A count stands in for names here: 3 members give the single entry "3".
        named = QStringList{QString::number(around.namespaceMembers)};
    } else if (around.servesFiles) {
        reason = LeftAlone::servesFiles;
        if (!around.servedMount.isEmpty())
            named = QStringList{around.servedMount} + around.servedMountUsers;
    } else if (!around.terminalPrograms.isEmpty()) {
        reason = LeftAlone::runsTerminalPrograms;
        named = around.terminalPrograms;
    } else if (!around.windowedDescendants.isEmpty()) {
        reason = LeftAlone::startsWindowedPrograms;
        named = around.windowedDescendants;
    } else if (around.windowsOutOfReach && !force) {
        reason = LeftAlone::windowsOutOfReach;
    } else if (around.inTerminal && !force) {
        reason = LeftAlone::inTerminal;
        if (!around.terminal.isEmpty())
            named = QStringList{around.terminal};
    }
    if (with)
        *with = named;
    return reason;
}

QuitPlan QuitPlan::make(const QList<BlockingProcess>& holders, const QList<ProcessSurroundings>& around,
                        bool force) {
    QuitPlan plan;
    bool leftForGood = false;
    for (qsizetype i = 0; i < holders.size(); ++i) {
        BlockingProcess holder = holders.at(i);
        holder.leftWith.clear();
        // value(i) yields default surroundings when the list is shorter, where at(i) would be out
        // of range.
        holder.leftAlone = reasonToLeave(holder, around.value(i), force, &holder.leftWith);
        if (holder.leftAlone == LeftAlone::no) {
            plan.toQuit.append(std::move(holder));
            continue;
        }
        leftForGood = leftForGood || !forceMayEnd(holder.leftAlone);
        plan.left.append(std::move(holder));
    }
    // This waits until the loop has seen all holders, since a later one can stop the earlier ones:
    // with A free to quit and B left for good, left becomes B, A and toQuit ends empty.
    if (leftForGood) {
        for (BlockingProcess& holder : plan.toQuit) {
            holder.leftAlone = LeftAlone::wouldNotFree;
            plan.left.append(std::move(holder));
        }
        plan.toQuit.clear();
    }
    return plan;
}

} // namespace tovrin
