#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tovrin::test {

// What a program run to its end printed, and how it ended.
struct ProgramRun {
    int exitCode = -1; // -1: it did not end normally, or not within the time
    QByteArray out;
    QByteArray err;
};

// Runs `program` to its end, at most `timeoutMs`, in `environment` (this process's when empty).
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = {}, int timeoutMs = 60000);
// This process's environment as a terminal has it, outside any desktop session, with `extra`
// ("NAME=value") added.
QProcessEnvironment terminalEnvironment(const QStringList& extra = {});
// `text` in single quotes for /bin/sh.
QString shellQuoted(const QString& text);
// The entry of `tovrin list --json` output for the volume at `path`; empty when it is not listed.
QJsonObject listedVolume(const QByteArray& json, const QString& path);

} // namespace tovrin::test
