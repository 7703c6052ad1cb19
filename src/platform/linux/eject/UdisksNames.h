#pragma once

#include <QString>

namespace tovrin::udisks {

// udisks2's names on the system bus.
inline const QString kService = QStringLiteral("org.freedesktop.UDisks2");
inline const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
inline const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
inline const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

} // namespace tovrin::udisks
