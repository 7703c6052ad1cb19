#include "platform/linux/proc/ProcessFactsReader.h"

#include "platform/linux/proc/ProcStat.h"
#include "support/PathCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

QByteArray readProcFile(pid_t pid, const char* name, qint64 limit) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(limit);
}

std::optional<bool> anyDescriptorTarget(pid_t pid,
                                        const std::function<bool(const QByteArray& target)>& test) {
    const QByteArray directory = "/proc/" + QByteArray::number(pid) + "/fd";
    const QStringList names =
        QDir(QString::fromLatin1(directory)).entryList(QDir::System | QDir::NoDotAndDotDot);
    if (names.isEmpty() && ::access(directory.constData(), R_OK | X_OK) != 0)
        return std::nullopt;
    char target[PATH_MAX];
    for (const QString& name : names) {
        const QByteArray link = directory + '/' + name.toLatin1();
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && test(QByteArray::fromRawData(target, length)))
            return true;
    }
    return false;
}

std::optional<uid_t> readProcessOwner(pid_t pid) {
    struct stat info {};
    const QByteArray path = "/proc/" + QByteArray::number(pid);
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

QString readProcessName(pid_t pid) {
    QByteArray comm = readProcFile(pid, "comm", 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    QString commandName = decodePath(comm);
    // The command line is read only for interpreters, whose script names the program, and for
    // names the kernel may have cut.
    if (isScriptInterpreter(commandName))
        return processNameFrom(commandName, readProcFile(pid, "cmdline"));
    if (comm.size() < kCommandNameLength)
        return commandName;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    const QByteArray executable = length > 0 ? QByteArray(target, length) : QByteArray();
    return processNameFrom(commandName, readProcFile(pid, "cmdline", 4096), executable);
}

bool isScriptInterpreter(const QString& commandName) {
    static const QRegularExpression pattern(
        QStringLiteral("^(python[0-9.]*|perl[0-9.]*|ruby[0-9.]*|sh|bash|dash|node|nodejs)$"));
    return pattern.match(commandName).hasMatch();
}

namespace {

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

namespace {

// The file name of a program file or of argv[0], when the command name is its start: the whole
// name of which the kernel kept 15 bytes.
QString wholeNameOf(const QString& commandName, QByteArray path) {
    // A program file replaced since it started (an upgrade).
    const QByteArray deleted = " (deleted)";
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const QByteArray cut = encodePath(commandName);
    return name.size() > cut.size() && name.startsWith(cut) ? decodePath(name) : QString();
}

} // namespace

QString processNameFrom(const QString& commandName, const QByteArray& commandLine,
                        const QByteArray& executable) {
    if (!isScriptInterpreter(commandName)) {
        if (encodePath(commandName).size() < kCommandNameLength)
            return commandName;
        for (const QByteArray& path : {executable, commandLine.left(commandLine.indexOf('\0'))}) {
            if (QString whole = wholeNameOf(commandName, path); !whole.isEmpty())
                return whole;
        }
        return commandName;
    }
    const QList<QByteArray> arguments = commandLine.split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "-c" || argument == "-m" || argument == "-e")
            return commandName; // code on the command line, no script
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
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
    // Only where it tells a role: one more read per holder otherwise.
    if (facts.name == QLatin1String(kCacheFlushName))
        facts.executable =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    // A few generations are enough to see the backup tool behind its copier.
    auto info = readProcStat(pid);
    for (int depth = 0; info && info->parent > 1 && depth < 6; ++depth) {
        facts.ancestorNames.append(readProcessName(info->parent));
        info = readProcStat(info->parent);
    }
    return facts;
}

} // namespace tovrin
