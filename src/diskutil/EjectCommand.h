#pragma once

#include "platform/CacheProgress.h"
#include "platform/EjectRefusal.h"
#include "processes/BlockingProcess.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tovrin {
class DesktopModuleLoader;
}

namespace tovrin::diskutil {

// `eject [force] <path>`: unmounts the file system mounted at <path> and lets go of its device.
// Exit 0 only when the file system is really unmounted; 1 when it could not be; 2 on bad usage.
// A refusal is one line on standard error, for people (because something holds the volume, it names
// the first holder: Unmount of "<path>" failed: dissented by PID <pid> (<executable>)), and its kind
// with the facts that line is made of as one line of JSON on standard output, for programs (which
// word it in their user's language). While cached data is being written it prints
// "Writing cached data..." once and then, about once a second, the figures as a line of JSON
// (`CacheProgress::toJsonLine`).
class EjectCommand {
public:
    struct Outcome {
        int exitCode = 1;
        std::optional<EjectRefusal> refusal; // set whenever exitCode is 1
        QList<BlockingProcess> ended;        // holders a forced eject ended on the way
    };

    // The holders a forced eject ended, as the line of JSON the tool writes after an eject that
    // worked: {"ended":[{"pid":N,"name":"x"}]}.
    static QByteArray endedJsonLine(const QList<BlockingProcess>& ended);

    // Error lines go to `error`; how far the writing of cached data has got, about once a second
    // while it takes long, to `progress`. Blocks while the drive takes its cached data and while it
    // is unmounted: not for a main thread. `desktop` reaches udisks2 and the session's windows;
    // without it the tool unmounts by itself.
    using Lines = std::function<void(const QString& line)>;
    using Progress = std::function<void(const CacheProgress& progress)>;
    using Desktop = std::shared_ptr<DesktopModuleLoader>;
    static QCoro::Task<Outcome> run(QStringList arguments, Desktop desktop, Lines error, Progress progress);
    // The same, given its parts. `deviceReads`, when valid, is what of the calling program still
    // reads the device (a look at its name): the device is let go only once it ended, or after
    // `deviceReadsLimit`, which is longer than any such read may take.
    static constexpr std::chrono::seconds deviceReadsLimit{10};
    static QCoro::Task<Outcome> eject(QString path, bool force, Desktop desktop, Lines error,
                                      Progress progress, std::shared_future<void> deviceReads = {});

    // The first line of the message that names the busy holder, kept on one line whatever the path holds.
    static QString busyHolderLine(const QString& mountPath, int pid, const QString& executable);
};

} // namespace tovrin::diskutil
