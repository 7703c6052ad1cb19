#pragma once

#include "holders/BusCaller.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tovrin::holders {

// Which paths a caller could find for itself: whether it may search every folder above each, as
// the kernel decides for that caller (modes, ACLs, its groups). Root reaches every path; a caller
// not known reaches none.
class PathReach {
public:
    // A look that takes longer (a drive that stopped answering) reaches nothing.
    static constexpr std::chrono::seconds timeLimit{2};
    // Looks whose thread outlived that time, stuck in the kernel: while as many are, nothing is
    // looked at and nothing reached.
    static constexpr int maxStuck = 8;

    // One answer per path, in their order; a path that is not absolute is not reached.
    QCoro::Task<QList<bool>> reachable(std::optional<BusCaller> caller, QStringList paths);

private:
    std::shared_ptr<std::atomic<int>> m_stuck = std::make_shared<std::atomic<int>>(0);
};

} // namespace tovrin::holders
