#pragma once

#include "platform/ProcessRoles.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace tovrin {

// The system unit a process runs in, from its /proc/<pid>/cgroup: "minidlna.service" for
// "0::/system.slice/minidlna.service". Empty for a user's session or user services, for the
// init process, and for anything that is not a well-formed unit name.
QString serviceUnitFromCgroup(const QByteArray& cgroupText);
// Whether a command name is that of a script interpreter (python3, perl, sh, ...).
bool isScriptInterpreter(const QString& commandName);
// The name a process is known by: the command name; for one the kernel cut, the whole name of its
// program file (`executable`, /proc/<pid>/exe) or of argv[0] that it starts; for an interpreter
// running a script the script's name without its extension. `commandLine` is /proc/<pid>/cmdline
// (NUL-separated).
QString processNameFrom(const QString& commandName, const QByteArray& commandLine,
                        const QByteArray& executable = {});
// /proc/<pid>/<name>, at most `limit` bytes; empty when it cannot be read.
QByteArray readProcFile(pid_t pid, const char* name, qint64 limit = qint64{256} * 1024);
// The name a process is known by (processNameFrom), its command line and program file read only
// for interpreters and for names that may have been cut.
QString readProcessName(pid_t pid);
// Whether any of the process's open descriptors points at what `test` accepts (the link's text:
// "/dev/fuse", "socket:[1234]"); absent when its descriptors cannot be read (another user's).
std::optional<bool> anyDescriptorTarget(pid_t pid, const std::function<bool(const QByteArray& target)>& test);
// The user a process runs as (the owner of /proc/<pid>); absent when it cannot be seen.
std::optional<uid_t> readProcessOwner(pid_t pid);
// What /proc shows of a process for its role; empty fields for what cannot be read.
ProcessFacts readProcessFacts(pid_t pid);

} // namespace tovrin
