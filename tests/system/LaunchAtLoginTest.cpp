#include "system/LaunchAtLogin.h"

#include "support/Diagnostics.h"

#include "EventLoopWaits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace tovrin;
using tovrin::test::drain;

namespace {

// A missing file reads as an empty array, so comparing before and after also works when there is
// no entry.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content. It creates no folders, so a test that writes an entry itself has
// to make "autostart" first.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT
private slots:
    void enablingWritesAnEntryThatStartsTheProgram() {
        QTemporaryDir config;
        // A space, a double quote and a dollar sign each need quoting in an Exec line. The program
        // does not have to exist for the entry to be written.
        const QString program = config.filePath(QStringLiteral("my apps/to\"vrin $HOME"));
        LaunchAtLogin login(config.path(), program);
        QVERIFY(!login.isEnabled());
        login.setEnabled(true);
        QTRY_VERIFY(QFile::exists(login.entryPath()));
        QVERIFY(login.isEnabled());
        const QByteArray entry = readAll(login.entryPath());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        // The Exec line must survive a desktop's unquoting: run it through a shell the same way.
        const QByteArray exec = entry.mid(entry.indexOf("\nExec=") + 6).split('\n').first();
        QString unescaped = QString::fromUtf8(exec);
        // Undoes the escaping of desktop entry strings, where a backslash is written twice. Two
        // backslashes before $HOME become one, and inside double quotes the shell then takes the
        // dollar sign literally.
        unescaped.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        QProcess shell;
        // printf adds no newline, so the output can be compared exactly. A path split at an
        // unquoted space would print its parts joined without the space and fail.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + unescaped});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), program);
        QCOMPARE(LaunchAtLogin::entryProgram(login.entryPath()), program);

        // Switching off removes the file; it does not mark the entry as hidden.
        login.setEnabled(false);
        QTRY_VERIFY(!QFile::exists(login.entryPath()));
        QVERIFY(!login.isEnabled());
    }

    // An installed program is started by its name, so the entry outlives a reinstall elsewhere on
    // the PATH; an entry left by a build that is gone is written again at start.
    void theEntryNamesTheInstalledCommandAndIsRepaired() {
        QTemporaryDir config;
        QTemporaryDir bin;
        const QString installed = bin.filePath(QStringLiteral("tovrin"));
        writeFile(installed, "#!/bin/sh\n");
        // A search of the PATH accepts only executable files.
        QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // Put in front, so this copy is found before a program of the same name installed on the
        // machine. The variable belongs to the whole process and is put back at the end for the
        // later tests.
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        QCOMPARE(LaunchAtLogin::command(installed), QStringLiteral("tovrin"));
        // Same file name as the installed command, but another path: it must keep its full path
        // and not be shortened to "tovrin".
        const QString build = config.filePath(QStringLiteral("build/src/tovrin"));
        QCOMPARE(LaunchAtLogin::command(build), build);

        // An entry a removed build directory left behind.
        QDir().mkpath(config.filePath(QStringLiteral("autostart")));
        LaunchAtLogin login(config.path(), installed);
        // The build path was never created, which makes this entry stale.
        writeFile(login.entryPath(), "[Desktop Entry]\nType=Application\nExec=\"" + build.toUtf8() + "\"\n");
        QCOMPARE(LaunchAtLogin::entryProgram(login.entryPath()), build);
        QCoro::waitFor(login.repairStaleEntry());
        QCOMPARE(LaunchAtLogin::entryProgram(login.entryPath()), QStringLiteral("tovrin"));
        // A working entry, or a disabled one, is left as it is.
        const QByteArray repaired = readAll(login.entryPath());
        QCoro::waitFor(login.repairStaleEntry());
        QCOMPARE(readAll(login.entryPath()), repaired);
        // Names the same missing program as the stale entry above, so Hidden=true is what keeps
        // the repair away.
        const QByteArray disabled = "[Desktop Entry]\nHidden=true\nExec=\"" + build.toUtf8() + "\"\n";
        writeFile(login.entryPath(), disabled);
        QCoro::waitFor(login.repairStaleEntry());
        QCOMPARE(readAll(login.entryPath()), disabled);
        qputenv("PATH", path);
    }

    void aFailedChangeSpringsBackOnce() {
        QTemporaryDir config;
        // A file where the autostart folder should be: the entry cannot be written, even as root.
        writeFile(config.filePath(QStringLiteral("autostart")), "not a folder");
        LaunchAtLogin login(config.path(), QStringLiteral("/usr/bin/tovrin"));
        QSignalSpy changes(&login, &LaunchAtLogin::isEnabledChanged);
        std::FILE* sink = std::tmpfile();
        setDiagnosticStream(sink);
        login.setEnabled(true);
        QVERIFY(login.isEnabled()); // the switch moves at once
        QTRY_VERIFY(!login.isEnabled());
        // A second attempt would have started with the spring-back: let it end.
        QVERIFY(drain());
        setDiagnosticStream(nullptr);
        std::rewind(sink);
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, sink);
        std::fclose(sink);
        const QByteArray printed(buffer, qsizetype(n));
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.startsWith("Failed to enable launch at login: "));
        // Moved on, then back: no second attempt.
        QCOMPARE(changes.count(), 2);
    }

    void followsChangesMadeElsewhere_data() {
        QTest::addColumn<QByteArray>("entry"); // null: no file
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no entry") << QByteArray() << false;
        QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nExec=tovrin\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=tovrin\nHidden=true\n") << false;
        // Spaces around the equals sign are accepted, and an entry without an Exec line still
        // counts as enabled.
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden = false\n") << true;
        // Only a Hidden key inside the [Desktop Entry] group switches the entry off.
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\n[Other]\nHidden=true\n") << true;
    }

    void followsChangesMadeElsewhere() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        QTemporaryDir config;
        QDir().mkpath(config.filePath(QStringLiteral("autostart")));
        LaunchAtLogin login(config.path(), QStringLiteral("/usr/bin/tovrin"));
        QVERIFY(!login.isEnabled());
        if (!entry.isNull())
            writeFile(login.entryPath(), entry);
        const QByteArray before = readAll(login.entryPath());
        QSignalSpy changes(&login, &LaunchAtLogin::isEnabledChanged);
        QCoro::waitFor(login.refreshStatus());
        QCOMPARE(login.isEnabled(), enabled);
        QCOMPARE(changes.count(), enabled ? 1 : 0); // told only when it changed
        // A write would have started with the refresh: let it end.
        QVERIFY(drain());
        QCOMPARE(readAll(login.entryPath()), before); // following never writes
    }
};

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "LaunchAtLoginTest.moc"
