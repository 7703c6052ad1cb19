/*
 * Runs the built program with German locale settings and checks that its output holds the expected
 * German text and no longer piece of the English catalog. The pieces are read from the translation
 * source, and both output streams are searched for them. Volume tests mount loop volumes below a
 * shared temporary directory and, for the refusals, first bring one into a state that forbids the
 * eject. Holders and undo steps are locals declared after their volume, so they are cleared away
 * before it, also when a check fails halfway.
 */
#include "support/PathCodec.h"

#include "LoopVolume.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

#include <sys/mount.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const QString kTovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
const QString kDiskutil = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-diskutil");

// The English a user could read: each text of the Linux English catalog as it shows (its
// translation where it has one), cut at its placeholders; a piece of three words or more is a
// sentence's worth that German output must not hold.
QStringList englishPieces() {
    QFile file(QStringLiteral(TOVRIN_SOURCE_DIR "/i18n/tovrin_en.ts"));
    // An empty list would make each later search find nothing and pass; initTestCase() guards
    // against that by asking for more than 100 pieces.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList shown;
    QString source;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // A message gives its source before its translation, so the source is kept until the
        // translation element comes and is added there.
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Finished translations carry no type attribute. For an unfinished one, just the
            // source counts as shown.
            const bool finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            shown.append(source);
            if (finished && !text.isEmpty())
                shown.append(text);
        } else if (xml.name() == QLatin1String("numerusform")) {
            shown.append(xml.readElementText());
        }
    }
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+|n)"));
    // Single letters are no words here. A text such as "%1 is in use by %2" is cut into an empty
    // piece, " is in use by " and another empty one; the middle has four words and stays.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList pieces;
    for (const QString& text : std::as_const(shown)) {
        for (const QString& piece : text.split(placeholder)) {
            // Words one after another (QString::count would count overlapping matches).
            int words = 0;
            for (auto match = word.globalMatch(piece); match.hasNext(); match.next())
                ++words;
            // Shorter pieces are dropped, since one or two words may well occur in German output
            // too. Trimming lets a piece match whatever spacing or line break surrounds it.
            if (words >= 3)
                pieces.append(piece.trimmed());
        }
    }
    pieces.removeDuplicates();
    return pieces;
}

// The first English piece `output` holds, if any.
QString englishIn(const QByteArray& output) {
    // The catalog is parsed at the first call and kept for the rest of the run.
    static const QStringList pieces = englishPieces();
    const QString text = QString::fromUtf8(output);
    for (const QString& piece : pieces) {
        // A plain, case-sensitive search. A piece has at least three words and so is never empty,
        // which leaves the empty return value free to mean that nothing was found.
        if (text.contains(piece))
            return piece;
    }
    return {};
}

