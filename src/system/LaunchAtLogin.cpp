/*
 * Keeps one autostart file and a cached flag in step. setEnabled changes the flag and signals at
 * once, then apply writes or removes the file on a worker. When that fails, revertTo puts the old
 * value back through setEnabled with m_isReverting set, which signals but writes nothing;
 * refreshStatus uses the same route to bring a change on disk into the flag. The coroutines copy
 * what the worker needs and hold a QPointer, since the object may be destroyed while they wait.
 */
#include "system/LaunchAtLogin.h"

#include "support/Diagnostics.h"
#include "support/PathCodec.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace tovrin {

namespace {

// Writes or removes the entry; returns what went wrong, or nothing.
std::optional<QString> writeEntry(const QString& path, const QString& exec, bool enabled) {
    if (!enabled) {
        QFile file(path);
        // An entry that is already gone counts as removed, so disabling twice is no error.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return file.errorString();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file that commit() renames into place, so a failure leaves
    // the earlier entry whole. commit() also fails after a failed write(), which is why that
    // result is not looked at separately.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Tovrin\n"
                             "Comment=Eject external drives safely\n"
                             "Icon=tovrin\n"
                             "Exec=" +
                             exec.toUtf8() +
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    file.write(entry);
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString configDir, QString executable, QObject* parent)
    : QObject(parent), m_configDir(std::move(configDir)), m_executable(std::move(executable)) {
    // Read directly, not on a worker, so that the property is right as soon as the object exists.
    m_isEnabled = entryEnables(entryPath());
}

QString LaunchAtLogin::entryPath() const {
    return m_configDir + QStringLiteral("/autostart/tovrin.desktop");
}

bool LaunchAtLogin::entryEnables(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    // The first Hidden key in the main group decides; one in another group is passed over. Spaces
    // around the equals sign are allowed, and a longer key such as "HiddenX=" does not match. A
    // readable file without the key counts as enabled.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.startsWith("Hidden") && line.mid(6).trimmed().startsWith('='))
            return line.mid(line.indexOf('=') + 1).trimmed() != "true";
    }
    return true;
}

// For example /opt/a$b% becomes /opt/a\$b%% after the first two steps, and "/opt/a\\$b%%" with its
// quotes once the backslash is doubled.
QString LaunchAtLogin::execLine(const QString& program) {
    // Inside double quotes `"`, backquote, `$` and backslash take a backslash; then the whole value
    // is a desktop-entry string, where a backslash is written twice. `%` is doubled for field codes.
    QString quoted;
    for (const QChar c : displayPath(program)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString value = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Must come before the newline step, or the backslash that step adds would be doubled as well.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

void LaunchAtLogin::setEnabled(bool enabled) {
    // Setting the current value again does nothing, except while reverting: then the signal goes
    // out even if the value is the same.
    if (m_isEnabled == enabled && !m_isReverting)
        return;
    m_isEnabled = enabled;
    emit isEnabledChanged(enabled);
    if (m_isReverting)
        return;
    apply(enabled);
}

QString LaunchAtLogin::command(const QString& executable) {
    const QFileInfo program(executable);
    const QString found = QStandardPaths::findExecutable(program.fileName());
    // Canonical paths see through symbolic links: a link on the PATH to this very file counts,
    // another program of the same name does not.
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == program.canonicalFilePath())
        return program.fileName();
    return executable;
}

QString LaunchAtLogin::entryProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Exec=")))
            continue;
        // Undo execLine: the string escape, then the quoting.
        QString value = line.mid(5);
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        // Without quotes the program ends at the first space: "tovrin --x" gives "tovrin".
        if (!value.startsWith(QLatin1Char('"')))
            return value.section(QLatin1Char(' '), 0, 0);
        QString program;
        // Stops at the closing quote, so arguments after it are dropped. The character after a
        // backslash is taken as it is, so an escaped quote does not end the name: \$ gives back $.
        for (qsizetype i = 1; i < value.size() && value[i] != QLatin1Char('"'); ++i) {
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            program += value[i];
        }
        return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return {};
}

QCoro::Task<> LaunchAtLogin::repairStaleEntry() {
    QPointer<LaunchAtLogin> self(this);
    const QString path = entryPath();
    auto stale = [path] {
        // A missing or hidden entry is not stale; writing it again would turn autostart back on.
        if (!entryEnables(path))
            return false;
        const QString program = entryProgram(path);
        // The two forms that command can give: a path is checked where it points, a bare name is
        // looked up on the PATH.
        return program.contains(QLatin1Char('/')) ? !QFileInfo(program).isExecutable()
                                                  : QStandardPaths::findExecutable(program).isEmpty();
    };
    if (co_await runOnWorker(std::move(stale)) && self)
        co_await apply(true);
}

QCoro::Task<> LaunchAtLogin::apply(bool enabled) {
    QPointer<LaunchAtLogin> self(this);
    const QString path = entryPath();
    // Worked out before the wait, so that the worker's lambda holds plain copies and touches no
    // member.
    const QString exec = execLine(command(m_executable));
    auto write = [path, exec, enabled] { return writeEntry(path, exec, enabled); };
    const std::optional<QString> error = co_await runOnWorker(std::move(write));
    if (!error)
        co_return;
    // Uses no member, so the failure is reported even when the object is gone; the revert below
    // needs it alive.
    writeDiagnostic(QStringLiteral("Failed to %1 launch at login: %2")
                        .arg(enabled ? QStringLiteral("enable") : QStringLiteral("disable"), *error));
    if (self)
        revertTo(!enabled);
}

// The flag is set just for this synchronous call. Without it a failed write would start the
// opposite write, and if that failed too, the two could go on in turn.
void LaunchAtLogin::revertTo(bool value) {
    m_isReverting = true;
    setEnabled(value);
    m_isReverting = false;
}

QCoro::Task<> LaunchAtLogin::refreshStatus() {
    QPointer<LaunchAtLogin> self(this);
    const QString path = entryPath();
    auto read = [path] { return entryEnables(path); };
    const bool enabled = co_await runOnWorker(std::move(read));
    // The file already holds this value, so it is taken over without a write; an unchanged value
    // gives no signal.
    if (self && enabled != m_isEnabled)
        revertTo(enabled);
}

} // namespace tovrin
