/*
 * Converts paths, holder listings, process keys and surroundings to D-Bus arguments and back, for
 * the service and its client alike. Each pair of operators must write and read the same fields in
 * the same order, because that order is the signature: a HolderEntry is (itsayu). registerTypes()
 * makes the operators known to QtDBus and has to run before such lists travel in a message.
 */
#include "holders/HolderServiceProtocol.h"

#include "support/PathCodec.h"

#include <QDBusMetaType>

namespace tovrin::holders {

// Sent as bytes, since a D-Bus string must be UTF-8 and a Linux path need not be. "/mnt" goes as
// its four bytes and a NUL.
QByteArray toBusPath(const QString& path) {
    return encodePath(path) + '\0';
}

std::optional<QString> fromBusPath(QByteArray bytes) {
    // The closing NUL is optional and only one is taken off, so a path sent with two of them is
    // refused below.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.contains('\0'))
        return std::nullopt;
    return decodePath(bytes);
}

QDBusArgument& operator<<(QDBusArgument& argument, const HolderEntry& entry) {
    argument.beginStructure();
    argument << entry.pid << entry.startTime << entry.name << entry.filePath << entry.uid;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, HolderEntry& entry) {
    argument.beginStructure();
    argument >> entry.pid >> entry.startTime >> entry.name >> entry.filePath >> entry.uid;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const VolumeHolders& volume) {
    argument.beginStructure();
    argument << volume.external << volume.holders << volume.complete << volume.omitted;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VolumeHolders& volume) {
    argument.beginStructure();
    argument >> volume.external >> volume.holders >> volume.complete >> volume.omitted;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ProcessKey& key) {
    argument.beginStructure();
    argument << key.pid << key.startTime;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessKey& key) {
    argument.beginStructure();
    argument >> key.pid >> key.startTime;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    // A static local is initialized once, even with several threads, so the service and each
    // client can call this freely.
    static const bool registered = [] {
        qDBusRegisterMetaType<HolderEntry>();
        qDBusRegisterMetaType<QList<HolderEntry>>();
        qDBusRegisterMetaType<VolumeHolders>();
        qDBusRegisterMetaType<QList<VolumeHolders>>();
        qDBusRegisterMetaType<QList<QByteArray>>(); // the paths asked, as aay
        qDBusRegisterMetaType<ProcessKey>();
        qDBusRegisterMetaType<QList<ProcessKey>>();
        qDBusRegisterMetaType<ProcessSurroundings>();
        qDBusRegisterMetaType<QList<ProcessSurroundings>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace tovrin::holders

namespace tovrin {

// Stands in the namespace of ProcessSurroundings, where argument-dependent lookup finds it from
// Qt's templates.
QDBusArgument& operator<<(QDBusArgument& argument, const ProcessSurroundings& around) {
    argument.beginStructure();
    argument << around.inTerminal << around.terminal << around.displayServer << around.windowsOutOfReach
             << around.windowedDescendants << around.terminalPrograms << qint32(around.namespaceMembers)
             << around.servesFiles << holders::toBusPath(around.servedMount) << around.servedMountUsers;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessSurroundings& around) {
    // These two have another form on the bus than in the struct, so they are read into locals and
    // converted afterwards. A mount path that cannot be decoded becomes empty.
    qint32 members = 0;
    QByteArray mount;
    argument.beginStructure();
    argument >> around.inTerminal >> around.terminal >> around.displayServer >> around.windowsOutOfReach >>
        around.windowedDescendants >> around.terminalPrograms >> members >> around.servesFiles >> mount >>
        around.servedMountUsers;
    argument.endStructure();
    around.namespaceMembers = members;
    around.servedMount = holders::fromBusPath(mount).value_or(QString());
    return argument;
}

} // namespace tovrin
