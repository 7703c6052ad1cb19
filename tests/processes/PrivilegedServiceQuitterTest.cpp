#include "processes/PrivilegedServiceQuitter.h"

#include "ProcessChecks.h"
#include "TestScripts.h"
#include "volumes/Volume.h"

#include <QFile>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace tovrin {

// Readable QCOMPARE failures; found by argument-dependent lookup.
char* toString(PrivilegedQuitOutcome outcome) {
    switch (outcome) {
    case PrivilegedQuitOutcome::ran:
        return qstrdup("ran");
    case PrivilegedQuitOutcome::cancelled:
        return qstrdup("cancelled");
    case PrivilegedQuitOutcome::failed:
        return qstrdup("failed");
    }
    return qstrdup("?");
}

} // namespace tovrin

namespace {

ToolPaths toolsWithPkexec(const QString& pkexec) {
    ToolPaths tools = ToolPaths::defaults();
    tools.pkexec = pkexec;
    return tools;
}

// A stand-in for pkexec that records its argument count and arguments, one a line, then runs `tail`.
QString fakePkexec(TestScripts& scripts, const QString& argsFile, const QString& tail) {
    return scripts.write(QStringLiteral("pkexec"),
                         QStringLiteral("printf '%s\\n' \"$#\" \"$@\" > '%1'\n%2").arg(argsFile, tail).toUtf8());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Pkexec { script, missing, empty };

} // namespace

class PrivilegedServiceQuitterTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QTRY_VERIFY(zombieChildren().isEmpty()); }

    void outcomeFollowsPkexec_data() {
        QTest::addColumn<Pkexec>("pkexec");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<PrivilegedQuitOutcome>("expected");
        QTest::newRow("success") << Pkexec::script << "exit 0" << PrivilegedQuitOutcome::ran;
        QTest::newRow("pkill found nothing") << Pkexec::script << "exit 1" << PrivilegedQuitOutcome::ran;
        QTest::newRow("prompt dismissed") << Pkexec::script << "exit 126" << PrivilegedQuitOutcome::cancelled;
        QTest::newRow("not authorised or not found") << Pkexec::script << "exit 127" << PrivilegedQuitOutcome::failed;
        QTest::newRow("pkill error") << Pkexec::script << "exit 2" << PrivilegedQuitOutcome::failed;
        // The status of a signalled process must not be read as an exit code.
        QTest::newRow("killed by a signal") << Pkexec::script << "kill -9 $$" << PrivilegedQuitOutcome::failed;
        // SIGHUP is number 1, which as an exit status would read "ran". Perl (essential on Debian)
        // restores the default action even when the test runs with SIGHUP ignored.
        QTest::newRow("killed by SIGHUP") << Pkexec::script
                                          << "exec perl -e '$SIG{HUP} = \"DEFAULT\"; kill \"HUP\", $$; sleep 5'"
                                          << PrivilegedQuitOutcome::failed;
        QTest::newRow("pkexec missing") << Pkexec::missing << QString() << PrivilegedQuitOutcome::failed;
        QTest::newRow("no pkexec on this system") << Pkexec::empty << QString() << PrivilegedQuitOutcome::failed;
    }

    void outcomeFollowsPkexec() {
        QFETCH(Pkexec, pkexec);
        QFETCH(QString, tail);
        QFETCH(PrivilegedQuitOutcome, expected);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        QString path;
        switch (pkexec) {
        case Pkexec::script:
            path = fakePkexec(scripts, argsFile, tail);
            break;
        case Pkexec::missing:
            path = scripts.dir() + QStringLiteral("/no-such-pkexec");
            break;
        case Pkexec::empty:
            break;
        }
        PrivilegedServiceQuitter quitter(toolsWithPkexec(path));

        QCOMPARE(QCoro::waitFor(quitter.quit(QStringLiteral("backupd"))), expected);
        QCOMPARE(QFile::exists(argsFile), pkexec == Pkexec::script);
    }

    void runsPkillWithTheExactName_data() {
        QTest::addColumn<QString>("name");
        for (const auto& name : systemProcessNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void runsPkillWithTheExactName() {
        QFETCH(QString, name);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        PrivilegedServiceQuitter quitter(toolsWithPkexec(fakePkexec(scripts, argsFile, QStringLiteral("exit 0"))));

        QCOMPARE(QCoro::waitFor(quitter.quit(name)), PrivilegedQuitOutcome::ran);
        QCOMPARE(readAll(argsFile), QByteArray("3\n/usr/bin/pkill\n-x\n") + name.toUtf8() + '\n');
    }

    void startsNothingForOtherNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary process") << QStringLiteral("less");
        QTest::newRow("an indexing service") << QStringLiteral("mds");
        QTest::newRow("capitalised") << QStringLiteral("Backupd");
        QTest::newRow("upper case") << QStringLiteral("SYSTEMMIGRATIOND");
        QTest::newRow("pattern") << QStringLiteral("backup.*");
        QTest::newRow("prefix") << QStringLiteral("backup");
        QTest::newRow("single quotes") << QStringLiteral("'backupd'");
        QTest::newRow("double quotes") << QStringLiteral("\"backupd\"");
        QTest::newRow("inner space") << QStringLiteral("backupd helper");
        QTest::newRow("leading space") << QStringLiteral(" backupd");
        QTest::newRow("trailing space") << QStringLiteral("backupd ");
        QTest::newRow("command separator") << QStringLiteral("backupd;touch x");
        QTest::newRow("command substitution") << QStringLiteral("backupd$(touch x)");
        QTest::newRow("newline") << QStringLiteral("backupd\nless");
        QTest::newRow("trailing newline") << QStringLiteral("backupd\n");
        QTest::newRow("option") << QStringLiteral("-9");
        QTest::newRow("empty") << QString();
    }

    void startsNothingForOtherNames() {
        QFETCH(QString, name);
        TestScripts scripts;
        const QString marker = scripts.dir() + QStringLiteral("/ran");
        PrivilegedServiceQuitter quitter(
            toolsWithPkexec(scripts.write(QStringLiteral("pkexec"), QStringLiteral("touch '%1'").arg(marker).toUtf8())));

        QCOMPARE(QCoro::waitFor(quitter.quit(name)), PrivilegedQuitOutcome::failed);
        QVERIFY(!QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(PrivilegedServiceQuitterTest)
#include "PrivilegedServiceQuitterTest.moc"
