/*
 * Reads the Linux /proc tree to answer questions about processes: which children this process has,
 * which of them are zombies, how many descriptors are open, and whether a given process holds a
 * path or runs under a name. The child queries filter a scan of all processes by parent pid, so
 * each call gives a fresh snapshot. The two waits repeat a /proc check under QTest::qWaitFor until
 * it holds or the time runs out.
 */
#include "ProcessChecks.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

namespace tovrin::test {

namespace {

// (pid, ppid, state) of every process, from /proc/PID/stat.
struct ProcStat {
    pid_t pid;
    pid_t ppid;
    char state;
};

QList<ProcStat> allProcesses() {
    QList<ProcStat> result;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto& entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in parentheses may hold spaces; the fields after the last ')' do not.
        const auto close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // For "7 (a b) S 1 7" the text after ") " splits into "S", "1", "7": state first, parent
        // pid second.
        const auto fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        result.append({pid, pid_t(fields[1].toInt()), fields[0].isEmpty() ? '?' : fields[0][0]});
    }
    return result;
}

} // namespace

int openDescriptorCount() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

QList<pid_t> zombieChildren() {
    QList<pid_t> zombies;
    for (const auto& p : allProcesses()) {
        if (p.ppid == ::getpid() && p.state == 'Z')
            zombies.append(p.pid);
    }
    return zombies;
}

QList<pid_t> childProcesses() {
    QList<pid_t> children;
    for (const auto& p : allProcesses()) {
        if (p.ppid == ::getpid())
            children.append(p.pid);
    }
    return children;
}

namespace {

// The added slash keeps "/media/ab" from counting as below "/media/a", while "/media/a/x" does
// count.
bool isAtOrBelow(const QString& target, const QString& path) {
    return target == path || target.startsWith(path + QLatin1Char('/'));
}

bool holds(pid_t pid, const QString& path) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    // A link that cannot be read gives an empty target, which matches no non-empty path, so a
    // process that has ended counts as not holding it.
    if (isAtOrBelow(QFile::symLinkTarget(proc + QStringLiteral("cwd")), path))
        return true;
    const auto fds = QDir(proc + QStringLiteral("fd")).entryList(QDir::Files | QDir::System);
    for (const auto& fd : fds) {
        if (isAtOrBelow(QFile::symLinkTarget(proc + QStringLiteral("fd/") + fd), path))
            return true;
    }
    return false;
}

} // namespace

bool waitUntilHolding(pid_t pid, const QString& path, int timeoutMs) {
    return QTest::qWaitFor([&] { return holds(pid, path); }, timeoutMs);
}

bool waitUntilNamed(pid_t pid, const QString& name, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            return comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name;
        },
        timeoutMs);
}

} // namespace tovrin::test
