#pragma once

#include "platform/VolumeProperties.h"
#include "volumes/Volume.h"

#include <QList>

#include <QString>

#include <optional>

namespace tovrin {

class FileSystems;

// The mounted volumes offered for ejection, in the system's enumeration order. Blocks on the file
// system: run it off the main thread.
QList<Volume> scanMountedVolumes(FileSystems& fileSystems);

// One volume from its mount path, or nothing when it is not to be offered (internal and fixed,
// hidden, not browsable, a snapshot, the root file system) or cannot be read (then a diagnostic
// line says why).
std::optional<Volume> makeVolume(FileSystems& fileSystems, const QString& mountPath);

// The same decision without a word: the volume, or nothing and (when reading failed) why.
struct VolumeExamination {
    std::optional<Volume> volume;
    QString readError;
};
VolumeExamination examineVolume(FileSystems& fileSystems, const QString& mountPath);
// The same with the volume's properties already read.
VolumeExamination examineVolume(FileSystems& fileSystems, const QString& mountPath,
                                const VolumePropertiesResult& result);

} // namespace tovrin
