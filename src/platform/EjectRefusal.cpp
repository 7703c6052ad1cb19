#include "platform/EjectRefusal.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace tovrin {

namespace {

using Kind = EjectRefusal::Kind;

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

} // namespace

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
    if (!processName.isEmpty())
        object.insert(QStringLiteral("process"), processName);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<EjectRefusal> EjectRefusal::fromJsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString name = object.value(QStringLiteral("refusal")).toString();
    EjectRefusal refusal;
    bool known = false;
    for (const auto& [k, text] : kNames) {
        if (name == QLatin1String(text)) {
            refusal.kind = k;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    const QJsonValue pid = object.value(QStringLiteral("pid"));
    bool timeRead = false;
    const quint64 startTime = object.value(QStringLiteral("startTime")).toString().toULongLong(&timeRead);
    // No process has pid 0 or less; to a signal that would mean a group.
    if (pid.isDouble() && pid.toInt() > 0 && timeRead)
        refusal.process = ProcessIdentity{pid.toInt(), startTime};
    refusal.processName = object.value(QStringLiteral("process")).toString();
    return refusal;
}

} // namespace tovrin
