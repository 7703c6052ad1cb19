/*
 * Writes the running backup sessions as property list text, with one session's tool and
 * destination at the top and then the full list of sessions. TimeMachineService::parseStatus looks
 * up these same keys, so a key renamed here must be renamed there.
 */
#include "backup/linux/StatusOutput.h"

namespace tovrin::backuputil {

namespace {

// Escapes each UTF-16 unit by itself: é becomes \U00e9, a line feed \U000a, and a character
// outside the basic plane two escapes in a row.
QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\')
            out += QLatin1Char('\\') + c;
        else if (u < 0x20 || u >= 0x7F)
            out += QStringLiteral("\\U%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString list(const QStringList& items) {
    QStringList parts;
    for (const QString& item : items)
        parts.append(quoted(item));
    return QStringLiteral("( %1 )").arg(parts.join(QStringLiteral(", ")));
}

} // namespace

QString statusText(const QList<BackupSession>& sessions) {
    QString out = QStringLiteral("Backup session status:\n{\n");
    // The first session that writes somewhere known speaks for all, as a single backup would.
    const BackupSession* first = nullptr;
    for (const auto& session : sessions) {
        if (!first && !session.destinationMounts.isEmpty())
            first = &session;
    }
    // If no session has a known destination, the first one still supplies the tool name, and the
    // DestinationMountPoint line is left out.
    if (!first && !sessions.isEmpty())
        first = &sessions.first();
    if (first) {
        out += QStringLiteral("    BackupTool = %1;\n").arg(quoted(first->toolName));
        if (!first->destinationMounts.isEmpty())
            out += QStringLiteral("    DestinationMountPoint = %1;\n")
                       .arg(quoted(first->destinationMounts.first()));
    }
    // Written even without sessions, because looksLikeStatus needs this key to accept an idle
    // status.
    out += QStringLiteral("    Running = %1;\n").arg(sessions.isEmpty() ? 0 : 1);
    if (!sessions.isEmpty()) {
        out += QStringLiteral("    Sessions = (\n");
        for (const auto& session : sessions) {
            out += QStringLiteral("        {\n            BackupTool = %1;\n").arg(quoted(session.toolName));
            out += QStringLiteral("            DestinationMountPoints = %1;\n")
                       .arg(list(session.destinationMounts));
            out += QStringLiteral("            Processes = (\n");
            for (const auto& member : session.members) {
                // The name is filled in last, so a "%1" inside a process name is not replaced by a
                // later arg call. Each entry, the last included, ends with a comma.
                out += QStringLiteral("                { Pid = %1; StartTime = %2; Name = %3; },\n")
                           .arg(member.pid)
                           .arg(member.startTime)
                           .arg(quoted(member.name));
            }
            out += QStringLiteral("            );\n        },\n");
        }
        out += QStringLiteral("    );\n");
    }
    return out + QStringLiteral("}\n");
}

} // namespace tovrin::backuputil
