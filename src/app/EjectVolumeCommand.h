#pragma once

#include "app/CommandLine.h"
#include "ejection/EjectionResult.h"
#include "volumes/Volume.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <cstdio>

namespace tovrin {

class EjectionService;
class FileSystems;

// `tovrin eject [--quit-holders] [--force-quit] [--force] <path>`: the menu's eject calls from the
// command line, once CommandLine has read the arguments. Exit 0 on success, 1 on any other outcome.
class EjectVolumeCommand {
    Q_DECLARE_TR_FUNCTIONS(EjectVolumeCommand)

public:
    static QCoro::Task<int> run(QString path, CommandLine::EjectOptions options, FileSystems& fileSystems,
                                EjectionService& service, std::FILE* out, std::FILE* err);

    static QString describe(const Volume& volume, const EjectionResult& result);
};

} // namespace tovrin
