#include "ProcessChecks.h"

#include <QDir>
#include <QFile>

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
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in parentheses may hold spaces; the fields after the last ')' do not.
        const auto close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const auto fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        result.append({pid, pid_t(fields[1].toInt()), fields[0].isEmpty() ? '?' : fields[0][0]});
    }
    return result;
}

} // namespace

int openDescriptorCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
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

} // namespace tovrin::test
