/*
 * Unmounts the file system at one path and then lets its device go, telling the caller the outcome
 * by exit code and a one-line message. The arguments are checked first, and then the path is
 * looked up in the mount table. With force, the processes holding the volume are ended before the
 * unmount. The unmount goes through UDisks when that knows the mount and directly otherwise, and
 * the table is read again before success is believed. The entry found at the start identifies the
 * mount through all the later steps.
 */
#include "EjectCommand.h"

#include "DirectEjector.h"
#include "UdisksEjector.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/MountTable.h"
#include "processes/ProcessDetector.h"
#include "processes/ProcessTerminator.h"
#include "support/PathCodec.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace tovrin::diskutil {

namespace {

// Exit codes: 1 when the eject itself failed, 2 when the arguments were wrong. Success is 0.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kForceRounds = 3;

// Keeps a message on one line whatever a path contains. Backslashes are doubled first; done last,
// that would also double the ones put in for line breaks.
QString oneLine(const QString& text) {
    QString out = displayPath(text);
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return out;
}

void say(std::FILE* err, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), err);
    std::fflush(err);
}

// The link cannot be read when the process has ended or access to it is denied; the name found by
// detection then has to do.
QString executableOf(const BlockingProcess& process) {
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.pid));
    return exe.isEmpty() ? process.name : exe;
}

// Reads the table anew on each call, so the check after the unmount sees the state at that moment.
std::optional<MountEntry> mountAt(const QString& path) { return MountTable::findTarget(MountTable::read(), path); }

} // namespace

// The executable stands in parentheses, so a closing one inside it is turned into a bracket:
// "/opt/a(b)" is printed as "/opt/a(b]". The first ")" after the PID thus ends the field.
QString EjectCommand::dissentLine(const QString& mountPath, int pid, const QString& executable) {
    return QStringLiteral("Unmount of \"%1\" failed: dissented by PID %2 (%3)")
        .arg(oneLine(mountPath))
        .arg(pid)
        .arg(oneLine(executable).replace(QLatin1Char(')'), QLatin1Char(']')));
}

QCoro::Task<int> EjectCommand::run(QStringList arguments, std::FILE* err) {
    const QString usage = QStringLiteral("usage: tovrin-diskutil eject [force] <absolute mount path>");
    if (arguments.isEmpty()) {
        say(err, QStringLiteral("tovrin-diskutil: missing command; %1").arg(usage));
        co_return kUsage;
    }
    if (arguments.value(0) != QLatin1String("eject")) {
        say(err, QStringLiteral("tovrin-diskutil: unknown command \"%1\"; %2").arg(oneLine(arguments.value(0)), usage));
        co_return kUsage;
    }
    arguments.removeFirst();
    // The word counts as the option just when a path follows. A lone "eject force" takes "force"
    // as the path and is then refused as not absolute.
    const bool force = arguments.value(0) == QLatin1String("force") && arguments.size() == 2;
    if (force)
        arguments.removeFirst();
    if (arguments.size() != 1) {
        say(err, QStringLiteral("tovrin-diskutil: expected one mount path; %1").arg(usage));
        co_return kUsage;
    }
    const QString given = arguments.first();
    if (!given.startsWith(QLatin1Char('/'))) {
        say(err, QStringLiteral("tovrin-diskutil: the path \"%1\" is not absolute").arg(oneLine(given)));
        co_return kUsage;
    }
    // Removes trailing and doubled slashes, so that "/media/a/" finds the table entry "/media/a".
    const QString path = QDir::cleanPath(given);
    const std::optional<MountEntry> mount = mountAt(path);
    if (!mount) {
        say(err, QStringLiteral("Unmount of \"%1\" failed: nothing is mounted there").arg(oneLine(path)));
        co_return kFailed;
    }

    LinuxPlatform::Options options;
    options.watchMounts = false;
    LinuxPlatform platform(options);
    const ProcessDetector detector(platform, ToolPaths::current());
    if (force) {
        // Quit what holds it (politely, then by force), then unmount as usual: never lazily. A
        // holder may have started children on the volume before it went, so look again.
        const ProcessTerminator terminator(platform);
        // Up to three rounds, ending early once nothing is found. If holders remain after the last
        // one, the unmount is still tried and reports busy.
        for (int round = 0; round < kForceRounds; ++round) {
            const QList<BlockingProcess> holders = co_await detector.findBlockingProcesses(path);
            if (holders.isEmpty())
                break;
            co_await terminator.terminate(holders, true);
        }
    }

    std::unique_ptr<Ejector> ejector;
    auto udisks = std::make_unique<UdisksEjector>(QDBusConnection::systemBus());
    // Asked about this very mount, so one that UDisks does not know falls to the direct way.
    if (udisks->knows(*mount))
        ejector = std::move(udisks);
    else
        ejector = std::make_unique<DirectEjector>();

    using Kind = UnmountOutcome::Kind;
    const UnmountOutcome outcome = ejector->unmount(*mount);
    switch (outcome.kind) {
    case Kind::unmounted:
        break;
    case Kind::busy: {
        // Looked up after the refusal, so that the message names who holds it now. The first
        // holder found stands for all of them.
        const QList<BlockingProcess> holders = co_await detector.findBlockingProcesses(path);
        // The refusal can come from something that detection does not find, so the ejector's own
        // message is given instead.
        if (holders.isEmpty()) {
            say(err, QStringLiteral("Unmount of \"%1\" failed: the volume is in use (%2)")
                         .arg(oneLine(path), oneLine(outcome.message)));
        } else {
            say(err, dissentLine(path, holders.first().pid, executableOf(holders.first())));
        }
        co_return kFailed;
    }
    // It was mounted when looked up above, so it went away in the meantime; that still counts as a
    // failure.
    case Kind::notMounted:
        say(err, QStringLiteral("Unmount of \"%1\" failed: nothing is mounted there").arg(oneLine(path)));
        co_return kFailed;
    case Kind::notPermitted:
        say(err, QStringLiteral("Unmount of \"%1\" failed: not permitted (%2)").arg(oneLine(path), oneLine(outcome.message)));
        co_return kFailed;
    case Kind::failed:
        say(err, QStringLiteral("Unmount of \"%1\" failed: %2").arg(oneLine(path), oneLine(outcome.message)));
        co_return kFailed;
    }

    // Success means the file system is gone from the table, not that a call returned.
    const auto after = mountAt(path);
    // The id is compared and not just the path: if the unmounted file system had covered another
    // one, that one now shows at the same path with a different id, and the unmount did succeed.
    if (after && after->id == mount->id) {
        say(err, QStringLiteral("Unmount of \"%1\" failed: the volume is still mounted").arg(oneLine(path)));
        co_return kFailed;
    }
    // Tried after the unmount is confirmed. A problem here prints a message but leaves the exit
    // code at 0.
    if (const QString problem = ejector->release(*mount); !problem.isEmpty()) {
        // The data is safe; only the device could not be let go.
        say(err, QStringLiteral("tovrin-diskutil: \"%1\" is unmounted, but its device could not be released: %2")
                     .arg(oneLine(path), oneLine(problem)));
    }
    co_return 0;
}

} // namespace tovrin::diskutil
