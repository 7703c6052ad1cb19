/*
 * Packs HolderEntry for D-Bus and back as a structure of pid, start time, name, file path and user
 * id, and registers the type and its list with Qt's D-Bus type system.
 */
#include "platform/linux/holders/HolderServiceProtocol.h"

#include <QDBusMetaType>

namespace tovrin::holders {

QDBusArgument& operator<<(QDBusArgument& argument, const HolderEntry& entry) {
    argument.beginStructure();
    argument << entry.pid << entry.startTime << entry.name << entry.filePath << entry.uid;
    argument.endStructure();
    return argument;
}

// Has to read the fields in the order operator<< writes them.
const QDBusArgument& operator>>(const QDBusArgument& argument, HolderEntry& entry) {
    argument.beginStructure();
    argument >> entry.pid >> entry.startTime >> entry.name >> entry.filePath >> entry.uid;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    // The static runs the registration once, however often this is called.
    static const bool registered = [] {
        qDBusRegisterMetaType<HolderEntry>();
        qDBusRegisterMetaType<QList<HolderEntry>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace tovrin::holders
