#pragma once

#include "volumes/Volume.h"

#include <QCoroTask>
#include <QList>

#include <cstdio>

namespace tovrin {

class Platform;
class ProcessDetector;
struct ToolPaths;

// `tovrin list [--json]`: the offered volumes with their holders, for a person or a script.
class ListCommand {
public:
    static QCoro::Task<int> run(bool json, Platform& platform, const ProcessDetector& detector,
                                const ToolPaths& tools, std::FILE* out, std::FILE* err);

    static QCoro::Task<QList<Volume>> loadVolumes(Platform& platform, const ProcessDetector& detector);

    static QByteArray formatText(const QList<Volume>& volumes);
    static QByteArray formatJson(const QList<Volume>& volumes);
};

} // namespace tovrin
