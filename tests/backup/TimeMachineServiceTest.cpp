/*
 * Checks how backup status text is parsed, how it is matched to a volume, and how the external
 * tools are called. The static functions take plain text or values and are driven by tables of
 * rows, while the asynchronous members run against small shell scripts written for the test, whose
 * paths are handed to the service through ToolPaths. A script records its arguments in a file or
 * echoes them, so a test can check both what the service returned and what it asked for. Helpers
 * at the top turn results into short strings, so that rows can state expectations as text and
 * failures print readably.
 */
#include "backup/TimeMachineService.h"

#include "ProcessDescriptions.h"
#include "TestScripts.h"

#include <QFile>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Falling out of the switch yields "?", which is no row's expected text, so an unnamed value fails
// the comparison instead of passing for a known one.
QString describe(TimeMachineDissentActivity activity) {
    switch (activity) {
    case TimeMachineDissentActivity::idle:
        return QStringLiteral("idle");
    case TimeMachineDissentActivity::active:
        return QStringLiteral("active");
    case TimeMachineDissentActivity::indeterminate:
        return QStringLiteral("indeterminate");
    }
    return QStringLiteral("?");
}

// An empty optional means success and becomes "stopped". Only stopFailed is tested by name, so a
// further error kind would also print as "launchFailed".
QString describe(const std::optional<TimeMachineError>& error) {
    if (!error)
        return QStringLiteral("stopped");
    return error->kind == TimeMachineError::Kind::stopFailed ? QStringLiteral("stopFailed")
                                                             : QStringLiteral("launchFailed");
}

// Shown in place of an absent destination, so the expected column can be a plain QString. A
// destination that is present but empty stays different from one that is absent.
const QString noDestination = QStringLiteral("(none)");

// The destination is inserted between quotes without escaping, so pass only paths free of quotes
// and backslashes, or the block stops being readable and the row tests something else.
QString statusRunningTo(const QString& destination) {
    return QStringLiteral("Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n"
                          "    DestinationMountPoint = \"%1\";\n    Running = 1;\n    Stopping = 0;\n}\n")
        .arg(destination);
}

// Has neither a Stopping key nor a destination, so rows using it also check that missing keys read
// as false and as no destination.
const QString idleStatus = QStringLiteral("Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n"
                                          "    Percent = \"-1\";\n    Running = 0;\n}\n");

// Both paths are overwritten even when pgrep is left out: the service then gets an empty pgrep
// path, not the machine's own. Other tools keep their defaults, so a test that may reach one of
// them, such as pkexec, has to set it itself.
ToolPaths tools(const QString& tmutil, const QString& pgrep = QString()) {
    ToolPaths paths = ToolPaths::defaults();
    paths.tmutil = tmutil;
    paths.pgrep = pgrep;
    return paths;
}

// The marker text keeps a script that never ran apart from one that ran and wrote nothing; an
// empty result would blur the two.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not written)");
}

