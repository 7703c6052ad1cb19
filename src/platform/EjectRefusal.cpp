/*
 * Puts an eject refusal into one line of JSON and reads it back. Both directions walk the same
 * tables of names and member pointers, so a row added to a table is written and read without
 * further code. Facts that are not set are left out of the line and come back as their defaults.
 * Reading gives up on the whole line only when it is no JSON object or its kind is unknown; other
 * fields that cannot be read fall back one by one.
 */
#include "platform/EjectRefusal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace tovrin {

namespace {

using Kind = EjectRefusal::Kind;

// These names are the format itself: change one and a reader with the old table refuses the line.
// A kind without a row would be written with no "refusal" and could not be read back. The size
// must match the rows, since a surplus entry compiles and counts as busy, the enumerator with
// value 0.
constexpr std::array<std::pair<Kind, const char*>, 13> kNames{{
    {Kind::busy, "busy"},
    {Kind::mountedElsewhere, "mounted-elsewhere"},
    {Kind::mountInside, "mount-inside"},
    {Kind::notPermitted, "not-permitted"},
    {Kind::notMounted, "not-mounted"},
    {Kind::keptElsewhere, "kept-elsewhere"},
    {Kind::stillPresent, "still-present"},
    {Kind::stalled, "stalled"},
    {Kind::frozen, "frozen"},
    {Kind::writeError, "write-error"},
    {Kind::heldByKernel, "held-by-kernel"},
    {Kind::notExternal, "not-external"},
    {Kind::failed, "failed"},
}};

using Reason = EjectRefusal::Reason;

// Reason::none has no row: it is written by leaving the key out, and a missing or unknown name
// reads back as none while the kind still stands.
constexpr std::array<std::pair<Reason, const char*>, 13> kReasons{{
    {Reason::startedTovrin, "started-tovrin"},
    {Reason::inUse, "in-use"},
    {Reason::covered, "covered"},
    {Reason::inside, "inside"},
    {Reason::unreadable, "unreadable"},
    {Reason::noProgress, "no-progress"},
    {Reason::outOfTime, "out-of-time"},
    {Reason::flushFailed, "flush-failed"},
    {Reason::flushUnknown, "flush-unknown"},
    {Reason::earlierFlush, "earlier-flush"},
    {Reason::fileSystemCount, "file-system-count"},
    {Reason::driveCount, "drive-count"},
    {Reason::flushNotStarted, "flush-not-started"},
}};

// The text fields, by their names in the line.
constexpr std::array<std::pair<const char*, QString EjectRefusal::*>, 7> kTexts{{
    {"path", &EjectRefusal::path},
    {"otherPath", &EjectRefusal::otherPath},
    {"coverType", &EjectRefusal::coverType},
    {"coverSource", &EjectRefusal::coverSource},
    {"coverFolder", &EjectRefusal::coverFolder},
    {"command", &EjectRefusal::command},
    {"system", &EjectRefusal::system},
}};

constexpr std::array<std::pair<const char*, QString KernelHold::*>, 5> kHoldTexts{{
    {"device", &KernelHold::device},
    {"filePath", &KernelHold::filePath},
    {"mountedAt", &KernelHold::mountedAt},
    {"fileSystem", &KernelHold::fileSystem},
    {"ownFolder", &KernelHold::ownFolder},
}};

// What a release checks again before it acts, as text: a JSON number does not hold every 64 bits.
constexpr std::array<std::pair<const char*, quint64 KernelHold::*>, 3> kHoldNumbers{{
    {"fileDevice", &KernelHold::fileDevice},
    {"fileInode", &KernelHold::fileInode},
    {"loopSequence", &KernelHold::loopSequence},
}};

} // namespace

