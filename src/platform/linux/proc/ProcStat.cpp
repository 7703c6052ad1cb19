/*
 * Turns a process's stat line into its parent, terminal, start time and whether it has ended or is
 * a kernel thread. readProcStat fetches the line by pid and hands it to parseProcStat, which works
 * on text alone, so a caller already holding the line can use that directly.
 */
#include "platform/linux/proc/ProcStat.h"

#include "support/UniqueFd.h"

#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tovrin {

namespace {
constexpr quint64 kKernelThreadFlag = 0x00200000; // PF_KTHREAD
}

std::optional<ProcessInfo> parseProcStat(const QByteArray& line) {
    // The name sits in parentheses and may itself hold spaces and parentheses: the last ")" ends it.
    const auto open = line.indexOf('(');
    const auto close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // Skips the ") " after the name, so "7 (a b) S 1 ..." gives "S" at index 0 and the parent "1"
    // at index 1.
    const QList<QByteArray> fields = line.mid(close + 2).trimmed().split(' ');
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags, ... starttime is the 20th.
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    bool parentOk = false, flagsOk = false, startOk = false;
    ProcessInfo info;
    info.parent = pid_t(fields[1].toInt(&parentOk));
    // Unlike the checked numbers, a terminal that does not parse becomes 0, which readers take as
    // no terminal, and the line is still accepted.
    info.terminal = fields[4].toInt();
    const quint64 flags = fields[6].toULongLong(&flagsOk);
    info.startTime = fields[19].toULongLong(&startOk);
    if (!parentOk || !flagsOk || !startOk)
        return std::nullopt;
    const char state = fields[0].at(0);
    info.ended = state == 'Z' || state == 'X';
    info.kernelThread = (flags & kKernelThreadFlag) != 0;
    return info;
}

std::optional<ProcessInfo> readProcStat(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    return parseProcStat(QByteArray(buffer, int(n)));
}

} // namespace tovrin
