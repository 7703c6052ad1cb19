/*
 * Checks how the output of lsof becomes a list of processes that hold files on a volume. The first
 * tests feed text straight to the static parser; later ones run shell scripts in place of lsof and
 * follow the path from command line through parser to report. The identify step compares the pids
 * that were named with a process table, which FakePlatform supplies with the parents, start times
 * and facts a test gives it. The last tests check what the report says when the tool times out,
 * crashes, fails or prints far too much.
 */
#include "processes/ProcessDetector.h"
#include "platform/CommandRunner.h"

#include "FakePlatform.h"
#include "ProcessDescriptions.h"
#include "TestScripts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// qFatal ends the whole run: a missing fixture would otherwise parse as an empty list and fail
// with a misleading comparison.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(TOVRIN_FIXTURES_DIR "/lsof/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The lookup method is set along with the path, since the path alone would leave the choice of
// method to the defaults.
ToolPaths toolsWithLsof(const QString& lsof) {
    ToolPaths tools = ToolPaths::defaults();
    tools.holderLookup = ToolPaths::HolderLookup::lsof;
    tools.lsof = lsof;
    return tools;
}

} // namespace

class ProcessDetectorTest : public QObject {
    Q_OBJECT
private slots:
    // Field output has one value a line, and its first letter is the tag: p for the pid, c for the
    // command, n for a file. A p line opens a process, and what follows belongs to it until the
    // next p. Expected strings read pid|name|file, joined by semicolons.
    void parsesFieldOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name with spaces, first file wins")
            << "p123\ncGoogle Chrome Helper\nn/Volumes/X/a.txt\nn/Volumes/X/b.txt\n"
            << "123|Google Chrome Helper|/Volumes/X/a.txt";
        QTest::newRow("no command line: empty name") << "p7\nn/m/f\n"
                                                     << "7||/m/f";
        // abc is no number, so the name x and the file after it are dropped with it instead of
        // going to a neighbour. Reading picks up again at p8.
        QTest::newRow("unparsable pid silences its files") << "pabc\ncx\nn/m/ignored\np8\ncy\nn/m/kept\n"
                                                           << "8|y|/m/kept";
        // The second p1 neither adds an entry nor changes the first: pid 1 keeps the name a and
        // the file /m/1.
        QTest::newRow("pid seen again is not repeated") << "p1\nca\nn/m/1\np2\ncb\nn/m/2\np1\ncc\nn/m/3\n"
                                                        << "1|a|/m/1;2|b|/m/2";
        // Pid 2 has no c line. Without the reset it would be reported under the name of the
        // process before it.
        QTest::newRow("name resets at each pid") << "p1\ncfirst\nn/m/1\np2\nn/m/2\n"
                                                 << "1|first|/m/1;2||/m/2";
        QTest::newRow("empty output") << ""
                                      << "";
        // No process is open yet, so neither the file nor the name has an owner.
        QTest::newRow("files before any pid") << "n/m/orphan\ncname\n"
                                              << "";
        QTest::newRow("other tags ignored") << "p5\nfcwd\ncsh\ntDIR\nn/m\n"
                                            << "5|sh|/m";
        // The last line counts even without a newline after it, otherwise the file of pid 9 would
        // be lost.
        QTest::newRow("blank lines and missing final newline") << "\n\np9\n\ncz\nn/m/z"
                                                               << "9|z|/m/z";
        QTest::newRow("empty pid") << "p\ncx\nn/m/x\n"
                                   << "";
        // 99999999999 does not fit into a 32-bit int. A value that wrapped round would name some
        // unrelated process.
        QTest::newRow("pid out of range") << "p99999999999\ncx\nn/m/x\n"
                                          << "";
        // To kill(), 0 means the caller's own group and -1 nearly everything the caller may
        // signal, so such entries must not reach code that sends signals. Pid 4 after them is
        // still read.
        QTest::newRow("pids that would name process groups") << "p0\nn/a\np-1\nn/b\np4\nn/c\n"
                                                             << "4||/c";
        // An n line with nothing behind the tag still shows that the process holds something, so
        // pid 3 is listed with an empty path.
        QTest::newRow("empty file name still counts") << "p3\ncq\nn\n"
                                                      << "3|q|";
        // Read as Latin-1, the bytes 0xff and 0xfe become characters of their own and have to come
        // out of the parser unchanged. The garbage line before p12 is skipped like an unknown tag.
        QTest::newRow("binary garbage") << QString::fromLatin1("\x01\x02garbage\np12\nc\xff\xfe\nn/m/x\n")
                                        << QString::fromLatin1("12|\xff\xfe|/m/x");
    }

    void parsesFieldOutput() {
        QFETCH(QString, output);
        QFETCH(QString, expected);
        QCOMPARE(describe(ProcessDetector::parseFieldOutput(output)), expected);
    }

    void keepsNamesAsLsofEscapesThem() {
        // Real output for files named with a space, a tab, a backslash, a newline, a Latin-1 byte
        // and UTF-8, and a command whose name has a space (cut at 15 characters by the kernel).
        const auto processes = ProcessDetector::parseFieldOutput(QString::fromUtf8(fixture("odd-names.txt")));
        // A doubled backslash in these literals is one character, so the tab file is expected as a
        // backslash and the letter t. The parser leaves lsof's escapes as they were printed and
        // does not turn them back into bytes.
        const QStringList expected{
            QStringLiteral("6436|sleep|/tmp/lsoffix/with space"),
            QStringLiteral("6437|sleep|/tmp/lsoffix/tab\\there"),
            QStringLiteral("6438|sleep|/tmp/lsoffix/back\\\\slash"),
            QStringLiteral("6439|sleep|/tmp/lsoffix/new\\nline"),
            QStringLiteral("6440|sleep|/tmp/lsoffix/caf\\xe9"),
            QStringLiteral("6441|sleep|/tmp/lsoffix/été"),
            QStringLiteral("6443|sleep with spac|/tmp/lsoffix/with space"),
        };
        QCOMPARE(describe(processes), expected.join(QLatin1Char(';')));
    }

    void parsesARealFullListing() {
        const QString text = QString::fromUtf8(fixture("root-fs.txt"));
        const auto processes = ProcessDetector::parseFieldOutput(text);
        // Counts the lines that start with p and a digit, independently of the parser. The group
        // (^|\n) stands for a line start, since ^ without the multiline option matches just at the
        // beginning of the text.
        QCOMPARE(processes.size(), int(text.count(QRegularExpression(QStringLiteral("(^|\n)p\\d+")))));
        QSet<int> pids;
        for (const auto& p : processes) {
            QVERIFY(p.pid > 0);
            QVERIFY(!p.name.isEmpty());
            QVERIFY(p.filePath.startsWith(QLatin1Char('/')));
            pids.insert(p.pid);
        }
        // A set drops duplicates, so equal sizes mean that no pid was listed twice.
        QCOMPARE(pids.size(), processes.size());
    }

    void handlesVeryLongOutput() {
        QString text;
        // Each process gets two files, which makes 40000 n lines. The last entry must be pid 20000
        // with /v/a20000, the first of its two files, so nothing was cut off at the end.
        constexpr int kProcesses = 20000;
        for (int pid = 1; pid <= kProcesses; ++pid)
            text += QStringLiteral("p%1\ncproc %1\nn/v/a%1\nn/v/b%1\n").arg(pid);
        const auto processes = ProcessDetector::parseFieldOutput(text);
        QCOMPARE(processes.size(), kProcesses);
        QCOMPARE(processes.last().pid, kProcesses);
        QCOMPARE(processes.last().filePath, QStringLiteral("/v/a%1").arg(kProcesses));
    }

    void runsLsofWithTheFieldCommandLine() {
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        // Like lsof: prints what it found, exits 1 anyway (some files could not be checked).
        const QString lsof = scripts.write(
            QStringLiteral("lsof"),
            QStringLiteral("printf '%s\\n' \"$@\" > '%1'; printf 'p42\\ncless\\nn/media/My Disk/f\\n'; "
                           "echo 'lsof: WARNING' >&2; exit 1")
                .arg(argsFile)
                .toUtf8());
        FakePlatform platform;
        // The holder the script prints has to exist in the process table, or the identify step
        // would drop it.
        platform.addProcess(42);
        ProcessDetector detector(platform, m_runner, toolsWithLsof(lsof));
        const auto processes =
            QCoro::waitFor(detector.findBlockingProcesses(QStringLiteral("/media/My Disk")));
        // The exit status 1 and the warning on stderr do not discard the holder that was printed.
        QCOMPARE(describe(processes), QStringLiteral("42|less|/media/My Disk/f"));
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // +c0 lifts lsof's own limit on the length of command names, and pcn asks for the three
        // tags the parser reads. The path stays one argument despite its space.
        QCOMPARE(args.readAll(), QByteArray("+c0\n-F\npcn\n/media/My Disk\n"));
    }

    void noToolOrNoPathMeansNoHolders() {
        FakePlatform platform;
        // A tool that cannot be started gives an empty list here. The reason is visible through
        // detectHolders, which returns it as a note.
        ProcessDetector missing(platform, m_runner, toolsWithLsof(QStringLiteral("/nonexistent/lsof")));
        QVERIFY(QCoro::waitFor(missing.findBlockingProcesses(QStringLiteral("/media/x"))).isEmpty());

        // A path lsof would read as an option is never handed to it.
        TestScripts scripts;
        const QString marker = scripts.dir() + QStringLiteral("/ran");
        // Had this script run, it would print a holder as well as leave the marker, so both checks
        // below would notice.
        const QString lsof = scripts.write(
            QStringLiteral("lsof"), QStringLiteral("touch '%1'; echo p1; echo n/x").arg(marker).toUtf8());
        ProcessDetector detector(platform, m_runner, toolsWithLsof(lsof));
        // One path looks like an option, one is relative and one is empty: none of them starts
        // with a slash, as a mount point does.
        for (const QString& path : {QStringLiteral("-K"), QStringLiteral("media/x"), QString()})
            QVERIFY(QCoro::waitFor(detector.findBlockingProcesses(path)).isEmpty());
        QVERIFY(!QFile::exists(marker));
    }

    // seenStart is what was noted when the holder was listed. To count as running, the process
    // must exist, must not have ended and must still have that start time; permission to signal it
    // plays no part.
    void processRunningMeansTheProcessThatWasSeen_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<quint64>("seenStart");
        QTest::addColumn<bool>("running");
        const quint64 same = FakePlatform::startTimeOf(500);
        QTest::newRow("ours") << true << true << false << same << true;
        QTest::newRow("another user's") << true << false << false << same << true;
        QTest::newRow("gone") << false << false << false << same << false;
        QTest::newRow("a zombie") << true << true << true << same << false;
        // Pid 500 exists, but its start time is 7 off from the one that was seen, so it is a
        // different process.
        QTest::newRow("pid taken by another process") << true << true << false << same + 7 << false;
    }

    void processRunningMeansTheProcessThatWasSeen() {
        QFETCH(bool, exists);
        QFETCH(bool, permitted);
        QFETCH(bool, ended);
        QFETCH(quint64, seenStart);
        QFETCH(bool, running);
        FakePlatform platform;
        if (exists) {
            platform.addProcess(500, permitted);
            // The facts are read back and written again, so that ended changes while the start
            // time and the rest stay as addProcess set them.
            ProcessInfo info = *platform.processInfo(500);
            info.ended = ended;
            platform.setProcessInfo(500, info);
        }
        ProcessDetector detector(platform, m_runner, ToolPaths::defaults());
        QCOMPARE(detector.isProcessRunning({500, seenStart}), running);
        // The answer comes from the process table alone: not even a probe with signal 0 may be
        // sent.
        QVERIFY(platform.sentSignals().isEmpty());
    }

    // What lsof names is checked against the process table: this program and what it started never
    // hold anything, the programs it was started from are marked, ended ones are dropped.
    // The role and the name come from what the system shows of the process, not from the name lsof
    // printed (cut at 15 bytes, or the interpreter's).
    void identifyGivesEachHolderItsRole() {
        FakePlatform platform;
        for (const pid_t pid : {70, 71, 72, 73, 74})
            platform.addProcess(pid);
        // 70 and 71 have the same name and no unit, so the third fact alone tells them apart:
        // timeshift makes one a backup, bash leaves the other ordinary.
        platform.facts[70] = {QStringLiteral("rsync"), {}, {QStringLiteral("timeshift")}};
        platform.facts[71] = {QStringLiteral("rsync"), {}, {QStringLiteral("bash")}};
        platform.facts[72] = {QStringLiteral("minidlnad"), QStringLiteral("minidlna.service"), {}};
        platform.facts[73] = {QStringLiteral("backintime"), {}, {}}; // python3 running backintime.py
        // 74: nothing readable; lsof's name decides.
        QList<BlockingProcess> named;
        for (const auto& [pid, name] : {std::pair{70, "rsync"},
                                        {71, "rsync"},
                                        {72, "minidlnad"},
                                        {73, "python3"},
                                        {74, "tracker-miner-fs-3"}})
            named.append(BlockingProcess{pid, QString::fromLatin1(name), QStringLiteral("/v")});
        ProcessDetector detector(platform, m_runner, ToolPaths::defaults());
        const auto identified = detector.identify(named);
        // The size is checked before the loop, which reads roles by index and relies on the result
        // keeping the order of the input.
        QCOMPARE(identified.size(), 5);
        const QList<ProcessRole> roles{ProcessRole::backup, ProcessRole::ordinary, ProcessRole::serviceUnit,
                                       ProcessRole::backup, ProcessRole::indexer};
        for (qsizetype i = 0; i < identified.size(); ++i)
            QCOMPARE(identified[i].role, roles[i]);
        QCOMPARE(identified[2].unit, QStringLiteral("minidlna.service"));
        // Named as the system shows it: the script, not its interpreter.
        QCOMPARE(identified[3].name, QStringLiteral("backintime"));
        // The system shows nothing for 74, so lsof's name stays, and it is also what makes the
        // process an indexer.
        QCOMPARE(identified[4].name, QStringLiteral("tracker-miner-fs-3"));
    }

    void identifiesWhatLsofNamed() {
        FakePlatform platform;
        platform.setOwnPid(50);
        auto add = [&](pid_t pid, pid_t parent, bool ended = false) {
            platform.addProcess(pid);
            ProcessInfo info = *platform.processInfo(pid);
            info.parent = parent;
            info.ended = ended;
            platform.setProcessInfo(pid, info);
        };
        // The calls build the chain 1, 30, 40, 50, 51, 52 from parent to child, with 60 as a
        // second child of 30 and 53 added later as a second child of 50.
        add(40, 30); // the shell that started us
        add(30, 1);  // the terminal
        add(50, 40); // ourselves
        add(51, 50); // our lsof
        add(52, 51); // its helper
        add(60, 30); // an editor in the same terminal
        add(61, 1, true);
        QList<BlockingProcess> named;
        // 70 was not added to the table, like a process that went away after lsof had printed it.
        for (const pid_t pid : {1, 30, 40, 50, 51, 52, 60, 61, 70})
            named.append(BlockingProcess{pid, QStringLiteral("p%1").arg(pid), QStringLiteral("/v")});
        add(53, 50); // a program this one started that is not one of its tools
        named.append(BlockingProcess{53, QStringLiteral("p53"), QStringLiteral("/v")});
        // OwnChildren holds the pids of the tools the runner started. 51 is in it, so 51 and its
        // child 52 are dropped; 53 has the same parent as 51 but is not in it, and stays a holder.
        auto children = std::make_shared<OwnChildren>();
        children->add(51);
        const CommandRunner ownRunner(children);
        ProcessDetector detector(platform, ownRunner, ToolPaths::defaults());
        const auto identified = detector.identify(named);
        QStringList seen;
        for (const auto& p : identified) {
            seen.append(QStringLiteral("%1%2").arg(p.pid).arg(p.startedTovrin ? "*" : ""));
            // Pid 1 was not added by this test, so its start time is not compared.
            if (p.pid > 1)
                QCOMPARE(p.startTime, FakePlatform::startTimeOf(p.pid));
        }
        // 50, 51, 52, 61 and 70 are dropped. 60 shares the terminal but did not start this
        // program, so it has no star, and 53 comes last because it was appended last.
        QCOMPARE(seen.join(' '), QStringLiteral("1 30* 40* 60 53"));
    }

    void reportsWhetherTheLookSawEverything_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("seesEverything");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("holders");
        // The literal puts real newlines between the shell's quotes, so printf has no escapes to
        // expand.
        const QByteArray found = "printf 'p42\ncless\nn/v/f\n'; ";
        QTest::newRow("found") << found + "exit 0" << true << true << QString() << 1;
        // lsof also exits with 1 when it finds nothing, so this status without output is a
        // complete answer.
        QTest::newRow("nothing found") << QByteArray("exit 1") << true << true << QString() << 0;
        // With exec, sleep takes the place of the shell, so ending the tool ends sleep too and no
        // grandchild keeps the output pipe open. What was printed before the limit is still
        // reported.
        QTest::newRow("timed out") << found + "exec sleep 30" << true << false
                                   << QStringLiteral("lsof timed out after 0.5 s") << 1;
        QTest::newRow("crashed") << found + "kill -SEGV $$" << true << false
                                 << QStringLiteral("lsof was ended by signal 11") << 1;
        QTest::newRow("failed") << QByteArray("exit 2") << true << false
                                << QStringLiteral("lsof failed with exit status 2") << 0;
        // The script is the same as for nothing found. The platform's restricted view alone turns
        // the empty list into an incomplete one.
        QTest::newRow("cannot see other users")
            << QByteArray("exit 1") << false << false
            << QStringLiteral("other users' programs cannot be seen without "
                              "administrator rights")
            << 0;
    }

    void reportsWhetherTheLookSawEverything() {
        QFETCH(QByteArray, script);
        QFETCH(bool, seesEverything);
        QFETCH(bool, complete);
        QFETCH(QString, note);
        QFETCH(int, holders);
        TestScripts scripts;
        FakePlatform platform;
        platform.addProcess(42);
        platform.seesEverything = seesEverything;
        // The limit of 500 ms is what the timeout row expects to read as 0.5 s in the note.
        ProcessDetector detector(platform, m_runner,
                                 toolsWithLsof(scripts.write(QStringLiteral("lsof"), script)),
                                 std::chrono::milliseconds(500));
        const HolderReport report = QCoro::waitFor(detector.detectHolders(QStringLiteral("/v")));
        QCOMPARE(report.complete, complete);
        QCOMPARE(report.note, note);
        QCOMPARE(report.processes.size(), holders);

        ProcessDetector missing(platform, m_runner, toolsWithLsof(scripts.dir() + QStringLiteral("/none")));
        const HolderReport notRun = QCoro::waitFor(missing.detectHolders(QStringLiteral("/v")));
        QVERIFY(!notRun.complete);
        // Just the beginning is compared, which leaves the rest of the note free to change.
        QVERIFY(notRun.note.startsWith(QStringLiteral("lsof could not be started")));
    }

    // A tool that floods its output: a bounded list, the rest counted, never a hang or a huge menu.
    void floodedOutputIsCapped() {
        TestScripts scripts;
        FakePlatform platform;
        // Pids 100 to 299 exist, 200 in all, while the script prints 100 to 99999.
        for (pid_t pid = 100; pid < 100 + 200; ++pid)
            platform.addProcess(pid);
        const QString lsof = scripts.write(
            QStringLiteral("lsof"),
            "i=100; while [ $i -lt 100000 ]; do printf 'p%d\ncx\nn/v/f\n' $i; i=$((i+1)); done");
        ProcessDetector detector(platform, m_runner, toolsWithLsof(lsof));
        const HolderReport report = QCoro::waitFor(detector.detectHolders(QStringLiteral("/v")));
        QCOMPARE(report.processes.size(), HolderReport::maxListed);
        // 99900 processes are printed, and those beyond the cap are counted as omitted. Pids that
        // are missing from the table count as well, since 200 of them exist at most.
        QCOMPARE(report.omitted, 100000 - 100 - HolderReport::maxListed);
    }

private:
    const CommandRunner m_runner;
};

// Runs on a QCoreApplication: the lookups need an event loop for their child processes and their
// time limit, but no display.
QTEST_GUILESS_MAIN(ProcessDetectorTest)
#include "ProcessDetectorTest.moc"