// A busy refusal with pid 812, start time 4711 and nothing else set gives
// {"pid":812,"refusal":"busy","startTime":"4711"}. QJsonObject sorts its keys, so the order of the
// inserts does not matter.
QByteArray EjectRefusal::toJsonLine() const {
    QJsonObject object;
    for (const auto& [k, name] : kNames) {
        if (k == kind)
            object.insert(QStringLiteral("refusal"), QLatin1String(name));
    }
    if (process) {
        object.insert(QStringLiteral("pid"), process->pid);
        // As text: a start time may exceed what a JSON number holds exactly.
        object.insert(QStringLiteral("startTime"), QString::number(process->startTime));
    }
    // Independent of the identity above: a name can be told where no pid is known.
    if (!processName.isEmpty())
        object.insert(QStringLiteral("process"), processName);
    for (const auto& [name, field] : kTexts) {
        if (!(this->*field).isEmpty())
            object.insert(QLatin1String(name), this->*field);
    }
    for (const auto& [r, name] : kReasons) {
        if (r == reason)
            object.insert(QStringLiteral("reason"), QLatin1String(name));
    }
    // -1 stands for no count, so 0 is a real value and is written.
    if (count >= 0)
        object.insert(QStringLiteral("count"), count);
    if (!holds.isEmpty()) {
        QJsonArray list;
        for (const KernelHold& hold : holds) {
            QJsonObject item{{QStringLiteral("kind"), KernelHold::kindName(hold.kind)}};
            for (const auto& [name, field] : kHoldTexts) {
                if (!(hold.*field).isEmpty())
                    item.insert(QLatin1String(name), hold.*field);
            }
            for (const auto& [name, field] : kHoldNumbers) {
                // 0 means not known here; left out, it reads back as 0 again.
                if (hold.*field != 0)
                    item.insert(QLatin1String(name), QString::number(hold.*field));
            }
            // Kept out of kHoldNumbers, whose members are quint64: this one is read back with
            // toLongLong() and may be negative.
            if (hold.fileChanged != 0)
                item.insert(QStringLiteral("fileChanged"), QString::number(hold.fileChanged));
            list.append(item);
        }
        object.insert(QStringLiteral("holds"), list);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<EjectRefusal> EjectRefusal::fromJsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-text value gives an empty string, which matches no row and so ends as an
    // unknown kind.
    const QString name = object.value(QStringLiteral("refusal")).toString();
    EjectRefusal refusal;
    bool known = false;
    for (const auto& [k, text] : kNames) {
        if (name == QLatin1String(text)) {
            refusal.kind = k;
            known = true;
        }
    }
    // The default kind, failed, must not stand in for an unknown name: callers act on the kind.
    if (!known)
        return std::nullopt;
    const QJsonValue pid = object.value(QStringLiteral("pid"));
    bool timeRead = false;
    // The pid and the start time are taken together or not at all, since a pid alone may have
    // passed to another process. Text such as "12x" leaves timeRead false. For the pid, toInt()
    // gives 0 for a fraction like 12.5, which the check below refuses along with negative numbers.
    const quint64 startTime = object.value(QStringLiteral("startTime")).toString().toULongLong(&timeRead);
    // No process has pid 0 or less; to a signal that would mean a group.
    if (pid.isDouble() && pid.toInt() > 0 && timeRead)
        refusal.process = ProcessIdentity{pid.toInt(), startTime};
    refusal.processName = object.value(QStringLiteral("process")).toString();
    for (const auto& [name, field] : kTexts)
        refusal.*field = object.value(QLatin1String(name)).toString();
    const QString reason = object.value(QStringLiteral("reason")).toString();
    for (const auto& [r, text] : kReasons) {
        if (reason == QLatin1String(text))
            refusal.reason = r;
    }
    // Counts are small: one that is not a whole number in range is not told.
    const double count = object.value(QStringLiteral("count")).toDouble(-1);
    // A missing count arrives as -1 and fails the first test. The range is tested before the cast,
    // because converting a double too large for qint64 is undefined; 2.5 then fails against 2.
    if (count >= 0 && count <= 1e15 && count == qint64(count))
        refusal.count = qint64(count);
    const QJsonArray holds = object.value(QStringLiteral("holds")).toArray();
    for (const auto& item : holds) {
        const QJsonObject fields = item.toObject();
        const std::optional<KernelHold::Kind> kind =
            KernelHold::kindNamed(fields.value(QStringLiteral("kind")).toString());
        // Only this hold is dropped, so a refusal may come back with fewer holds than were sent.
        // An item that is no object ends here too, as its kind is empty.
        if (!kind)
            continue;
        KernelHold hold;
        hold.kind = *kind;
        for (const auto& [name, field] : kHoldTexts)
            hold.*field = fields.value(QLatin1String(name)).toString();
        // Unreadable, a number counts as not known (0), which no release acts on.
        for (const auto& [name, field] : kHoldNumbers)
            hold.*field = fields.value(QLatin1String(name)).toString().toULongLong();
        hold.fileChanged = fields.value(QStringLiteral("fileChanged")).toString().toLongLong();
        refusal.holds.append(hold);
    }
    return refusal;
}

} // namespace tovrin
