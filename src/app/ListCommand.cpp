/*
 * Turns the monitor's list of external volumes into text for a terminal or JSON for a script, and
 * writes it to the given stream. run first warns on the error stream when the chosen holder lookup
 * needs lsof and it cannot run, then waits for the monitor to load, takes its list and passes it
 * to one of the two formatters. The formatters keep no state between calls. In the text, labels
 * are translated and names and paths go through terminalText; in the JSON, keys and role names are
 * fixed and strings are escaped by jsonString.
 */
#include "app/ListCommand.h"

#include "processes/ToolPaths.h"
#include "support/PathCodec.h"
#include "volumes/VolumeMonitor.h"

#include <QFileInfo>

namespace tovrin {

namespace {

// JSON strings escaped by hand: bytes of a path that are not UTF-8 are written as \udcXX, the
// surrogate escapes that scripts (Python's "surrogateescape") can turn back into the bytes.
QByteArray jsonString(const QString& text) {
    // The quotes are part of the result, so callers add none of their own and an empty text gives
    // "".
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A proper pair is one character beyond U+FFFF and goes out as its four UTF-8 bytes. It
        // must be tested first, as the surrogate test further down would escape each half on its
        // own. The bound on i + 1 keeps a high surrogate at the end of the text from reading past
        // it.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(text.mid(i, 2).toUtf8());
            ++i;
        } else if (c == '"' || c == '\\') {
            out.append('\\').append(char(c));
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || isBidiControl(c) || QChar::isSurrogate(c)) {
            out.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')).toLatin1());
        } else {
            out.append(QString(QChar(c)).toUtf8());
        }
    }
    out.append('"');
    return out;
}

} // namespace

namespace {

// How a holder's role reads in the list: what it is to the system.
// A mount inside a volume that is itself one of these is ejected, not unmounted.
QStringList pathsOf(const QList<Volume>& volumes) {
    // The callers pass the whole list, not one volume, so that a mount found inside one can be
    // matched against all the others.
    QStringList paths;
    for (const Volume& volume : volumes)
        paths.append(volume.path);
    return paths;
}

// The role as the JSON gives it. It is not translated, so a script can compare it whatever the
// user's language. roleText below has the same cases, and a new role needs a word in both.
QString roleName(ProcessRole role) {
    // Without a default branch, a compiler with switch warnings on points out a role that was
    // added to the enum but not here.
    switch (role) {
    case ProcessRole::ordinary:
        return QStringLiteral("program");
    case ProcessRole::backup:
        return QStringLiteral("backup");
    case ProcessRole::indexer:
        return QStringLiteral("indexer");
    case ProcessRole::serviceUnit:
        return QStringLiteral("service");
    case ProcessRole::desktopSession:
        return QStringLiteral("session");
    case ProcessRole::cacheFlush:
        return QStringLiteral("flush");
    }
    // Reached for a value outside the named roles; formatJson then writes the role as an empty
    // string.
    return {};
}

// The same, in words for the text list.
QString roleText(ProcessRole role) {
    switch (role) {
    case ProcessRole::ordinary:
        return ListCommand::tr("program");
    case ProcessRole::backup:
        return ListCommand::tr("backup");
    case ProcessRole::indexer:
        return ListCommand::tr("indexer");
    case ProcessRole::serviceUnit:
        return ListCommand::tr("service");
    case ProcessRole::desktopSession:
        return ListCommand::tr("session");
    case ProcessRole::cacheFlush:
        // The second argument is a note for translators, which also tells this entry apart from
        // the same word used elsewhere; it is not printed.
        return ListCommand::tr("flush", "the child that writes a volume's cached data out");
    }
    return {};
}

} // namespace

