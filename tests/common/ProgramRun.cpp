/*
 * Runs a program to its end and collects its output, with helpers that prepare its environment,
 * quote text for a shell and pick one volume out of JSON output.
 */
#include "ProgramRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace tovrin::test {

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs) {
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started; the result is then exit code -1 with empty
    // output.
    if (!process.waitForFinished(timeoutMs))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QProcessEnvironment terminalEnvironment(const QStringList& extra) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Only the first "=" splits, so "A=b=c" sets A to "b=c". Added last, an entry can bring back a
    // variable removed above.
    for (const QString& variable : extra)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return environment;
}

QString shellQuoted(const QString& text) {
    QString escaped = text;
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    escaped.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QJsonObject listedVolume(const QByteArray& json, const QString& path) {
    for (const auto& value : QJsonDocument::fromJson(json).array()) {
        if (value.toObject().value(QStringLiteral("path")).toString() == path)
            return value.toObject();
    }
    return QJsonObject();
}

} // namespace tovrin::test
