#pragma once

#include "volumes/Volume.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>

#include <cstdio>

namespace tovrin {

class VolumeMonitor;
struct ToolPaths;

// `tovrin list [--json]`: the offered volumes with their holders, for a person or a script.
class ListCommand {
    Q_DECLARE_TR_FUNCTIONS(ListCommand)

public:
    // Prints the monitor's list once its start-up load (scan, then detection) is done.
    static QCoro::Task<int> run(bool json, VolumeMonitor& monitor, const ToolPaths& tools, std::FILE* out,
                                std::FILE* err);

    static QByteArray formatText(const QList<Volume>& volumes);
    static QByteArray formatJson(const QList<Volume>& volumes);
};

} // namespace tovrin
