#include "app/EjectVolumeCommand.h"

#include "backup/BackupService.h"
#include "ejection/EjectionService.h"
#include "ejection/EjectionServiceDependencies.h"
#include "platform/FileSystems.h"
#include "support/PathCodec.h"
#include "support/Worker.h"
#include "volumes/VolumeScan.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <future>
#include <unistd.h>
#include <utility>

namespace tovrin {

namespace {

// Flushing at once makes a message visible before a long wait, and keeps the order between the two
// streams.
void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString processLine(const BlockingProcess& p) {
    QString note;
    if (!p.otherUser.isEmpty())
        note = QStringLiteral("  ") + EjectVolumeCommand::tr("(user %1)").arg(terminalText(p.otherUser));
    // Left alone rather than ended with its unsaved work, or with others: the user deals with it.
    if (p.leftAlone != LeftAlone::no) {
        note += QStringLiteral("\n           ") + terminalText(leftAloneText(p));
        if (isLeftUnasked(p.leftAlone))
            note += EjectVolumeCommand::tr(", or eject with --force-quit to end it (unsaved work is lost)");
    }
    return QStringLiteral("  %1  %2  %3%4\n")
        .arg(p.pid, 7)
        .arg(terminalText(p.name.isEmpty() ? EjectVolumeCommand::tr("(unknown)") : p.name),
             terminalText(p.filePath), note);
}

// What is mounted inside the volume at `path`: the external volumes among it, deepest first, or
// the first mount that is none, which the user deals with before anything is ejected.
struct Inside {
    QList<Volume> volumes;
    std::optional<KernelHold> other;
};

Inside mountedInside(FileSystems& fileSystems, const QString& path) {
    QStringList paths = fileSystems.mountsInside(path);
    // A mount inside another is longer than that one's path: it goes first.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    Inside inside;
    for (const QString& at : std::as_const(paths)) {
        std::optional<Volume> volume = examineVolume(fileSystems, at).volume;
        if (!volume) {
            inside.other = KernelHold{KernelHold::Kind::mountInside, {}, at, {}, {}, {}};
            return inside;
        }
        inside.volumes.append(std::move(*volume));
    }
    return inside;
}

} // namespace

QString EjectVolumeCommand::describe(const Volume& volume, const EjectionResult& result) {
    const QString name = terminalText(volume.name);
    using Kind = EjectionResult::Kind;
    switch (result.kind) {
    case Kind::success: {
        QString text = EjectVolumeCommand::tr("%1 was safely ejected.").arg(name) + QLatin1Char('\n');
        QString quit;
        QString forced;
        for (const auto& p : result.blockingProcesses)
            (p.endedByForce ? forced : quit) += processLine(p);
        if (!quit.isEmpty())
            text += EjectVolumeCommand::tr("Quit on the way:") + QLatin1Char('\n') + quit;
        if (!forced.isEmpty())
            text += EjectVolumeCommand::tr("Ended by force (unsaved work in them is lost):") +
                    QLatin1Char('\n') + forced;
        return text;
    }
    case Kind::failedWithBlockingProcesses: {
        QList<BlockingProcess> others = result.blockingProcesses;
        const auto ancestor = std::find_if(others.cbegin(), others.cend(),
                                           [](const BlockingProcess& p) { return p.startedTovrin; });
        QString text;
        if (ancestor != others.cend()) {
            text = EjectVolumeCommand::tr("%1 was not ejected: %2 is using the volume")
                       .arg(name, terminalText(startedTovrinText(*ancestor))) +
                   QLatin1Char('\n');
            others.erase(ancestor);
            if (!others.isEmpty())
                text += EjectVolumeCommand::tr("It is also in use by") + QLatin1Char('\n');
        } else {
            text =
                EjectVolumeCommand::tr("%1 was not ejected: it is in use by").arg(name) + QLatin1Char('\n');
        }
        for (const auto& p : std::as_const(others))
            text += processLine(p);
        return text;
    }
    case Kind::failedWithError:
        return EjectVolumeCommand::tr("%1 was not ejected: %2")
                   .arg(name, terminalText(result.error ? result.error->description()
                                                        : EjectVolumeCommand::tr("unknown error"))) +
               QLatin1Char('\n');
    case Kind::busyHolderAfterRelease:
        return (result.busyHolderName
                    ? EjectVolumeCommand::tr("%1 was not ejected: it is still held by %2")
                          .arg(name, terminalText(*result.busyHolderName))
                    : EjectVolumeCommand::tr("%1 was not ejected: it is still held").arg(name)) +
               QLatin1Char('\n');
    case Kind::timedOutWaitingForRelease:
        return EjectVolumeCommand::tr("%1 was not ejected: the backup did not let go of it in time")
                   .arg(name) +
               QLatin1Char('\n');
    }
    return {};
}

QCoro::Task<int> EjectVolumeCommand::run(QString given, CommandLine::EjectOptions options,
                                         FileSystems& fileSystems, EjectionService& service, std::FILE* out,
                                         std::FILE* err) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(given));

    FileSystems* p = &fileSystems;
    // Its name and UUID are read from the disk while the eject looks at everything else (none of
    // it needs them); the disk tool lets the device go only once that read has ended.
    auto readDone = std::make_shared<std::promise<void>>();
    const std::shared_future<void> deviceReads = readDone->get_future().share();
    auto identify = [p, path, readDone] {
        VolumeExamination named = examineVolume(*p, path);
        readDone->set_value();
        return named;
    };
    QCoro::Task<VolumeExamination> naming = runOnOwnThread(std::move(identify));
    // Whether a backup writes to it, looked at meanwhile too (it still ends before the tool starts):
    // the path given is the volume's own but when it names a folder inside one.
    std::optional<QCoro::Task<BackupHolders>> backups;
    if (!options.force)
        backups.emplace(service.lookForBackups(path));
    // Whether it is an external volume needs no read of its disk.
    auto kind = [p, path] { return examineVolume(*p, path, p->volumeKindsOf({path}).constFirst()); };
    const VolumeExamination examination = co_await runOnOwnThread(std::move(kind));
    std::optional<Volume> volume = examination.volume;
    if (!volume) {
        co_await naming; // no child left behind
        if (backups)
            co_await std::move(*backups);
        const QString line =
            examination.readError.isEmpty()
                ? EjectVolumeCommand::tr("tovrin: \"%1\" is not a mounted external volume")
                      .arg(terminalText(path))
                : EjectVolumeCommand::tr("tovrin: \"%1\" is not a mounted external volume (%2)")
                      .arg(terminalText(path), terminalText(examination.readError));
        write(err, line + QLatin1Char('\n'));
        co_return 1;
    }
    // The volumes mounted inside it go first, each through its own eject; anything else mounted
    // inside it is the user's to deal with, before anything is touched.
    auto look = [p, at = volume->path] { return mountedInside(*p, at); };
    const Inside inside = co_await runOnOwnThread(std::move(look));
    const auto named = [&volume](const VolumeExamination& read) {
        // Another disk mounted there meanwhile says nothing of this one.
        if (read.volume && read.volume->device == volume->device)
            volume = read.volume;
    };
    // Named before anything is said of it, and before a forced eject, which tells a replaced volume
    // by its UUID; otherwise once the eject is over.
    const bool identified = inside.other || !inside.volumes.isEmpty() || options.force;
    if (identified)
        named(co_await naming);
    if (inside.other) {
        EjectRefusal refusal;
        refusal.kind = EjectRefusal::Kind::mountInside;
        refusal.reason = EjectRefusal::Reason::inside;
        refusal.path = volume->path;
        refusal.otherPath = inside.other->filePath;
        write(err, describe(*volume, EjectionResult::failed(EjectionError::unmountFailed({}, refusal))) +
                       EjectVolumeCommand::tr("It is no external volume; unmount it first: %1")
                           .arg(terminalText(inside.other->releaseCommand())) +
                       QLatin1Char('\n'));
        if (backups)
            co_await std::move(*backups);
        co_return 1;
    }
    // Used only right before the volume's own eject: the ejects of volumes inside it take a while.
    std::optional<BackupHolders> backupsFound;
    if (backups) {
        BackupHolders found = co_await std::move(*backups);
        if (volume->path == path && inside.volumes.isEmpty())
            backupsFound = std::move(found);
    }

    // A slow drive can take a while to receive what was cached for it: say why nothing happens. A
    // terminal shows the figures in one line, redrawn; anything else gets the one line it always got.
    const bool terminal = ::isatty(::fileno(err)) == 1;
    bool told = false;
    qsizetype drawn = 0; // characters of the line on the terminal
    service.setWritingCacheObserver(
        [&told, &drawn, terminal, err](const QString&, const CacheProgress& progress) {
            if (!terminal) {
                if (!std::exchange(told, true))
                    write(err, EjectVolumeCommand::tr("Writing cached data...") + QLatin1Char('\n'));
                return;
            }
            const QString line = terminalText(progress.text());
            // Spaces over what a longer line before left.
            write(err, QLatin1Char('\r') + line +
                           QString(std::max<qsizetype>(0, drawn - line.size()), QLatin1Char(' ')));
            drawn = line.size();
        });
    // Each eject as asked; a terminal's figures end their line before the eject's words.
    const auto ejectOne = [&service, &options, &drawn, err](
                              Volume one, std::optional<BackupHolders> found) -> QCoro::Task<EjectionResult> {
        EjectionResult result;
        if (options.force)
            result = co_await service.forceEject(std::move(one));
        else
            result = co_await service.eject(std::move(one), options.quitHolders, options.forceQuit,
                                            std::move(found));
        if (std::exchange(drawn, 0) > 0)
            write(err, QStringLiteral("\n"));
        co_return result;
    };
    for (const Volume& inner : inside.volumes) {
        write(out, EjectVolumeCommand::tr("%1 is mounted inside %2: ejecting it first.")
                           .arg(terminalText(inner.name), terminalText(volume->name)) +
                       QLatin1Char('\n'));
        const EjectionResult result = co_await ejectOne(inner, std::nullopt);
        write(result.isSuccess() ? out : err, describe(inner, result));
        if (!result.isSuccess()) {
            service.setWritingCacheObserver({});
            write(err, EjectVolumeCommand::tr("%1 was not ejected: %2, mounted inside it, is still there.")
                               .arg(terminalText(volume->name), terminalText(inner.name)) +
                           QLatin1Char('\n'));
            co_return 1;
        }
    }
    service.setDeviceReads(identified ? std::shared_future<void>() : deviceReads);
    const EjectionResult result = co_await ejectOne(*volume, std::move(backupsFound));
    service.setDeviceReads({});
    if (!identified)
        named(co_await naming);
    service.setWritingCacheObserver({});
    write(result.isSuccess() ? out : err, describe(*volume, result));
    co_return result.isSuccess() ? 0 : 1;
}

} // namespace tovrin
