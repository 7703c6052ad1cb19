#pragma once

#include "platform/KernelHold.h"
#include "processes/BlockingProcess.h"

#include <QList>
#include <QString>

namespace tovrin {

// What one look for the holders of a volume found, and whether it could see everything. An
// incomplete report may miss holders: it never means "nothing holds the volume".
struct HolderReport {
    static constexpr int maxListed = 64; // a sane menu; the rest are counted
    // Candidates looked up per listed holder at most: hostile output may name millions of pids.
    static constexpr int examinedPerListed = 16;
    static constexpr int maxExamined = maxListed * examinedPerListed;

    QList<BlockingProcess> processes;
    bool complete = true;
    QString note;    // why the look was incomplete, in words for the user
    int omitted = 0; // holders found beyond `maxListed`
    QList<KernelHold> kernelHolds;

    static HolderReport incomplete(QString why) { return {{}, false, std::move(why), 0, {}}; }
};

} // namespace tovrin