// A path that is set but cannot be started. Tests pair it with an empty path, because the two
// cases must end the same way.
const QString missingTool = QStringLiteral("/nonexistent/tovrin-test-tool");

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, which fills its rows. Renaming one of a pair without the other leaves the test without
// data.
class TimeMachineServiceTest : public QObject {
    Q_OBJECT
private slots:
    // A number is set when its integer part is exactly 1, and text when it is "1" or "true" in any
    // letter case. Everything else in the table, including lists, dictionaries and raw bytes, is
    // not set.
    void statusFlag_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("set");
        QTest::newRow("no value") << QVariant() << false;
        QTest::newRow("int 1") << QVariant(1) << true;
        QTest::newRow("int 0") << QVariant(0) << false;
        // Being non-zero is not enough: 2 and -1 both read as unset.
        QTest::newRow("int 2") << QVariant(2) << false;
        QTest::newRow("int -1") << QVariant(-1) << false;
        QTest::newRow("64-bit 1") << QVariant(qint64(1)) << true;
        // Would read as 1 if cut to 32 bits.
        QTest::newRow("64-bit 2^32 + 1") << QVariant(qint64(0x100000001LL)) << false;
        QTest::newRow("unsigned 1") << QVariant(1u) << true;
        // 0x100000001 is 4294967297, whose low 32 bits are 1, so the unsigned path needs the full
        // width as well.
        QTest::newRow("unsigned 64-bit 2^32 + 1") << QVariant(quint64(0x100000001ULL)) << false;
        QTest::newRow("real 1") << QVariant(1.0) << true;
        QTest::newRow("real 0") << QVariant(0.0) << false;
        // Reals count by their integer part, as the platform reads a number.
        QTest::newRow("real 0.6") << QVariant(0.6) << false;
        QTest::newRow("real 1.4 truncates to 1") << QVariant(1.4) << true;
        // Rounding would turn 1.99 into 2 and 0.6 into 1. These two rows tell truncation from
        // rounding; 1.4 gives 1 either way.
        QTest::newRow("real 1.99") << QVariant(1.99) << true;
        QTest::newRow("real 2.0") << QVariant(2.0) << false;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("text TRUE") << QVariant(QStringLiteral("TRUE")) << true;
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << true;
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        // Converting to a number would accept both "01" and " 1", as QString::toInt skips
        // surrounding spaces. The text itself has to be compared.
        QTest::newRow("text 01") << QVariant(QStringLiteral("01")) << false;
        QTest::newRow("text with spaces") << QVariant(QStringLiteral(" 1")) << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("list holding 1") << QVariant(QVariantList{QStringLiteral("1")}) << false;
        QTest::newRow("dictionary") << QVariant(QVariantMap{{QStringLiteral("Running"), 1}}) << false;
        // QVariant can convert a byte array to a number or a string, so the stored type must be
        // checked before converting; otherwise this would read as 1.
        QTest::newRow("data 1") << QVariant(QByteArray("1")) << false;
    }

    // QFETCH finds a column by the variable's name and checks its type, so a column renamed or
    // retyped in the data slot must change here too.
    void statusFlag() {
        QFETCH(QVariant, value);
        QFETCH(bool, set);
        QCOMPARE(TimeMachineService::statusFlag(value), set);
    }

    // There are two ways to read the text. A readable block in braces is taken by its keys; if
    // there is no block, or it is broken, empty or followed by other text, patterns are searched
    // in the raw text. The last column is a separate question: whether the text is a status at
    // all, which can be true with both flags false.
    void parseStatus_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("looksLikeStatus");
        QTest::newRow("heading then block") << statusRunningTo(QStringLiteral("/Volumes/Backup")) << true
                                            << false << "/Volumes/Backup" << true;
        // The nested Progress block and the quoted key must not upset reading of the keys after
        // it, and the space in the volume name must survive.
        QTest::newRow("block with nested progress")
            << "Backup session status:\n{\n    BackupPhase = Copying;\n    DestinationMountPoint = "
               "\"/Volumes/Backup "
               "Disk\";\n    Progress =     {\n        Percent = \"0.5\";\n        \"_raw_totalBytes\" = "
               "10;\n    "
               "};\n    Running = 1;\n    Stopping = 1;\n}\n"
            << true << true << "/Volumes/Backup Disk" << true;
        // The block is readable, so it wins over text outside it.
        QTest::newRow("block says idle, heading says running")
            << "Running = 1 Stopping = 1 DestinationMountPoint = \"/Volumes/X\"\n{ Running = 0; }" << false
            << false << noDestination << true;
        QTest::newRow("idle block") << idleStatus << false << false << noDestination << true;
        // A list in place of text costs only the destination; Running from the same block still
        // counts.
        QTest::newRow("destination that is not text is ignored")
            << "{ Running = 1; DestinationMountPoint = ( \"/Volumes/X\" ); }" << true << false
            << noDestination << true;
        QTest::newRow("word true, unquoted destination")
            << "{ Running = \"true\"; DestinationMountPoint = /Volumes/Unquoted; }" << true << false
            << "/Volumes/Unquoted" << true;
        QTest::newRow("no braces: patterns") << "Running = 1\nStopping = 1\n"
                                             << true << true << noDestination << true;
        // Also shows that the pattern needs no spaces around the equals sign.
        QTest::newRow("no braces: destination pattern")
            << "Running=1 DestinationMountPoint = \"/Volumes/X\"" << true << false << "/Volumes/X" << true;
        // The closing brace is missing, so the block cannot be read and the values come from the
        // patterns.
        QTest::newRow("unreadable block: patterns")
            << "{ Running = 1; Stopping = 0; DestinationMountPoint = \"/Volumes/Y\";\n"
            << true << false << "/Volumes/Y" << true;
        // The block itself is well formed, but "done" after the closing brace stops the text from
        // being read as one, and the patterns must still find the same values.
        QTest::newRow("trailing text after the block: patterns")
            << statusRunningTo(QStringLiteral("/Volumes/Z")) + "done\n"
            << true << false << "/Volumes/Z" << true;
        // A block with no entries does not win over the text outside it, unlike the block holding
        // Running = 0 above: here Running = 1 before the braces counts.
        QTest::newRow("empty block: patterns") << "Running = 1\n{\n}\n"
                                               << true << false << noDestination << true;
        // A search for "Running = 1" alone would match the start of "Running = 10". The digit must
        // end there, and since 10 is no flag value, the text does not count as a status either.
        QTest::newRow("Running = 10 is no flag")
            << "Running = 10" << false << false << noDestination << false;
        // An ASCII-only word boundary would see the number end before the accented letter and
        // accept it, so the boundary has to know Unicode letters.
        QTest::newRow("a letter beyond ASCII continues the number")
            << "Running = 1\u00e9" << false << false << noDestination << false;
        // A zero is still an answer: the flags are false, but the text is recognised as a status.
        // That is what separates idle from unknown in dissentActivity.
        QTest::newRow("Running = 0 pattern") << "Running = 0\n" << false << false << noDestination << true;
        QTest::newRow("blank") << " \n\t " << false << false << noDestination << false;
        QTest::newRow("empty") << "" << false << false << noDestination << false;
        QTest::newRow("unrelated text") << "tmutil: status requires root\n"
                                        << false << false << noDestination << false;
        // In a readable block the presence of the Running key is enough to recognise a status,
        // even when its value is no flag.
        QTest::newRow("dictionary with Running of any value")
            << "{ Running = maybe; }" << false << false << noDestination << true;
        QTest::newRow("dictionary with Running as a list")
            << "{ Running = (); }" << false << false << noDestination << true;
        QTest::newRow("dictionary without Running")
            << "{ ClientID = x; }" << false << false << noDestination << false;
        // Flags are read from the top level only, so a nested Running = 1 leaves isRunning false,
        // yet the text is still recognised as a status.
        QTest::newRow("running key nested deeper is not the flag")
            << "{ Progress = { Running = 1; }; }" << false << false << noDestination << true;
    }

    // Both functions get the same text, so a change to the parser that leaves looksLikeStatus
    // behind, or the reverse, shows up here.
    void parseStatus() {
        QFETCH(QString, output);
        QFETCH(bool, running);
        QFETCH(bool, stopping);
        QFETCH(QString, destination);
        QFETCH(bool, looksLikeStatus);
        const TimeMachineStatus status = TimeMachineService::parseStatus(output);
        QCOMPARE(status.isRunning, running);
        QCOMPARE(status.isStopping, stopping);
        QCOMPARE(status.destinationMountPoint.value_or(noDestination), destination);
        QCOMPARE(TimeMachineService::looksLikeStatus(output), looksLikeStatus);
    }

    // Gives different spellings of one volume the same text so that they can be compared: repeated
    // and trailing slashes go, dot components are resolved, and the data volume prefix is dropped
    // in front of a /Volumes entry.
    void normalizedVolumePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/Volumes/Backup"
                               << "/Volumes/Backup";
        QTest::newRow("data volume prefix") << "/System/Volumes/Data/Volumes/Backup/"
                                            << "/Volumes/Backup";
        QTest::newRow("trailing slashes") << "/Volumes/Backup///"
                                          << "/Volumes/Backup";
        QTest::newRow("doubled slashes") << "/Volumes//Backup"
                                         << "/Volumes/Backup";
        QTest::newRow("dot components") << "/Volumes/./Backup/."
                                        << "/Volumes/Backup";
        QTest::newRow("dot-dot components") << "/Volumes/Other/../Backup/sub/.."
                                            << "/Volumes/Backup";
        // Resolving the dots gives /System/Volumes/Data/Volumes/Backup, and dropping the prefix
        // then leaves /Volumes/Backup.
        QTest::newRow("dot-dot into the data volume prefix") << "/System/Volumes/Data/Volumes/X/../Backup"
                                                             << "/Volumes/Backup";
        // Trimming trailing slashes must stop at the last one, or the root would become an empty
        // path.
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("root with extra slashes") << "///"
                                                 << "/";
        QTest::newRow("media path untouched") << "/media/user/My Disk/"
                                              << "/media/user/My Disk";
        // The prefix is dropped only when a volume name follows. Here there is none, so the path
        // stays whole instead of shrinking to /Volumes.
        QTest::newRow("the prefix folder alone is not a volume") << "/System/Volumes/Data/Volumes"
                                                                 << "/System/Volumes/Data/Volumes";
    }

    void normalizedVolumePath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(TimeMachineService::normalizedVolumePath(path), expected);
    }

    // Active means running or stopping, running means running alone, and both need the destination
    // to be the volume or lie inside it. The two columns therefore differ only in the stopping
    // row.
    void backupOnVolume_data() {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("running");
        const QString backup = QStringLiteral("/Volumes/Backup");
        QTest::newRow("same path") << backup << statusRunningTo(backup) << true << true;
        QTest::newRow("destination through the data volume")
            << backup << statusRunningTo(QStringLiteral("/System/Volumes/Data/Volumes/Backup/")) << true
            << true;
        QTest::newRow("volume through the data volume")
            << "/System/Volumes/Data/Volumes/Backup" << statusRunningTo(backup) << true << true;
        QTest::newRow("destination inside the volume")
            << backup << statusRunningTo(QStringLiteral("/Volumes/Backup/Backups")) << true << true;
        QTest::newRow("volume with trailing slash")
            << "/Volumes/Backup/" << statusRunningTo(backup) << true << true;
        // A bare prefix test would take /Volumes/Backup2 for something on /Volumes/Backup; the
        // match has to end at a path separator.
        QTest::newRow("name that merely starts the same")
            << backup << statusRunningTo(QStringLiteral("/Volumes/Backup2")) << false << false;
        // Containment works one way only: a destination above the asked path does not make that
        // path busy.
        QTest::newRow("volume inside the destination")
            << "/Volumes/Backup/Backups" << statusRunningTo(backup) << false << false;
        // As raw text this begins with "/Volumes/Backup/", but it resolves to /Volumes/Other, so
        // paths must be normalized before they are compared.
        QTest::newRow("dot-dot leaves the volume")
            << backup << statusRunningTo(QStringLiteral("/Volumes/Backup/../Other")) << false << false;
        QTest::newRow("dot components stay on it")
            << backup << statusRunningTo(QStringLiteral("/Volumes/./Backup/./x/..")) << true << true;
        QTest::newRow("another volume")
            << backup << statusRunningTo(QStringLiteral("/Volumes/Other")) << false << false;
        QTest::newRow("stopping counts as active, not running")
            << backup << "{ Running = 0; Stopping = 1; DestinationMountPoint = \"/Volumes/Backup\"; }" << true
            << false;
        QTest::newRow("idle with destination")
            << backup << "{ Running = 0; Stopping = 0; DestinationMountPoint = \"/Volumes/Backup\"; }"
            << false << false;
        // A backup is running, but nothing ties it to this volume, so both answers are false.
        QTest::newRow("running without destination") << backup << "{ Running = 1; }" << false << false;
        QTest::newRow("pattern text")
            << backup << "Running = 1 DestinationMountPoint = \"/Volumes/Backup\"" << true << true;
        QTest::newRow("no status") << backup << "" << false << false;
    }

    void backupOnVolume() {
        QFETCH(QString, volume);
        QFETCH(QString, status);
        QFETCH(bool, active);
        QFETCH(bool, running);
        QCOMPARE(TimeMachineService::isBackupActive(volume, status), active);
        QCOMPARE(TimeMachineService::isBackupRunning(volume, status), running);
    }

    // Expected text gives pid, name and file path split by bars, with semicolons between
    // processes. An unreadable status blames the known backup programs that were found, and so
    // does a backup on this volume; an idle status or another destination gives nothing. A status
    // with a session list names the processes itself.
    void blockingProcesses_data() {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("status");
        QTest::addColumn<RunningProcessMap>("running");
        QTest::addColumn<QString>("expected");
        const QString backup = QStringLiteral("/Volumes/Backup");
        // restic is present without pids and must add nothing to the result.
        const RunningProcessMap all{{QStringLiteral("borg"), {310, 311}},
                                    {QStringLiteral("restic"), {}},
                                    {QStringLiteral("kopia"), {500}}};
        // Listed as kopia, restic, borg, while the results must come as borg, restic, kopia. That
        // is neither this order nor the alphabetical one, so only the program table's order
        // passes. Pid 900 belongs to a name outside that table and must not be reported.
        const RunningProcessMap withOthers{{QStringLiteral("kopia"), {500}},
                                           {QStringLiteral("restic"), {320}},
                                           {QStringLiteral("borg"), {310}},
                                           {QStringLiteral("unrelated"), {900}}};
        // An empty status says nothing about the volume, so it is not taken as idle: the programs
        // found are reported.
        QTest::newRow("unreadable status: every backup program")
            << backup << "" << all
            << "310|borg|/Volumes/Backup;311|borg|/Volumes/Backup;500|kopia|/Volumes/Backup";
        QTest::newRow("garbage status: backup programs in the table's order")
            << backup << "tmutil: something went wrong" << withOthers
            << "310|borg|/Volumes/Backup;320|restic|/Volumes/Backup;500|kopia|/Volumes/Backup";
        QTest::newRow("running to the volume: every backup program")
            << backup << statusRunningTo(backup) << withOthers
            << "310|borg|/Volumes/Backup;320|restic|/Volumes/Backup;500|kopia|/Volumes/Backup";
        // The trailing slash is ignored when matching the destination but kept in the reported
        // path, so callers get back the spelling they passed in.
        QTest::newRow("running to the volume: file path is the volume as given")
            << "/Volumes/Backup/" << statusRunningTo(backup) << all
            << "310|borg|/Volumes/Backup/;311|borg|/Volumes/Backup/;500|kopia|/Volumes/Backup/";
        // The status says this volume is in use, so the result must not be empty even if no
        // program was found: a single entry with pid 1 and the name "backup" is returned.
        QTest::newRow("running to the volume, no backup programs found")
            << backup << statusRunningTo(backup) << RunningProcessMap{} << "1|backup|/Volumes/Backup";
        // A known name with an empty pid list counts as not found, and an unrelated program does
        // not fill the gap.
        QTest::newRow("running to the volume, programs with no pids")
            << backup << statusRunningTo(backup)
            << RunningProcessMap{{QStringLiteral("borg"), {}}, {QStringLiteral("unrelated"), {900}}}
            << "1|backup|/Volumes/Backup";
        QTest::newRow("stopping on the volume")
            << backup << "{ Running = 0; Stopping = 1; DestinationMountPoint = \"/Volumes/Backup\"; }" << all
            << "310|borg|/Volumes/Backup;311|borg|/Volumes/Backup;500|kopia|/Volumes/Backup";
        QTest::newRow("running to another volume")
            << backup << statusRunningTo(QStringLiteral("/Volumes/Other")) << all << "";
        QTest::newRow("idle") << backup << idleStatus << all << "";
        // The status names each backup's processes: only those writing to this volume hold it.
        const QString sessions = QStringLiteral(
            "Backup session status:\n{\n    BackupTool = \"BorgBackup\";\n"
            "    DestinationMountPoint = \"/media/other\";\n    Running = 1;\n    Sessions = (\n"
            "        { BackupTool = \"BorgBackup\"; DestinationMountPoints = ( \"/media/other\" );\n"
            "          Processes = ( { Pid = 700; StartTime = 5; Name = \"borg\"; } ); },\n"
            "        { BackupTool = \"Timeshift\"; DestinationMountPoints = ( \"/run/timeshift/9/backup\", "
            "\"/Volumes/Backup\" );\n"
            "          Processes = ( { Pid = 800; StartTime = 6; Name = \"timeshift\"; },"
            " { Pid = 801; StartTime = 7; Name = \"rsync\"; } ); },\n    );\n}\n");
        // The top-level destination is /media/other, yet the second session matches through the
        // second of its mount points. Pids and names come from that session, so 310, 311 and 500
        // from the process map do not appear.
        QTest::newRow("sessions: the one writing here, by any of its mounts")
            << backup << sessions << all << "800|timeshift|/Volumes/Backup;801|rsync|/Volumes/Backup";
        // Only pid 700 from the matching session is reported, although the map also holds borg
        // under 310 and 311.
        QTest::newRow("sessions: another volume")
            << QStringLiteral("/media/other") << sessions << all << "700|borg|/media/other";
        // Running = 1 at the top level does not bring back the general list of programs: once
        // sessions are given and none writes here, the result is empty.
        QTest::newRow("sessions: a volume no backup writes to")
            << QStringLiteral("/media/third") << sessions << all << "";
    }

    void blockingProcesses() {
        QFETCH(QString, volume);
        QFETCH(QString, status);
        QFETCH(RunningProcessMap, running);
        QFETCH(QString, expected);
        QCOMPARE(describe(TimeMachineService::timeMachineBlockingProcesses(volume, status, running)),
                 expected);
    }

    // Text that cannot be recognised as a status is indeterminate, never idle. A backup on the
    // volume is active, and any other recognised status is idle unless a migration is under way.
    void dissentActivity_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("migration");
        QTest::addColumn<QString>("expected");
        const QString backup = QStringLiteral("/Volumes/Backup");
        QTest::newRow("empty") << "" << false << "indeterminate";
        QTest::newRow("blank") << "  \n" << false << "indeterminate";
        QTest::newRow("not a status") << "tmutil: No such file" << false << "indeterminate";
        QTest::newRow("running to the volume") << statusRunningTo(backup) << false << "active";
        // Migration casts doubt only on an idle answer; a backup seen on the volume stays active.
        QTest::newRow("running to the volume during migration")
            << statusRunningTo(backup) << true << "active";
        QTest::newRow("stopping on the volume")
            << "{ Running = 0; Stopping = 1; DestinationMountPoint = \"/Volumes/Backup\"; }" << false
            << "active";
        QTest::newRow("running to another volume")
            << statusRunningTo(QStringLiteral("/Volumes/Other")) << false << "idle";
        QTest::newRow("idle text") << "Running = 0" << false << "idle";
        // The same text as the row above, with only the migration flag changed, turns idle into
        // indeterminate.
        QTest::newRow("idle text during migration") << "Running = 0" << true << "indeterminate";
        QTest::newRow("idle block") << idleStatus << false << "idle";
    }

    void dissentActivity() {
        QFETCH(QString, status);
        QFETCH(bool, migration);
        QFETCH(QString, expected);
        QCOMPARE(describe(TimeMachineService::dissentActivity(status, QStringLiteral("/Volumes/Backup"),
                                                              migration)),
                 expected);
    }

    // Each line is trimmed and must then be one whole decimal number from 1 to 2147483647. Other
    // lines are skipped without stopping the rest, and the order of the output is kept.
    void parsePids_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<std::int32_t>>("expected");
        QTest::newRow("empty") << "" << QList<std::int32_t>{};
        QTest::newRow("one per line") << "310\n311\n" << QList<std::int32_t>{310, 311};
        QTest::newRow("no final newline") << "310\n311" << QList<std::int32_t>{310, 311};
        QTest::newRow("blank lines") << "\n\n42\n\n\n7\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("surrounding spaces") << "  42 \t\n\t7\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("carriage returns") << "42\r\n7\r\n" << QList<std::int32_t>{42, 7};
        QTest::newRow("unicode line separators")
            << "42\u20287\u20299\u008511" << QList<std::int32_t>{42, 7, 9, 11};
        QTest::newRow("non-numeric lines") << "abc\n42\n12abc\n1.5\n0x1f\n4 2\n7\n"
                                           << QList<std::int32_t>{42, 7};
        QTest::newRow("plus sign") << "+42\n" << QList<std::int32_t>{42};
        QTest::newRow("largest pid") << "2147483647\n" << QList<std::int32_t>{2147483647};
        // 2147483648 is one more than a signed 32-bit integer holds. Such lines are dropped, not
        // wrapped or clamped, and the 5 after them is still read.
        QTest::newRow("out of range") << "2147483648\n99999999999\n5\n" << QList<std::int32_t>{5};
        // Zero and negative ids name process groups when signalled.
        QTest::newRow("zero and negatives dropped") << "0\n-1\n-42\n3\n" << QList<std::int32_t>{3};
        // Cut to 32 bits, -2147483649 would become 2147483647, a valid-looking pid, so the range
        // must be checked before narrowing.
        QTest::newRow("negative out of range") << "-2147483649\n" << QList<std::int32_t>{};
    }

    void parsePids() {
        QFETCH(QString, output);
        QFETCH(QList<std::int32_t>, expected);
        QCOMPARE(TimeMachineService::parsePids(output), expected);
    }

    // Backslashes are doubled because the shell's printf, not the C++ compiler, is to expand the
    // escapes.
    void statusOutputIsTheToolsStandardOutput_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("status block")
            << QByteArray("printf 'Backup session status:\\n{\\n    Running = 0;\\n}\\n'")
            << "Backup session status:\n{\n    Running = 0;\n}\n";
        // printf repeats its format for each argument, so a second argument would show up as
        // another pair of brackets.
        QTest::newRow("asks for status") << QByteArray("printf '[%s]' \"$@\"") << "[status]";
        QTest::newRow("standard error left out") << QByteArray("echo oops >&2; echo out") << "out\n";
        // Octal 303 251 are the two UTF-8 bytes of é.
        QTest::newRow("UTF-8 text")
            << QByteArray("printf 'DestinationMountPoint = \"/Volumes/\\303\\251t\\303\\251\"'")
            << "DestinationMountPoint = \"/Volumes/été\"";
        // Byte 351 does not form valid UTF-8 here. The whole output is discarded, including the
        // readable Running line, instead of passing on a destination with a replaced character
        // that would match no volume.
        QTest::newRow("a byte that is not UTF-8")
            << QByteArray("printf 'Running = 1\\nDestinationMountPoint = \"\\351\"\\n'") << "";
        // 303 opens a two-byte sequence that never ends. A decoder may hold such a byte back
        // without an error, so the end of the input needs a check of its own.
        QTest::newRow("a cut-off UTF-8 sequence at the end")
            << QByteArray("printf 'Running = 1 \\303'") << "";
        QTest::newRow("no output") << QByteArray("exit 0") << "";
    }

    // waitFor runs an event loop until the coroutine finishes, which lets the child process
    // deliver its output while the test waits.
    void statusOutputIsTheToolsStandardOutput() {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        TestScripts scripts;
        const TimeMachineService service(tools(scripts.write(QStringLiteral("tmutil"), script)));
        QCOMPARE(QCoro::waitFor(service.statusOutput()), expected);
    }

    // Here a tool that cannot be run gives an empty text and no error, the same result as a tool
    // that prints nothing.
    void statusOutputIsEmptyWithoutTheTool() {
        for (const QString& path : {QString(), missingTool}) {
            const TimeMachineService service(tools(path));
            QCOMPARE(QCoro::waitFor(service.statusOutput()), QString());
        }
    }

    void stopBackup_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("exit 0") << QByteArray("exit 0") << "stopped";
        QTest::newRow("exit 1") << QByteArray("echo 'not running' >&2; exit 1") << "stopFailed";
        // The shell kills itself and so leaves no ordinary exit code; that must not pass for a
        // zero exit.
        QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$") << "stopFailed";
    }

    // The recording line goes in front of the row's script because those scripts end the shell;
    // placed after them it would never run.
    void stopBackup() {
        QFETCH(QByteArray, script);
        QFETCH(QString, outcome);
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        const QString tmutil =
            scripts.write(QStringLiteral("tmutil"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n").arg(argsFile).toUtf8() + script);
        const TimeMachineService service(tools(tmutil));
        const auto error = QCoro::waitFor(service.stopBackup());
        QCOMPARE(describe(error), outcome);
        if (error)
            QCOMPARE(error->description(), QStringLiteral("Failed to stop Time Machine backup"));
        // Without a volume the tool gets this single argument and no --destination. The check
        // holds for the failing rows as well.
        QCOMPARE(readFile(argsFile), QByteArray("stopbackup\n"));
    }

    // For one volume: only its backups are asked; one that runs as another user is asked again
    // with administrator rights, the same request through pkexec.
    void stopBackupForAVolume_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QByteArray>("pkexec");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QByteArray>("log");
        // One argument per line, so "/media/Backup Disk" on a single line proves that the path
        // travels as one argument and is not split at the space.
        const QByteArray request = "stopbackup\n--destination\n/media/Backup Disk\n";
        QTest::newRow("own backup") << QByteArray("exit 0") << QByteArray("exit 0") << "stopped"
                                    << "tool\n" + request;
        // Exit code 4 is what leads to the second attempt. The log shows the order: the tool alone
        // first, then pkexec with the tool's path followed by the same arguments. The pkexec
        // script does not start the tool, so "tool" appears once. %TOOL% is filled in later, as
        // the script's path is not known yet.
        QTest::newRow("root's backup, authorised")
            << QByteArray("exit 4") << QByteArray("exit 0") << "stopped"
            << "tool\n" + request + "pkexec\n%TOOL%\n" + request;
        // The second attempt is made and logged, but its non-zero exit code decides the outcome.
        QTest::newRow("root's backup, prompt dismissed")
            << QByteArray("exit 4") << QByteArray("exit 126") << "stopFailed"
            << "tool\n" + request + "pkexec\n%TOOL%\n" + request;
        // The pkexec script would succeed here, so a wrong retry would show both in the outcome
        // and in the log.
        QTest::newRow("other failures are not retried")
            << QByteArray("exit 1") << QByteArray("exit 0") << "stopFailed"
            << "tool\n" + request;
    }

    // Both scripts append to one log with >>, which keeps the order of the calls. With a single >
    // the pkexec script would erase the tool's entry.
    void stopBackupForAVolume() {
        QFETCH(QByteArray, tool);
        QFETCH(QByteArray, pkexec);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, log);
        TestScripts scripts;
        const QString logFile = scripts.dir() + QStringLiteral("/log");
        ToolPaths paths = tools(scripts.write(
            QStringLiteral("tovrin-backuputil"),
            QStringLiteral("printf '%s\\n' tool \"$@\" >> '%1'\n").arg(logFile).toUtf8() + tool));
        // Must be set before the service is built from these paths; left at its default, the retry
        // would go to the system's pkexec and could ask for a password.
        paths.pkexec = scripts.write(
            QStringLiteral("pkexec"),
            QStringLiteral("printf '%s\\n' pkexec \"$@\" >> '%1'\n").arg(logFile).toUtf8() + pkexec);
        const TimeMachineService service(paths);
        QCOMPARE(describe(QCoro::waitFor(service.stopBackup(QStringLiteral("/media/Backup Disk")))), outcome);
        log.replace("%TOOL%", paths.tmutil.toUtf8());
        QCOMPARE(readFile(logFile), log);
    }

    // Not being able to start the tool is kept apart from a tool that ran and failed: the kind is
    // launchFailed, and the description must differ from the stopFailed text.
    void stopBackupWithoutTheToolIsALaunchFailure() {
        for (const QString& path : {QString(), missingTool}) {
            const TimeMachineService service(tools(path));
            const auto error = QCoro::waitFor(service.stopBackup());
            // Also guards the lines below: an empty optional reads "stopped", so the comparison
            // fails and returns before error is dereferenced.
            QCOMPARE(describe(error), QStringLiteral("launchFailed"));
            QVERIFY(!error->description().isEmpty());
            QCOMPARE_NE(error->description(), QStringLiteral("Failed to stop Time Machine backup"));
        }
    }

    // The -x option makes pgrep match the whole name, so a longer name containing it is not
    // counted. The printed lines " 311" and "0" show that the output goes through the rules of
    // parsePids: spaces trimmed, zero dropped.
    void pidsAsksPgrepForTheExactName() {
        TestScripts scripts;
        const QString argsFile = scripts.dir() + QStringLiteral("/args");
        const QString pgrep =
            scripts.write(QStringLiteral("pgrep"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'; printf '310\\n 311\\n0\\n'")
                              .arg(argsFile)
                              .toUtf8());
        const TimeMachineService service(tools(QString(), pgrep));
        QCOMPARE(QCoro::waitFor(service.pids(QStringLiteral("backupd-helper"))),
                 (QList<std::int32_t>{310, 311}));
        QCOMPARE(readFile(argsFile), QByteArray("-x\nbackupd-helper\n"));
    }

    // No match, a tool that cannot be started and an empty path give the same empty list, so a
    // caller cannot tell them apart.
    void pidsIsEmptyWhenNothingMatchesOrNoTool() {
        TestScripts scripts;
        // pgrep exits 1 when no process matches.
        const QString pgrep = scripts.write(QStringLiteral("pgrep"), "exit 1");
        for (const QString& path : {pgrep, missingTool, QString()}) {
            const TimeMachineService service(tools(QString(), path));
            QCOMPARE(QCoro::waitFor(service.pids(QStringLiteral("backupd"))), QList<std::int32_t>{});
        }
    }

    // The script answers only calls of the form -x and one name, and exits 2 otherwise, so a call
    // asking for several names at once would find nothing and fail the test.
    void runningSystemProcessesCoversEveryDaemon() {
        TestScripts scripts;
        const QString pgrep =
            scripts.write(QStringLiteral("pgrep"), "[ \"$1\" = -x ] && [ $# -eq 2 ] || exit 2\n"
                                                   "case \"$2\" in\n"
                                                   "  borg) printf '310\\n311\\n' ;;\n"
                                                   "  kopia) echo 500 ;;\n"
                                                   "  *) exit 1 ;;\n"
                                                   "esac");
        const TimeMachineService service(tools(QString(), pgrep));
        RunningProcessMap expected;
        // Names without a match must still be in the map with an empty list. Starting from the
        // table keeps the test valid when a program is added, as long as borg and kopia remain in
        // it.
        for (const auto& name : backupToolNames())
            expected.insert(name, {});
        expected[QStringLiteral("borg")] = {310, 311};
        expected[QStringLiteral("kopia")] = {500};
        QCOMPARE(QCoro::waitFor(service.runningSystemProcesses()), expected);
    }
};

// Creates a QCoreApplication, which supplies the event handling the awaited processes need without
// requiring a display. The .moc include must follow because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TimeMachineServiceTest)
#include "TimeMachineServiceTest.moc"
