/*
 * Finds the local paths a backup or copy program writes to by reading its command line and
 * environment as plain text, without touching the disk. The exact program name picks the rule;
 * each rule digs out a raw location, localPath turns a remote one into an empty string, and
 * nonEmpty drops it. An empty list therefore means a remote target, an unknown program or no
 * target found, and callers cannot tell these apart.
 */
#include "backup/BackupDestinations.h"

#include <QList>
#include <QUrl>

namespace tovrin::backuputil {

namespace {

// A local path for a repository or target as the tools write them; empty for a remote one.
QString localPath(const QString& location) {
    if (location.startsWith(QLatin1Char('/')))
        return location;
    for (const char* scheme : {"local:", "file://"}) {
        if (location.startsWith(QLatin1String(scheme))) {
            QString rest = location.mid(qstrlen(scheme));
            if (QLatin1String(scheme) == QLatin1String("file://"))
                return QUrl(location).toLocalFile();
            return rest;
        }
    }
    // "host:path", "user@host:path", "sftp:...", "s3:...", "rclone:...": not on this machine.
    if (location.contains(QLatin1Char(':')))
        return {};
    return location; // relative to the working directory
}

// The value of `-x VALUE`, `-xVALUE`, `--long VALUE` or `--long=VALUE`.
QString optionValue(const QStringList& arguments, const QString& shortOption, const QString& longOption) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        // An option that comes last has no value to read, so the bounds check lets it fall
        // through. The first match wins.
        if ((argument == shortOption || argument == longOption) && i + 1 < arguments.size())
            return arguments[i + 1];
        if (argument.startsWith(longOption + QLatin1Char('=')))
            return argument.mid(longOption.size() + 1);
        // "-r/srv/repo" gives "/srv/repo". The emptiness test matters for options without a short
        // form: every text starts with an empty prefix.
        if (!shortOption.isEmpty() && argument.startsWith(shortOption) &&
            argument.size() > shortOption.size() && !argument.startsWith(QLatin1String("--")))
            return argument.mid(shortOption.size());
    }
    return {};
}

QStringList nonEmpty(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) {
        if (!path.isEmpty() && !out.contains(path))
            out.append(path);
    }
    return out;
}

} // namespace

QStringList destinationArguments(const QString& processName, const QStringList& arguments,
                                 const QHash<QString, QString>& environment) {
    // arguments[0] is the program itself.
    const QStringList rest = arguments.mid(1);
    if (processName == QLatin1String("borg")) {
        // REPO::ARCHIVE, ::ARCHIVE with BORG_REPO, or a bare REPO (prune, compact, check, ...).
        QString repository = optionValue(rest, QString(), QStringLiteral("--repo"));
        for (const QString& argument : rest) {
            if (!repository.isEmpty())
                break;
            // "/srv/repo::monday" gives "/srv/repo"; "::monday" has its separator at 0 and takes
            // the environment's repository.
            const auto separator = argument.indexOf(QLatin1String("::"));
            if (separator > 0)
                repository = argument.left(separator);
            else if (separator == 0)
                repository = environment.value(QStringLiteral("BORG_REPO"));
        }
        if (repository.isEmpty())
            repository = environment.value(QStringLiteral("BORG_REPO"));
        return nonEmpty({localPath(repository)});
    }
    if (processName == QLatin1String("restic")) {
        QString repository = optionValue(rest, QStringLiteral("-r"), QStringLiteral("--repo"));
        if (repository.isEmpty())
            repository = environment.value(QStringLiteral("RESTIC_REPOSITORY"));
        return nonEmpty({localPath(repository)});
    }
    if (processName == QLatin1String("duplicity")) {
        QStringList targets;
        // Position is not considered: each file URL counts, and a plain path such as the source
        // folder is passed over.
        for (const QString& argument : rest) {
            if (argument.startsWith(QLatin1String("file://")))
                targets.append(localPath(argument));
        }
        return nonEmpty(targets);
    }
    if (processName == QLatin1String("rsync") || processName == QLatin1String("cp") ||
        processName == QLatin1String("mv")) {
        // The last operand is the destination.
        for (qsizetype i = rest.size() - 1; i >= 0; --i) {
            // Searching from the end skips trailing options: "-a src /mnt/usb --delete" gives
            // "/mnt/usb". A remote last operand ends the search with an empty list, so the source
            // is never reported in its place.
            if (!rest[i].startsWith(QLatin1Char('-')))
                return nonEmpty({localPath(rest[i])});
        }
        return {};
    }
    return {};
}

} // namespace tovrin::backuputil