// Each volume starts with its name at the margin, followed by details indented by four spaces and
// holders by six.
QByteArray ListCommand::formatText(const QList<Volume>& volumes) {
    if (volumes.isEmpty())
        return (tr("No external volumes are mounted.") + QLatin1Char('\n')).toUtf8();
    QString out;
    for (const auto& volume : volumes) {
        out += terminalText(volume.name);
        const QString indent = QStringLiteral("    ");
        out += QLatin1Char('\n') + indent + tr("path: %1").arg(terminalText(volume.path));
        out += QLatin1Char('\n') + indent +
               tr("uuid: %1").arg(volume.volumeUuid ? terminalText(*volume.volumeUuid) : tr("(none)"));
        out += QLatin1Char('\n');
        // responding is an optional, and an unset one is not equal to false, so the warning needs
        // a definite "no".
        if (volume.responding == false)
            out += indent + tr("not responding: the drive did not answer a read in time") + QLatin1Char('\n');
        if (!volume.lostWrites.isEmpty())
            out += indent + tr("write error: %1: data may be lost").arg(terminalText(volume.lostWrites)) +
                   QLatin1Char('\n');
        // Why the list of holders may fall short: no check was made, or one was made with gaps
        // that holdersNote describes. It serves both the case without holders and the line after a
        // partial list.
        const QString unknown = !volume.holdersChecked    ? tr("not checked")
                                : !volume.holdersComplete ? terminalText(volume.holdersNote)
                                                          : QString();
        // A backup whose processes are not known still counts as use, so all three sources must be
        // empty before the volume can be called unused.
        if (volume.blockingProcesses.isEmpty() && volume.kernelHolds.isEmpty() &&
            volume.unseenBackupProgram.isEmpty()) {
            // An empty list proves nothing while unknown has text: a volume that was not checked
            // reads "holders unknown: not checked", not "not in use".
            out += indent + (unknown.isEmpty() ? tr("not in use") : tr("holders unknown: %1").arg(unknown)) +
                   QLatin1Char('\n');
            continue;
        }
        out += indent + tr("in use by:") + QLatin1Char('\n');
        for (const KernelHold& hold : volume.kernelHolds) {
            // An empty answer means there is no command to offer, and the hold is then printed
            // without one.
            const QString release = hold.releaseCommand(KernelHold::currentReleaser(), pathsOf(volumes));
            // Both values are filled in by one call, so a %2 that happens to be in the description
            // stays plain text.
            out += QStringLiteral("      ") +
                   (release.isEmpty() ? tr("the kernel: %1").arg(terminalText(hold.description()))
                                      : tr("the kernel: %1  (release it: %2)")
                                            .arg(terminalText(hold.description()), terminalText(release))) +
                   QLatin1Char('\n');
        }
        if (!volume.unseenBackupProgram.isEmpty())
            out += QStringLiteral("      ") +
                   tr("a backup by %1 (its processes are not known)")
                       .arg(terminalText(volume.unseenBackupProgram)) +
                   QLatin1Char('\n');
        for (const auto& process : volume.blockingProcesses) {
            // An application "Editor" whose process is "editd" prints as "Editor (editd)"; when
            // both names are equal, the name is printed once.
            QString name = process.name.isEmpty() ? tr("(unknown)") : process.name;
            // What users call it first, the name a terminal knows it by after it.
            if (!process.application.isEmpty() && process.application != process.name)
                name = QStringLiteral("%1 (%2)").arg(process.application, name);
            // Each note brings its own two leading spaces, so one that is left out leaves no gap.
            QString notes;
            if (process.startedTovrin)
                notes += QStringLiteral("  ") + tr("(started tovrin)");
            if (process.role != ProcessRole::ordinary)
                notes += QStringLiteral("  (%1)").arg(roleText(process.role));
            if (!process.unit.isEmpty())
                notes += QStringLiteral("  [%1]").arg(terminalText(process.unit));
            if (!process.otherUser.isEmpty())
                notes += QStringLiteral("  ") + tr("(user %1)").arg(terminalText(process.otherUser));
            // The pid is right-aligned in seven columns, so 4242 gets three spaces before it. The
            // three texts go in by one call: filled in one after another, a %3 inside a program's
            // name would be taken for the place of the path.
            out += QStringLiteral("      %1  %2  %3%4\n")
                       .arg(process.pid, 7)
                       .arg(terminalText(name), terminalText(process.filePath), notes);
        }
        // %n takes the count and picks the plural form of the user's language; tr wants an int for
        // it, hence the cast.
        if (volume.omittedHolders > 0)
            out += QStringLiteral("      ") + tr("… and %n more", nullptr, int(volume.omittedHolders)) +
                   QLatin1Char('\n');
        if (!unknown.isEmpty())
            out += indent + tr("others may be hidden: %1").arg(unknown) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

// Many texts that are empty have their key left out, so a script must expect keys such as
// "application" or "device" to be missing. Yes-or-no facts such as "backingUp" and
// "holdersComplete" are written for each volume.
QByteArray ListCommand::formatJson(const QList<Volume>& volumes) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const auto& volume = volumes[i];
        // The comma goes before each object but the first, because JSON allows none after the
        // last.
        if (i > 0)
            out.append(',');
        out.append("\n  {\"name\": " + jsonString(volume.name));
        out.append(", \"path\": " + jsonString(volume.path));
        // An unset UUID becomes null without quotes, which a script can tell from an empty string.
        out.append(", \"uuid\": " +
                   (volume.volumeUuid ? jsonString(*volume.volumeUuid) : QByteArray("null")));
        out.append(", \"blockingProcesses\": [");
        for (qsizetype k = 0; k < volume.blockingProcesses.size(); ++k) {
            const auto& process = volume.blockingProcesses[k];
            if (k > 0)
                out.append(", ");
            out.append("{\"pid\": " + QByteArray::number(process.pid));
            out.append(", \"name\": " + jsonString(process.name));
            if (!process.application.isEmpty())
                out.append(", \"application\": " + jsonString(process.application));
            if (!process.icon.isEmpty())
                out.append(", \"icon\": " + jsonString(process.icon));
            out.append(", \"filePath\": " + jsonString(process.filePath));
            out.append(", \"role\": " + jsonString(roleName(process.role)));
            if (!process.unit.isEmpty())
                out.append(", \"unit\": " + jsonString(process.unit));
            if (!process.otherUser.isEmpty())
                out.append(", \"user\": " + jsonString(process.otherUser));
            out.append("}");
        }
        out.append("]");
        out.append(", \"kernelHolds\": [");
        for (qsizetype k = 0; k < volume.kernelHolds.size(); ++k) {
            const KernelHold& hold = volume.kernelHolds[k];
            if (k > 0)
                out.append(", ");
            out.append("{\"kind\": " + jsonString(KernelHold::kindName(hold.kind)));
            if (!hold.device.isEmpty())
                out.append(", \"device\": " + jsonString(hold.device));
            if (!hold.filePath.isEmpty())
                out.append(", \"filePath\": " + jsonString(hold.filePath));
            if (!hold.mountedAt.isEmpty())
                out.append(", \"mountedAt\": " + jsonString(hold.mountedAt));
            if (!hold.fileSystem.isEmpty())
                out.append(", \"fileSystem\": " + jsonString(hold.fileSystem));
            if (!hold.ownFolder.isEmpty())
                out.append(", \"ownFolder\": " + jsonString(hold.ownFolder));
            // Written even when it is empty: "" is the case in which the text list prints the hold
            // without a command.
            out.append(", \"release\": " +
                       jsonString(hold.releaseCommand(KernelHold::currentReleaser(), pathsOf(volumes))) +
                       "}");
        }
        out.append("]");
        // Three states: null for an unset value, otherwise the answer itself.
        out.append(", \"responding\": ")
            .append(!volume.responding   ? "null"
                    : *volume.responding ? "true"
                                         : "false");
        if (!volume.lostWrites.isEmpty())
            out.append(", \"lostWrites\": " + jsonString(volume.lostWrites));
        out.append(", \"backingUp\": ").append(volume.isBackingUp() ? "true" : "false");
        if (!volume.unseenBackupProgram.isEmpty())
            out.append(", \"backupProcessesUnknown\": " + jsonString(volume.unseenBackupProgram));
        const bool complete = volume.holdersFullyChecked();
        out.append(", \"holdersComplete\": ").append(complete ? "true" : "false");
        if (!complete) {
            // holdersNote describes a check that was made, so without one a fixed, untranslated
            // phrase takes its place.
            const QString note = volume.holdersChecked ? volume.holdersNote : QStringLiteral("not checked");
            out.append(", \"holdersNote\": " + jsonString(note));
        }
        if (volume.omittedHolders > 0)
            out.append(", \"omittedHolders\": " + QByteArray::number(volume.omittedHolders));
        out.append("}");
    }
    // With volumes the closing bracket gets a line of its own; with none the two brackets meet as
    // [].
    out.append(volumes.isEmpty() ? "]\n" : "\n]\n");
    return out;
}

