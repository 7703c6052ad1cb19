#pragma once

#include "platform/CacheProgress.h"
#include "platform/EjectRefusal.h"
#include "processes/BlockingProcess.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <future>
#include <memory>

namespace tovrin {
class DesktopModuleLoader;
}

namespace tovrin::diskutil {

// The disk tool's eject run inside this program, for when it has the rights itself: what the tool
// would have exited with and written as errors.
struct InProcessEjectResult {
    int exitCode = 1;
    QString errors;
    std::optional<EjectRefusal> refusal;
    QList<BlockingProcess> ended;
};

// Runs on a thread of its own (it blocks while the drive takes its data and while it unmounts);
// `writingCache` is told on the caller's thread how far the writing of cached data has got;
// `deviceReads` as for `EjectCommand::eject`.
QCoro::Task<InProcessEjectResult> ejectInProcess(QString path, bool force,
                                                 std::shared_ptr<DesktopModuleLoader> desktop,
                                                 std::function<void(const CacheProgress&)> writingCache,
                                                 std::shared_future<void> deviceReads = {});

} // namespace tovrin::diskutil
