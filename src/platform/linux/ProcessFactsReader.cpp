/*
 * Gathers what tells a person which program a process is: its name, the systemd service it runs in
 * and the names of its ancestors. readProcessFacts() puts these together from small /proc files
 * read through readProcFile(). The parsing of names and cgroup text is kept in functions that take
 * the text itself, so they work without a live process. What cannot be read comes back empty or
 * absent, so a process that ends midway yields partial facts and no error.
 */
#include "platform/linux/ProcessFactsReader.h"

#include "platform/linux/ProcStat.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tovrin {

// At most `limit` bytes are returned, so a longer file is cut short without notice.
QByteArray readProcFile(pid_t pid, const char* name, qint64 limit) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(limit);
}

std::optional<uid_t> readProcessOwner(pid_t pid) {
    struct stat info {};
    const QByteArray path = "/proc/" + QByteArray::number(pid);
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

QString readProcessName(pid_t pid) {
    // The kernel keeps at most 15 characters of a user process's name, plus the newline, so 64
    // bytes are ample.
    QByteArray comm = readProcFile(pid, "comm", 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    const QString commandName = QString::fromUtf8(comm);
    // The command line is read only for interpreters, whose script names the program.
    return isScriptInterpreter(commandName) ? processNameFrom(commandName, readProcFile(pid, "cmdline"))
                                            : commandName;
}

bool isScriptInterpreter(const QString& commandName) {
    // Anchored at both ends: "python3.11" matches, "python3-config" does not.
    static const QRegularExpression pattern(
        QStringLiteral("^(python[0-9.]*|perl[0-9.]*|ruby[0-9.]*|sh|bash|dash|node|nodejs)$"));
    return pattern.match(commandName).hasMatch();
}

namespace {

// The first segment that decides wins, from the root down: "/system.slice/cron.service" gives
// "cron.service". Under "user.slice" the search stops at once, so a service of a user's own
// session is not reported.
QString serviceUnitOfPath(const QByteArray& path) {
    for (const QByteArray& segment : path.split('/')) {
        if (segment == "user.slice" || segment == "init.scope")
            return {};
        const QString text = QString::fromUtf8(segment);
        if (text.endsWith(QLatin1String(".service")))
            return isServiceUnitName(text) ? text : QString();
    }
    return {};
}

} // namespace

QString serviceUnitFromCgroup(const QByteArray& cgroupText) {
    // cgroup2 ("0::/path") where systemd manages it; on a hybrid layout the unified tree may be
    // empty and the named v1 hierarchy holds the unit.
    QByteArray unified;
    // The 14 below is the length of ":name=systemd:". In
    // "1:name=systemd:/system.slice/cron.service" the marker is at 1, so the path starts at 15.
    QByteArray named;
    for (const QByteArray& line : cgroupText.split('\n')) {
        if (line.startsWith("0::"))
            unified = line.mid(3);
        else if (line.contains(":name=systemd:"))
            named = line.mid(line.indexOf(":name=systemd:") + 14);
    }
    const QString unit = serviceUnitOfPath(unified);
    return unit.isEmpty() ? serviceUnitOfPath(named) : unit;
}

QString processNameFrom(const QString& commandName, const QByteArray& commandLine) {
    if (!isScriptInterpreter(commandName))
        return commandName;
    // Arguments end in a zero byte, so the split leaves an empty last element, which the loop
    // skips. Index 0 is the interpreter itself.
    const QList<QByteArray> arguments = commandLine.split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "-c" || argument == "-m" || argument == "-e")
            return commandName; // code on the command line, no script
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
        // "/opt/tool/backup.py" becomes "backup.py" and then "backup". If nothing is left, as for
        // ".py", the interpreter's name stands.
        QString script = QString::fromUtf8(argument).section(QLatin1Char('/'), -1);
        static const QRegularExpression extension(QStringLiteral("\\.(py|pl|rb|sh|js)$"));
        script.remove(extension);
        return script.isEmpty() ? commandName : script;
    }
    return commandName;
}

ProcessFacts readProcessFacts(pid_t pid) {
    ProcessFacts facts;
    facts.name = readProcessName(pid);
    facts.unit = serviceUnitFromCgroup(readProcFile(pid, "cgroup"));
    // A few generations are enough to see the backup tool behind its copier.
    auto info = readProcStat(pid);
    // Stops before pid 1, at a process that cannot be read, or after six names. The nearest parent
    // comes first.
    for (int depth = 0; info && info->parent > 1 && depth < 6; ++depth) {
        facts.ancestorNames.append(readProcessName(info->parent));
        info = readProcStat(info->parent);
    }
    return facts;
}

} // namespace tovrin
