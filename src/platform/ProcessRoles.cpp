#include "platform/ProcessRoles.h"

#include <QRegularExpression>

#include <algorithm>

namespace tovrin {

namespace {

bool inTable(const QString& name, const QStringList& table) {
    return std::any_of(table.cbegin(), table.cend(),
                       [&](const QString& entry) { return sameProcessName(name, entry); });
}

// Programs a backup tool runs to write the backup; on their own they are ordinary programs.
const QStringList& backupWorkerNames() {
    static const QStringList names{QStringLiteral("rsync"), QStringLiteral("cp"),  QStringLiteral("rm"),
                                   QStringLiteral("tar"),   QStringLiteral("gpg"), QStringLiteral("gpg2"),
                                   QStringLiteral("mv"),    QStringLiteral("ssh")};
    return names;
}

const QStringList& indexerNames() {
    static const QStringList names{
        QStringLiteral("tracker-miner-fs-3"), QStringLiteral("tracker-extract-3"),
        QStringLiteral("tracker-miner-fs"),   QStringLiteral("tracker-extract"),
        QStringLiteral("baloo_file"),         QStringLiteral("baloo_file_extractor"),
        QStringLiteral("updatedb"),           QStringLiteral("updatedb.plocate"),
        QStringLiteral("updatedb.mlocate"),   QStringLiteral("plocate-build"),
    };
    return names;
}

} // namespace

const QStringList& backupToolNames() {
    // Back In Time and Vorta run under their script's name; Déjà Dup's worker is duplicity or restic.
    static const QStringList names{
        QStringLiteral("borg"),      QStringLiteral("borgmatic"),     QStringLiteral("vorta"),
        QStringLiteral("restic"),    QStringLiteral("duplicity"),     QStringLiteral("deja-dup"),
        QStringLiteral("timeshift"), QStringLiteral("timeshift-gtk"), QStringLiteral("backintime"),
        QStringLiteral("rsnapshot"), QStringLiteral("kopia"),
    };
    return names;
}

bool sameProcessName(const QString& processName, const QString& tableName) {
    constexpr qsizetype kCommLength = 15;
    if (tableName.size() > kCommLength && processName.size() == kCommLength)
        return tableName.startsWith(processName);
    return processName == tableName;
}

bool isServiceUnitName(const QString& unit) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9:_.@\\\\][A-Za-z0-9:_.@\\\\-]{0,247}\\.service")));
    return pattern.match(unit).hasMatch();
}

QString backupProgramName(const QString& processName) {
    static const QList<std::pair<QString, QString>> programs{
        {QStringLiteral("borg"), QStringLiteral("BorgBackup")},
        {QStringLiteral("borgmatic"), QStringLiteral("borgmatic")},
        {QStringLiteral("vorta"), QStringLiteral("Vorta")},
        {QStringLiteral("restic"), QStringLiteral("restic")},
        {QStringLiteral("duplicity"), QStringLiteral("Duplicity")},
        {QStringLiteral("deja-dup"), QStringLiteral("Déjà Dup")},
        {QStringLiteral("timeshift"), QStringLiteral("Timeshift")},
        {QStringLiteral("timeshift-gtk"), QStringLiteral("Timeshift")},
        {QStringLiteral("backintime"), QStringLiteral("Back In Time")},
        {QStringLiteral("backintime-qt"), QStringLiteral("Back In Time")},
        {QStringLiteral("rsnapshot"), QStringLiteral("rsnapshot")},
        {QStringLiteral("kopia"), QStringLiteral("Kopia")},
    };
    for (const auto& [name, program] : programs) {
        if (sameProcessName(processName, name))
            return program;
    }
    return {};
}

ProcessRole roleOf(const ProcessFacts& facts) {
    if (inTable(facts.name, backupToolNames()))
        return ProcessRole::backupDaemon;
    if (inTable(facts.name, indexerNames()))
        return ProcessRole::indexer;
    if (inTable(facts.name, backupWorkerNames()) &&
        std::any_of(facts.ancestorNames.cbegin(), facts.ancestorNames.cend(),
                    [](const QString& ancestor) { return inTable(ancestor, backupToolNames()); }))
        return ProcessRole::backupDaemon;
    if (!facts.unit.isEmpty())
        return ProcessRole::serviceUnit;
    return ProcessRole::ordinary;
}

namespace macos {

const QStringList& systemProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper"),
                                   QStringLiteral("systemmigrationd")};
    return names;
}

const QStringList& backupProcessNames() {
    static const QStringList names{QStringLiteral("backupd"), QStringLiteral("backupd-helper")};
    return names;
}

const QStringList& protectedProcessNames() {
    static const QStringList names{QStringLiteral("mds"),       QStringLiteral("mds_stores"),
                                   QStringLiteral("fseventsd"), QStringLiteral("Spotlight"),
                                   QStringLiteral("mdworker"),  QStringLiteral("mdworker_shared")};
    return names;
}

ProcessRole roleOf(const QString& name) {
    if (backupProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::backupDaemon;
    if (systemProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::systemService;
    if (protectedProcessNames().contains(name, Qt::CaseSensitive))
        return ProcessRole::indexer;
    return ProcessRole::ordinary;
}

} // namespace macos

} // namespace tovrin
