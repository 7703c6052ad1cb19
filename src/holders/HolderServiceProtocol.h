#pragma once

#include "platform/ProcessSurroundings.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace tovrin::holders {

// The holder service on the system bus: it tells a user without administrator rights which
// processes hold an external volume, whoever runs them, and quits one with the administrator's
// consent. Both questions are authorised by polkit.
inline constexpr char kServiceName[] = "app.tovrin.Holders";
inline constexpr char kObjectPath[] = "/app/tovrin/Holders";
inline constexpr char kInterface[] = "app.tovrin.Holders1";

inline constexpr char kListAction[] = "app.tovrin.holders.list";
inline constexpr char kQuitAction[] = "app.tovrin.holders.quit";
inline constexpr char kSwapOffAction[] = "app.tovrin.holders.swapoff";

// Errors the service answers with, under the interface's name.
inline constexpr char kNotAuthorized[] = "app.tovrin.Holders1.Error.NotAuthorized";
inline constexpr char kDismissed[] = "app.tovrin.Holders1.Error.Dismissed";
inline constexpr char kNotExternal[] = "app.tovrin.Holders1.Error.NotExternal";
inline constexpr char kNoSuchProcess[] = "app.tovrin.Holders1.Error.NoSuchProcess";
inline constexpr char kNotHolding[] = "app.tovrin.Holders1.Error.NotHolding";
inline constexpr char kRefused[] = "app.tovrin.Holders1.Error.Refused";
inline constexpr char kCheckFailed[] = "app.tovrin.Holders1.Error.CheckFailed"; // polkit gave no answer
inline constexpr char kLeftAlone[] = "app.tovrin.Holders1.Error.LeftAlone";     // a quit would harm others
inline constexpr char kBusy[] = "app.tovrin.Holders1.Error.Busy";
inline constexpr char kChanged[] = "app.tovrin.Holders1.Error.Changed"; // not the file the caller saw
inline constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// One holder as the service reports it (D-Bus `(itsayu)`): the file path in the bytes the kernel
// gave, since a path need not be UTF-8.
struct HolderEntry {
    qint32 pid = 0;
    quint64 startTime = 0;
    QString name;
    QByteArray filePath;
    quint32 uid = 0;
};

// What the service tells of one path of several (D-Bus `(ba(itsayu)bu)`): whether an external
// volume is mounted there, and if so its holders, whether every process was seen, and how many
// holders were left out.
struct VolumeHolders {
    bool external = false;
    QList<HolderEntry> holders;
    bool complete = true;
    quint32 omitted = 0;
};

// At most this many paths in one question, and processes in one SurroundingsOf.
inline constexpr qsizetype kMaxPathsAsked = 256;
inline constexpr qsizetype kMaxProcessesAsked = 256;

// A path the way file names travel on the bus (udisks, GLib): its bytes, then a NUL.
QByteArray toBusPath(const QString& path);
// The path in such bytes, the final NUL optional; absent when a NUL stands inside.
std::optional<QString> fromBusPath(QByteArray bytes);

QDBusArgument& operator<<(QDBusArgument& argument, const HolderEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, HolderEntry& entry);
QDBusArgument& operator<<(QDBusArgument& argument, const VolumeHolders& volume);
const QDBusArgument& operator>>(const QDBusArgument& argument, VolumeHolders& volume);

// A process as the bus names it: D-Bus `(it)`, pid and start time.
struct ProcessKey {
    qint32 pid = 0;
    quint64 startTime = 0;
};
QDBusArgument& operator<<(QDBusArgument& argument, const ProcessKey& key);
const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessKey& key);

// Once per process, before any message with these types is built or read.
void registerTypes();

} // namespace tovrin::holders

namespace tovrin {
// A holder's surroundings on the bus: D-Bus `(bsbbasasibayas)`, the mount point in a path's bytes.
QDBusArgument& operator<<(QDBusArgument& argument, const ProcessSurroundings& around);
const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessSurroundings& around);
} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::holders::ProcessKey)
Q_DECLARE_METATYPE(tovrin::ProcessSurroundings)
Q_DECLARE_METATYPE(tovrin::holders::HolderEntry)
Q_DECLARE_METATYPE(tovrin::holders::VolumeHolders)
