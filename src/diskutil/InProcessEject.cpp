#include "diskutil/InProcessEject.h"

#include "diskutil/EjectCommand.h"
#include "support/Worker.h"

namespace tovrin::diskutil {

QCoro::Task<InProcessEjectResult> ejectInProcess(QString path, bool force,
                                                 std::shared_ptr<DesktopModuleLoader> desktop,
                                                 std::function<void(const CacheProgress&)> writingCache,
                                                 std::shared_future<void> deviceReads) {
    // Progress reaches the caller's thread through an object living there. It outlives every
    // report: they are all posted to this thread before the result is.
    const auto receiver = std::make_unique<QObject>();
    auto eject = [path, force, desktop, progressTo = receiver.get(), writingCache,
                  deviceReads]() -> QCoro::Task<InProcessEjectResult> {
        QStringList errors;
        const auto error = [&errors](const QString& line) { errors.append(line); };
        const auto progress = [progressTo, writingCache](const CacheProgress& figures) {
            if (writingCache)
                QMetaObject::invokeMethod(
                    progressTo, [writingCache, figures] { writingCache(figures); }, Qt::QueuedConnection);
        };
        const EjectCommand::Outcome outcome =
            co_await EjectCommand::eject(path, force, desktop, error, progress, deviceReads);
        InProcessEjectResult result;
        result.exitCode = outcome.exitCode;
        result.refusal = outcome.refusal;
        result.ended = outcome.ended;
        result.errors = errors.join(QLatin1Char('\n'));
        co_return result;
    };
    InProcessEjectResult result = co_await runOnOwnThread(std::move(eject));
    co_return result;
}

} // namespace tovrin::diskutil
