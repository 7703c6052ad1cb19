#include "diskutil/InProcessEject.h"

#include "diskutil/EjectCommand.h"
#include "support/Completion.h"

#include <QThread>

namespace tovrin::diskutil {

QCoro::Task<InProcessEjectResult> ejectInProcess(QString path, bool force,
                                                 std::shared_ptr<DesktopModuleLoader> desktop,
                                                 std::function<void(const CacheProgress&)> writingCache) {
    // Progress and the end are handed to the caller's thread through an object living there; it
    // outlives the thread's last message, the end.
    auto* receiver = new QObject;
    Completion<InProcessEjectResult> done;
    QThread* thread = QThread::create([path, force, desktop, receiver, writingCache, done] {
        InProcessEjectResult result;
        QStringList errors;
        const auto error = [&errors](const QString& line) { errors.append(line); };
        const auto progress = [receiver, writingCache](const CacheProgress& figures) {
            if (writingCache)
                QMetaObject::invokeMethod(
                    receiver, [writingCache, figures] { writingCache(figures); }, Qt::QueuedConnection);
        };
        const EjectCommand::Outcome outcome =
            QCoro::waitFor(EjectCommand::eject(path, force, desktop, error, progress));
        result.exitCode = outcome.exitCode;
        result.refusal = outcome.refusal;
        result.ended = outcome.ended;
        result.errors = errors.join(QLatin1Char('\n'));
        QMetaObject::invokeMethod(
            receiver, [done, result] { done.complete(result); }, Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    InProcessEjectResult result = co_await done;
    delete receiver;
    co_return result;
}

} // namespace tovrin::diskutil
