#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tovrin {

// What the system reports about one mounted volume. Each flag is true, false or not reported.
struct VolumeProperties {
    std::optional<QString> label; // the file system's
    std::optional<QString> uuid;
    std::optional<bool> removable;
    std::optional<bool> ejectable;
    std::optional<bool> internal;
    std::optional<bool> browsable;
    std::optional<quint64> device; // the block device's number, where the system has one
    // true: a read reached the drive; false: it did not answer a read in time; absent: not read
    std::optional<bool> responding;
};

// Either the properties or the reason they could not be read.
struct VolumePropertiesResult {
    std::optional<VolumeProperties> properties;
    QString error;

    static VolumePropertiesResult success(VolumeProperties p) { return {std::move(p), {}}; }
    static VolumePropertiesResult failure(QString e) { return {std::nullopt, std::move(e)}; }
};

} // namespace tovrin