// The references and streams are used across a wait, so the caller must keep them alive until the
// task is done. The result is 0 even after the lsof warning, since the volumes are still listed.
QCoro::Task<int> ListCommand::run(bool json, VolumeMonitor& monitor, const ToolPaths& tools, std::FILE* out,
                                  std::FILE* err) {
    // Through /proc the holders are found without lsof, so its absence is news only when it is the lookup.
    const QFileInfo lsof(tools.lsof);
    // An empty path, a missing file, a directory and a file without execute permission all count
    // as unavailable.
    if (tools.holderLookup == ToolPaths::HolderLookup::lsof &&
        (tools.lsof.isEmpty() || !lsof.isFile() || !lsof.isExecutable())) {
        const QByteArray line =
            (tr("tovrin: lsof is not available at \"%1\"; holders cannot be listed (install lsof or set "
                "TOVRIN_LSOF)")
                 .arg(terminalText(tools.lsof)) +
             QLatin1Char('\n'))
                .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), err);
    }
    co_await monitor.waitUntilLoaded();
    // Read only after the wait, when the start-up load has filled the list. The copy is cheap, as
    // a QList shares its data until one side changes.
    const QList<Volume> volumes = monitor.volumes();
    const QByteArray text = json ? formatJson(volumes) : formatText(volumes);
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    // Pushes the buffered text out before the task ends, so that it does not depend on the stream
    // being closed later.
    std::fflush(out);
    co_return 0;
}

} // namespace tovrin