// LANGUAGE outranks LANG when the language of messages is chosen, so both are given.
const QStringList kGerman{QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LANGUAGE=de")};

// Either branch settles the variable, so the caller's own setting cannot decide which way the
// eject is done. The default is in the program; tests pass false to go through the disk tool.
ProgramRun tovrinInGerman(const QStringList& arguments, bool inProcess = true) {
    QStringList environment = kGerman;
    // As root the eject is done in the program itself; with the variable, by the disk tool.
    QProcessEnvironment env = terminalEnvironment(environment);
    if (inProcess)
        env.remove(QStringLiteral("TOVRIN_DISKUTIL"));
    else
        env.insert(QStringLiteral("TOVRIN_DISKUTIL"), kDiskutil);
    return runProgram(kTovrin, arguments, env, 120000);
}

// Holds a volume by its working directory alone. The shell replaces itself with sleep, so the pid
// QProcess knows is the sleep's own, and the tests can expect the line "pid  sleep  path" for it.
struct Holder {
    QProcess process;
    bool start(const QString& dir) {
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 300")});
        if (!process.waitForStarted(5000))
            return false;
        // Until the exec is done, this link still points to the shell, and a listing made too
        // early would name that instead of sleep. So the start counts as done once the target ends
        // in "/sleep".
        const QString exe = QStringLiteral("/proc/%1/exe").arg(process.processId());
        return QTest::qWaitFor([&] { return QFile::symLinkTarget(exe).endsWith(QLatin1String("/sleep")); },
                               5000);
    }
    // Runs also when a check returns early, so that no sleep stays behind on the volume for its
    // 300 seconds.
    ~Holder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

// The help and "not external" tests need no volume. Those that unmount one are skipped unless
// TOVRIN_ISOLATED is set, while the list test merely needs real volumes.
class GermanCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The check itself must see English where there is some.
        QVERIFY(englishPieces().size() > 100);
        // Both samples have a name or paths where the catalog has placeholders. They can be found
        // just because the texts are cut there; a whole text with its "%1" would never appear in
        // real output.
        QVERIFY(!englishIn("Stick was not ejected: it is in use by\n").isEmpty());
        QVERIFY(!englishIn("\"/media/x\" is also mounted at \"/mnt/x\"").isEmpty());
    }

    void theListIsInGerman() {
        REQUIRE_REAL_VOLUMES();
        LoopVolume held(m_dir.path(), QFile::encodeName(m_dir.path()) + "/listed", QStringLiteral("Belegt"));
        QVERIFY2(held.isValid(), qPrintable(held.error()));
        LoopVolume idle(m_dir.path(), QFile::encodeName(m_dir.path()) + "/idle", QStringLiteral("Frei"));
        QVERIFY2(idle.isValid(), qPrintable(idle.error()));
        const QString path = decodePath(held.mountPath());
        Holder holder;
        QVERIFY(holder.start(path));

        const ProgramRun run = tovrinInGerman({QStringLiteral("list")});
        QCOMPARE(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.out);
        // Path and UUID go in with one arg() call, so a "%2" inside the path would not be taken
        // for a placeholder and filled again.
        QVERIFY2(out.contains(QStringLiteral("Belegt\n    Pfad: %1\n    UUID: %2\n    verwendet von:\n")
                                  .arg(path, held.uuid())),
                 run.out.constData());
        // The pid is set right-aligned in seven places: 4123 becomes three spaces and "4123". A
        // field width needs an arg() call of its own, so the path follows in a second one.
        QVERIFY2(out.contains(QStringLiteral("%1  sleep  %2").arg(holder.process.processId(), 7).arg(path)),
                 run.out.constData());
        QVERIFY2(out.contains(QStringLiteral("Frei\n    Pfad: %1\n    UUID: %2\n    nicht in Verwendung\n")
                                  .arg(decodePath(idle.mountPath()), idle.uuid())),
                 run.out.constData());
        // Both streams are joined, so an English text fails the test wherever it is printed; the
        // message names the piece found.
        QVERIFY2(englishIn(run.out + run.err).isEmpty(), qPrintable(englishIn(run.out + run.err)));
    }

    void helpAndUsageErrorsAreInGerman_data() {
        // Exit codes as the rows expect them: 0 for help, 2 for a command line that is wrong, 1
        // for one that is right but cannot be carried out here.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("german");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringLiteral("Aufruf: tovrin [");
        QTest::newRow("eject help") << QStringList{QStringLiteral("eject"), QStringLiteral("--help")} << 0
                                    << QStringLiteral("Aufruf: tovrin eject");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("list"), QStringLiteral("--jason")} << 2
            << QStringLiteral("tovrin list: unbekannte Option \"--jason\"\nAufruf:");
        QTest::newRow("no path") << QStringList{QStringLiteral("eject")} << 2
                                 << QStringLiteral("kein Einhängepfad angegeben");
        QTest::newRow("window without a desktop")
            << QStringList{QStringLiteral("--window")} << 1 << QStringLiteral("braucht eine Desktop-Sitzung");
    }
    void helpAndUsageErrorsAreInGerman() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, german);
        const ProgramRun run = tovrinInGerman(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Looked for in both streams, so a row need not say where its text is printed. It is a
        // part of the output, as the help goes on after it.
        QVERIFY2(QString::fromUtf8(run.out + run.err).contains(german), (run.out + run.err).constData());
        QVERIFY2(englishIn(run.out + run.err).isEmpty(), qPrintable(englishIn(run.out + run.err)));
    }

    // Refused for each kind of reason, through the disk tool and in the program alike: the words
    // come from Tovrin's table, not from the tool's English.
    void refusedEjectsAreInGerman_data() {
        // Four states, each in two ways, give eight rows with names like "held, disk tool". Qt
        // Test stores the C string as a QString, which is the type the column declares.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("inProcess");
        for (const char* setup : {"held", "covered", "frozen", "mounted elsewhere"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, disk tool").arg(setup))) << setup << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, in process").arg(setup))) << setup << true;
        }
    }
    void refusedEjectsAreInGerman() {
        REQUIRE_REAL_VOLUMES();
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            QSKIP("unmounts: runs only in a private pid and mount namespace (isolated.sh)");
        QFETCH(QString, setup);
        QFETCH(bool, inProcess);
        // A directory for each row, because the names "stick" and "other" come back in all of
        // them.
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/refused-XXXXXX"));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/stick", QStringLiteral("Stick"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        // The same path in two forms: raw bytes for the system calls, decoded text for the
        // arguments and the expected messages.
        const QByteArray raw = volume.mountPath();
        Holder holder;
        QString expected;
        std::function<void()> undo;
        // Captures `undo` by reference, because it is still empty here and is filled by the branch
        // taken, after its setup has worked. The guard is the last of these locals, so the state
        // is undone first, then the holder ends, then the volume goes.
        const auto undone = qScopeGuard([&undo] {
            if (undo)
                undo();
        });
        if (setup == QLatin1String("held")) {
            QVERIFY(holder.start(path));
            expected =
                QStringLiteral("Stick wurde nicht ausgeworfen: es wird verwendet von\n  %1  sleep  %2\n")
                    .arg(holder.process.processId(), 7)
                    .arg(path);
        } else if (setup == QLatin1String("covered")) {
            // A tmpfs on the same mount point hides the volume beneath it. Its source name,
            // "cover", is what the message must quote.
            QCOMPARE(::mount("cover", raw.constData(), "tmpfs", 0, nullptr), 0);
            // Unmounting by path takes the topmost mount, so this removes the cover and leaves the
            // volume.
            undo = [raw] { ::umount2(raw.constData(), 0); };
            // One arg() call fills every "%1" in the text, so the path appears both in the
            // explanation and in the suggested command.
            expected =
                QStringLiteral("Stick wurde nicht ausgeworfen: Aushängen fehlgeschlagen: „%1“ ist von tmpfs "
                               "„cover“ verdeckt, das darüber eingehängt ist; hängen Sie dieses zuerst aus "
                               "(umount \"%1\")\n")
                    .arg(path);
        } else if (setup == QLatin1String("frozen")) {
            // The command's result is null when it failed, in which case nothing is left to undo.
            // A frozen file system blocks writes until it is thawed, so the undo step must run
            // before the volume is taken down.
            QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), path}).isNull());
            undo = ([path] { runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path}); });
            expected = QStringLiteral(
                           "Stick wurde nicht ausgeworfen: Aushängen fehlgeschlagen: es ist eingefroren "
                           "(fsfreeze) und bliebe ausgehängt eingefroren, ohne Einhängung, von der aus es "
                           "sich auftauen ließe; tauen Sie es zuerst auf (fsfreeze -u \"%1\")\n")
                           .arg(path);
        } else {
            const QString other = dir.path() + QStringLiteral("/other");
            QVERIFY(QDir().mkpath(other));
            // A bind mount shows the same file system at a second path, so unmounting the first
            // would leave it in use. The message must name both.
            QCOMPARE(::mount(raw.constData(), encodePath(other).constData(), nullptr, MS_BIND, nullptr), 0);
            undo = [other] { ::umount2(encodePath(other).constData(), 0); };
            expected =
                QStringLiteral("Stick wurde nicht ausgeworfen: Aushängen fehlgeschlagen: „%1“ ist auch unter "
                               "„%2“ eingehängt\n")
                    .arg(path, other);
        }

        const ProgramRun run = tovrinInGerman({QStringLiteral("eject"), path}, inProcess);
        QCOMPARE(run.exitCode, 1);
        // Compared whole, so a further line, such as one passed on from the disk tool, fails the
        // test as well.
        QCOMPARE(QString::fromUtf8(run.err), expected);
        QVERIFY2(englishIn(run.out + run.err).isEmpty(), qPrintable(englishIn(run.out + run.err)));
        QVERIFY(isMountedAt(path));
    }

    // The root directory is mounted on any system, so this needs neither a loop volume nor the
    // isolated namespace. The message begins with the program's name, whereas a refused eject
    // begins with the volume's.
    void aVolumeThatIsNotExternalIsSaidSoInGerman() {
        const ProgramRun run = tovrinInGerman({QStringLiteral("eject"), QStringLiteral("/")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("tovrin: „/“ ist kein eingehängtes externes Volume"),
                 run.err.constData());
        QVERIFY2(englishIn(run.out + run.err).isEmpty(), qPrintable(englishIn(run.out + run.err)));
    }

    void aSafeEjectIsInGerman() {
        REQUIRE_REAL_VOLUMES();
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            QSKIP("unmounts: runs only in a private pid and mount namespace (isolated.sh)");
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/safe", QStringLiteral("Sicher"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        // Passing false sends this eject through the disk tool, so the German success line is
        // checked for that way.
        const ProgramRun run = tovrinInGerman({QStringLiteral("eject"), path}, false);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out, QByteArray("Sicher wurde sicher ausgeworfen.\n"));
        QVERIFY2(englishIn(run.out + run.err).isEmpty(), qPrintable(englishIn(run.out + run.err)));
        QVERIFY(!isMountedAt(path));
        // The program unmounted the volume, not the LoopVolume object, which has to be told before
        // its destructor runs.
        volume.markUnmounted();
    }

private:
    // Outlives the locals of each test, so the volumes mounted below it are gone before the
    // directory is removed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(GermanCommandLineTest)
#include "GermanCommandLineTest.moc"
