#include "app/CommandLine.h"
#include "app/ListCommand.h"
#include "processes/ToolPaths.h"
#include "support/PathCodec.h"
#include "volumes/VolumeMonitor.h"

#include "FakePlatform.h"
#include "ProgramRun.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// A terminal, not a desktop session: no tray.
ProgramRun runTovrin(const QStringList& arguments, const QStringList& session = {}) {
    // With the default empty `session` the program sees no display; rows that need one pass the
    // variables in.
    return runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"), arguments,
                      terminalEnvironment(session), 30000);
}

// Volumes whose paths are hard to complete: a blank, quotes and a backslash, a byte that is not
// UTF-8, a text-reordering control, a tab, a leading dash; holders and kernel holds with paths of
// their own, and a name that reads like a path in the JSON.
QList<Volume> awkwardVolumes() {
    Volume blank;
    blank.name = QStringLiteral("My Disk");
    blank.path = QStringLiteral("/media/user/My Disk");
    BlockingProcess holder;
    holder.pid = 4242;
    holder.name = QStringLiteral("less");
    holder.filePath = QStringLiteral("/media/user/My Disk/notes.txt");
    blank.blockingProcesses = {holder};
    KernelHold loop;
    loop.device = QStringLiteral("/dev/loop7");
    loop.filePath = QStringLiteral("/media/user/My Disk/disk.img");
    loop.mountedAt = QStringLiteral("/media/user/Inner");
    blank.kernelHolds = {loop};
    Volume odd;
    // If the formatter did not escape the quotes, this name would end its string early and add a
    // false "path" of "/fake" to the object.
    odd.name = QStringLiteral("x\", \"path\": \"/fake");
    // The blank after \xe9 also ends the hex escape. decodePath is needed because that single byte
    // is not valid UTF-8 and has to survive the trip through QString.
    odd.path = decodePath("/media/user/caf\xe9 \"q\" \\b ") + QChar(0x202e) + QStringLiteral("\u00fc");
    Volume dash;
    dash.name = QStringLiteral("-dash");
    dash.path = QStringLiteral("/mnt/-dash");
    Volume tab;
    tab.name = QStringLiteral("Tab");
    tab.path = QStringLiteral("/run/media/user/a\tb");
    // The completion rows pick volumes by index, so this order matters: 0 blank, 1 odd, 2 dash, 3
    // tab.
    return {blank, odd, dash, tab};
}

} // namespace

// QTest::addColumn and QFETCH need the enum registered as a metatype before it can be a column in
// the parse table.
Q_DECLARE_METATYPE(tovrin::CommandLine::Action)

// The command line a person or a script meets: help and version where asked for, one line saying
// which argument was wrong before the usage, and nothing but the result on standard output.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Three exit codes run through the table: 0 when the question was answered, 1 when a
    // well-formed request failed, 2 when the arguments themselves were wrong. A row with a
    // non-zero code expects standard output to be empty.
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out"); // the start of standard output; empty: nothing there
        QTest::addColumn<QByteArray>("err"); // the start of standard error; empty: nothing there
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("tovrin 0.")
                                   << QByteArray();
        QTest::newRow("-V") << QStringList{"-V"} << 0 << QByteArray("tovrin 0.") << QByteArray();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: tovrin [")
                                << QByteArray();
        QTest::newRow("list --help") << QStringList{"list", "--help"} << 0 << QByteArray("Usage: tovrin list")
                                     << QByteArray();
        // Help is honoured after a path too, so nothing is ejected and the unmounted /media/x is
        // not complained about.
        QTest::newRow("eject -h, anywhere") << QStringList{"eject", "/media/x", "-h"} << 0
                                            << QByteArray("Usage: tovrin eject") << QByteArray();
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"} << 2 << QByteArray()
            << QByteArray("tovrin: unknown command \"frobnicate\"\nUsage: tovrin [");
        QTest::newRow("unknown option") << QStringList{"--jason"} << 2 << QByteArray()
                                        << QByteArray("tovrin: unknown option \"--jason\"\n");
        // --version followed by another word is an error and prints no version, unlike --version
        // alone.
        QTest::newRow("version with a stray argument") << QStringList{"--version", "now"} << 2 << QByteArray()
                                                       << QByteArray("tovrin: unexpected argument \"now\"\n");
        QTest::newRow("list, unknown option")
            << QStringList{"list", "--jsn"} << 2 << QByteArray()
            << QByteArray("tovrin list: unknown option \"--jsn\"\nUsage: tovrin list");
        QTest::newRow("list, stray argument") << QStringList{"list", "all"} << 2 << QByteArray()
                                              << QByteArray("tovrin list: unexpected argument \"all\"\n");
        // The option does not count as a path, so this is a usage error and not a failed ejection.
        QTest::newRow("eject without a path")
            << QStringList{"eject", "--force"} << 2 << QByteArray()
            << QByteArray("tovrin eject: no mount path given\nUsage: tovrin eject");
        QTest::newRow("eject, two paths") << QStringList{"eject", "/a", "/b"} << 2 << QByteArray()
                                          << QByteArray("tovrin eject: unexpected argument \"/b\"");
        // The two ways of dealing with holders cannot be combined; this is refused before the path
        // is looked up, hence 2 and not 1.
        QTest::newRow("eject, options that exclude each other")
            << QStringList{"eject", "--force", "--quit-holders", "/a"} << 2 << QByteArray()
            << QByteArray("tovrin eject: --force does not go with");
        QTest::newRow("eject, unknown option") << QStringList{"eject", "--what", "/a"} << 2 << QByteArray()
                                               << QByteArray("tovrin eject: unknown option \"--what\"");
        // The argument starts with a real escape byte. The expected text holds a backslash and the
        // letters x1b instead, so quoting the argument back cannot clear the terminal.
        QTest::newRow("a control character is shown, not sent")
            << QStringList{"list", "\x1b[2J"} << 2 << QByteArray()
            << QByteArray("tovrin list: unexpected argument \"\\x1b[2J\"");
        // A bad path is a failure told on standard error only: scripts read standard output.
        QTest::newRow("eject, no such volume")
            << QStringList{"eject", "/no/such/volume"} << 1 << QByteArray()
            << QByteArray("tovrin: \"/no/such/volume\" is not a mounted external volume");
        // After "--" a path may start with "-", and is taken from the current folder like any other.
        const QByteArray here = QDir::currentPath().toUtf8();
        QTest::newRow("eject --force -- -odd-name")
            << QStringList{"eject", "--force", "--", "-odd-name"} << 1 << QByteArray()
            << "tovrin: \"" + here + "/-odd-name\" is not a mounted external volume";
        // The exit code tells the two readings apart: as an option --help would give 0 and the
        // usage, as a path it gives 1 and the complaint about the volume.
        QTest::newRow("eject -- --help is a path")
            << QStringList{"eject", "--", "--help"} << 1 << QByteArray()
            << "tovrin: \"" + here + "/--help\" is not a mounted external volume";
        // After "--" the option is an ordinary word, so it is refused as a second path and not as
        // an option.
        QTest::newRow("eject, an option after --")
            << QStringList{"eject", "--", "/a", "--force"} << 2 << QByteArray()
            << QByteArray("tovrin eject: unexpected argument \"--force\" (one mount path at a time)\n");
        QTest::newRow("eject, -- and no path")
            << QStringList{"eject", "--quit-holders", "--"} << 2 << QByteArray()
            << QByteArray("tovrin eject: no mount path given\n");
        // The counterpart of the row with "--": the same name without it is read as an option and
        // refused with 2.
        QTest::newRow("eject, a path that looks like an option, without --")
            << QStringList{"eject", "-odd-name"} << 2 << QByteArray()
            << QByteArray("tovrin eject: unknown option \"-odd-name\"\n");
    }

    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const ProgramRun run = runTovrin(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // An empty expectation demands an empty stream; any other is compared as a prefix. The
        // version's later digits and the rest of a usage text can therefore change without
        // touching the table.
        QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), run.out.constData());
        QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), run.err.constData());
    }

    // A result that could not be written (a full disk) is a failure, said on standard error.
    void outputThatCannotBeWrittenFails_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("list --json") << QStringList{"list", "--json"};
    }

    // QProcess is used directly because standard output has to be redirected to a file before the
    // start; standard error stays readable through the pipe.
    void outputThatCannotBeWrittenFails() {
        QFETCH(QStringList, arguments);
        QProcess tovrin;
        tovrin.setProcessEnvironment(terminalEnvironment());
        // On Linux every write to /dev/full fails with "no space left on device", which imitates a
        // full disk without filling one.
        tovrin.setStandardOutputFile(QStringLiteral("/dev/full"));
        tovrin.start(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"), arguments);
        QVERIFY(tovrin.waitForFinished(30000));
        // Checked before the exit code, which means nothing when the process crashed.
        QCOMPARE(tovrin.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovrin.exitCode(), 1);
        const QByteArray err = tovrin.readAllStandardError();
        QVERIFY2(err.contains("tovrin: cannot write the output"), err.constData());
    }

    // A desktop session whose display cannot be reached, or whose Wayland support is missing, gets
    // one line instead of Qt's abort.
    void aDisplayThatCannotStartIsOneLine_data() {
        QTest::addColumn<QStringList>("session");
        QTest::newRow("an X display that is not there") << QStringList{"DISPLAY=:97"};
        // Both variables are set so that the failure comes from the missing socket, in a folder
        // that does not exist.
        QTest::newRow("a Wayland display that is not there")
            << QStringList{"WAYLAND_DISPLAY=wayland-97", "XDG_RUNTIME_DIR=/nonexistent"};
    }

    void aDisplayThatCannotStartIsOneLine() {
        QFETCH(QStringList, session);
        // No arguments ask for the tray, which is the path that needs the display.
        const ProgramRun run = runTovrin({}, session);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        // Exactly one line break is allowed, so further messages on standard error, such as the
        // toolkit's own, would fail the row.
        QVERIFY2(run.err.startsWith("tovrin: cannot show the tray: ") && run.err.count('\n') == 1,
                 run.err.constData());
    }

    // A window cannot open outside a desktop session: one line says so, and the request, sound as
    // it is, could not be done.
    void windowsNeedADesktopSession_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--window") << QStringLiteral("--window");
        QTest::newRow("--force-onboarding") << QStringLiteral("--force-onboarding");
    }

    void windowsNeedADesktopSession() {
        QFETCH(QString, option);
        // Run without session variables, so neither display is set, as the expected message says.
        const ProgramRun run = runTovrin({option});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        // The whole text is compared, not just its start: the option is named as it was typed and
        // nothing follows the line.
        QCOMPARE(run.err, "tovrin: " + option.toUtf8() +
                              " opens a window and needs a desktop session (neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set)\n");
    }

    // Each command is told apart before anything starts; what follows the command belongs to it.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("ejectPath");
        QTest::addColumn<QString>("ejectWay"); // the eject's options, in a word
        using A = CommandLine::Action;
        QTest::newRow("nothing: the tray") << QStringList{} << A::tray << false << QString() << "plain";
        // Both window options keep the tray action; what sets them apart is a flag of their own,
        // checked at the end of parse().
        QTest::newRow("first-run window")
            << QStringList{"--force-onboarding"} << A::tray << false << QString() << "plain";
        QTest::newRow("drives window") << QStringList{"--window"} << A::tray << false << QString() << "plain";
        QTest::newRow("list") << QStringList{"list"} << A::list << false << QString() << "plain";
        QTest::newRow("list --json") << QStringList{"list", "--json"} << A::list << true << QString()
                                     << "plain";
        // "My Disk" is one argument here, as a shell passes it after removing the quotes; the
        // parser must not split it.
        QTest::newRow("eject with options")
            << QStringList{"eject", "--force-quit", "My Disk"} << A::eject << false << "My Disk"
            << "force-quit";
        // Only the first word selects a command, so a folder called "list" can still be ejected.
        QTest::newRow("a path named like a command")
            << QStringList{"eject", "list"} << A::eject << false << "list"
            << "plain";
        QTest::newRow("eject -- path")
            << QStringList{"eject", "--", "/media/x"} << A::eject << false << "/media/x"
            << "plain";
        QTest::newRow("eject --force -- -odd-name")
            << QStringList{"eject", "--force", "--", "-odd-name"} << A::eject << false << "-odd-name"
            << "force";
        // Options may stand before the path, and a closing "--" with nothing after it is accepted
        // because the path is already known.
        QTest::newRow("options on both sides of the path, -- after them")
            << QStringList{"eject", "--quit-holders", "/media/x", "--"} << A::eject << false << "/media/x"
            << "quit-holders";
        // The first "--" ends the options; the second is then a plain name and becomes the path.
        QTest::newRow("-- itself, after --") << QStringList{"eject", "--", "--"} << A::eject << false << "--"
                                             << "plain";
        // Here -h comes before "--" and so is an option. Help wins over the ejection and the path
        // is left empty.
        QTest::newRow("help before --")
            << QStringList{"eject", "-h", "--", "/media/x"} << A::help << false << QString() << "plain";
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, json);
        QFETCH(QString, ejectPath);
        QFETCH(QString, ejectWay);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.json, json);
        QCOMPARE(line.ejectPath, ejectPath);
        const CommandLine::EjectOptions& options = line.ejectOptions;
        // Folds the three flags into one word, so that a row needs a single column and "plain"
        // stands for none of them being set.
        const QString way = options.force         ? QStringLiteral("force")
                            : options.forceQuit   ? QStringLiteral("force-quit")
                            : options.quitHolders ? QStringLiteral("quit-holders")
                                                  : QStringLiteral("plain");
        QCOMPARE(way, ejectWay);
        // The expectation is worked out from the arguments, so each row also checks that the flag
        // stays false unless its own option was given.
        QCOMPARE(line.forceOnboarding, arguments == QStringList{"--force-onboarding"});
        QCOMPARE(line.openWindow, arguments == QStringList{"--window"});
    }

    // The completion offers eject the volumes tovrin itself lists, read from its JSON whatever the
    // shell's locale, and takes the word being completed as the shell will read it.
    void completion_data() {
        // The words are byte arrays, not strings, because some hold bytes that are not UTF-8; they
        // are written as typed, with quotes and backslashes still in place.
        QTest::addColumn<QByteArrayList>("words"); // after "tovrin"; the last one is being completed
        QTest::addColumn<QByteArrayList>("offered");
        QByteArrayList paths;
        for (const Volume& volume : awkwardVolumes())
            paths.append(encodePath(volume.path));
        // An empty last word means that nothing has been typed yet, so all four volumes are
        // offered.
        QTest::newRow("every volume") << QByteArrayList{"eject", ""} << paths;
        QTest::newRow("a blank escaped")
            << QByteArrayList{"eject", "/media/user/My\\ D"} << QByteArrayList{paths[0]};
        // The opening quote is part of the word, since it has not been closed; the offered path
        // comes back without it.
        QTest::newRow("in double quotes")
            << QByteArrayList{"eject", "\"/media/user/My D"} << QByteArrayList{paths[0]};
        QTest::newRow("in single quotes")
            << QByteArrayList{"eject", "'/media/user/caf\xe9 \"q"} << QByteArrayList{paths[1]};
        // What the shell would read from this word is the path up to and including the "b" before
        // the last blank, so the odd volume matches.
        QTest::newRow("quotes and a backslash escaped")
            << QByteArrayList{"eject", "--force", "/media/user/caf\xe9\\ \\\"q\\\"\\ \\\\b"}
            << QByteArrayList{paths[1]};
        // Two volumes start with this prefix, and so do the holder's notes.txt, disk.img and the
        // loop mount /media/user/Inner. Those three sit in the same JSON and must not be offered.
        QTest::newRow("a holder's file, a loop device's mount, a name")
            << QByteArrayList{"eject", "/media/user/"} << paths.mid(0, 2);
        QTest::newRow("after --") << QByteArrayList{"eject", "--quit-holders", "--", "/mnt/"}
                                  << QByteArrayList{paths[2]};
        // The result is compared as a list, so the order in which the options are offered matters
        // as well.
        QTest::newRow("options") << QByteArrayList{"eject", "--f"}
                                 << QByteArrayList{"--force-quit", "--force"};
        QTest::newRow("no options after --") << QByteArrayList{"eject", "--", "--f"} << QByteArrayList{};
        // A path is already there, so a second is not offered even though "/" would match every
        // volume.
        QTest::newRow("one path at a time") << QByteArrayList{"eject", "/mnt/-dash", "/"} << QByteArrayList{};
        // On Linux /proc begins with "/p"; offering it would mean that the completion looked at
        // folders instead of the listed volumes.
        QTest::newRow("not a mounted folder of the system")
            << QByteArrayList{"eject", "/p"} << QByteArrayList{};
        QTest::newRow("a tab") << QByteArrayList{"eject", "/run/"} << QByteArrayList{paths[3]};
    }

    void completion() {
        QFETCH(QByteArrayList, words);
        QFETCH(QByteArrayList, offered);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile json(dir.filePath(QStringLiteral("list.json")));
        QVERIFY(json.open(QIODevice::WriteOnly) && json.write(ListCommand::formatJson(awkwardVolumes())) > 0);
        json.close();
        // tovrin as the completion asks it; anything else it is not asked.
        QFile fake(dir.filePath(QStringLiteral("tovrin")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // The script answers only to "list --json" and otherwise exits with 2 and prints nothing.
        // The file name is quoted for the shell because the temporary folder's path may hold
        // special characters.
        fake.write("#!/bin/sh\n[ \"$*\" = \"list --json\" ] || exit 2\nexec cat " +
                   shellQuoted(json.fileName()).toUtf8() + "\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The words go through a file: they hold bytes that are not UTF-8.
        QFile line(dir.filePath(QStringLiteral("words")));
        QVERIFY(line.open(QIODevice::WriteOnly));
        // Each word ends with a NUL. For "eject" and an empty word the file holds tovrin, eject
        // and an empty entry: three words, so COMP_CWORD is 2 and points at the empty one.
        line.write(QByteArray("tovrin") + '\0' + words.join('\0') + '\0');
        line.close();
        // In the script $1 is the completion file and $2 the file of words. The count is tested
        // before printf, which with no arguments would still print one NUL and so look like a
        // single empty offer.
        const QString script =
            QStringLiteral("source \"$1\"; mapfile -d '' COMP_WORDS <\"$2\"; COMP_CWORD=$((${#COMP_WORDS[@]} "
                           "- 1)); _tovrin; "
                           "((${#COMPREPLY[@]} == 0)) || printf '%s\\0' \"${COMPREPLY[@]}\"");
        // The same result is demanded in a UTF-8 and in a plain C locale, where bash treats bytes
        // above 127 differently.
        for (const char* locale : {"C.UTF-8", "C"}) {
            QProcessEnvironment environment = terminalEnvironment({QStringLiteral("LC_ALL=") + locale});
            environment.insert(QStringLiteral("PATH"),
                               dir.path() + QLatin1Char(':') + environment.value("PATH"));
            const ProgramRun run =
                runProgram(QStringLiteral("/bin/bash"),
                           {QStringLiteral("-c"), script, QStringLiteral("bash"),
                            QStringLiteral(TOVRIN_SOURCE_DIR "/data/completion/tovrin"), line.fileName()},
                           environment, 30000);
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(run.err.isEmpty(), run.err.constData());
            QByteArrayList got = run.out.split('\0');
            // Every offer ends with a NUL, so the split leaves an empty piece at the end. With no
            // offers at all the split gives just that one piece, and removing it leaves the empty
            // list expected.
            got.removeLast(); // after the last one's end
            QCOMPARE(got, offered);
        }
    }

    // Every field a script may meet in the JSON list is in the manual, where its author looks.
    void everyJsonFieldIsInTheManual() {
        // Optional fields are given values because the formatter may leave empty ones out, as it
        // does for application and icon, and a field that is not written would escape the
        // comparison with the manual.
        Volume volume;
        volume.name = QStringLiteral("Disk");
        volume.path = QStringLiteral("/media/user/Disk");
        volume.volumeUuid = QStringLiteral("1234-ABCD");
        BlockingProcess service;
        service.pid = 4242;
        service.name = QStringLiteral("rsync");
        service.filePath = volume.path;
        service.role = ProcessRole::serviceUnit;
        service.unit = QStringLiteral("backup.service");
        service.otherUser = QStringLiteral("root");
        service.application = QStringLiteral("Rsync");
        service.icon = QStringLiteral("rsync");
        volume.blockingProcesses = {service};
        KernelHold hold;
        hold.device = QStringLiteral("/dev/loop7");
        hold.filePath = volume.path + QStringLiteral("/disk.img");
        hold.mountedAt = QStringLiteral("/media/user/Inner");
        hold.fileSystem = QStringLiteral("tmpfs");
        hold.ownFolder = volume.path + QStringLiteral("/sub");
        volume.kernelHolds = {hold};
        volume.responding = true;
        volume.unseenBackupProgram = QStringLiteral("restic");
        // An incomplete look, with its note and a count of unlisted holders, brings the fields
        // about missing holders into the JSON.
        volume.holdersComplete = false;
        volume.holdersNote = QStringLiteral("lsof timed out");
        volume.omittedHolders = 3;
        volume.lostWrites = QStringLiteral("an earlier write of its cached data failed since it was mounted");
        QStringList fields;
        // A std::function because the lambda calls itself. toArray() and toObject() return empty
        // containers for a value of another kind, so one body serves arrays, objects and plain
        // values.
        const std::function<void(const QJsonValue&)> collect = [&](const QJsonValue& value) {
            for (const QJsonValue& element : value.toArray())
                collect(element);
            const QJsonObject object = value.toObject();
            for (auto field = object.begin(); field != object.end(); ++field) {
                fields.append(field.key());
                collect(field.value());
            }
        };
        collect(QJsonDocument::fromJson(ListCommand::formatJson({volume})).array());
        // Guards the test itself: one field lies inside a nested kernel hold, the other belongs to
        // the volume. Without them the loop below could pass on a list that was hardly filled.
        QVERIFY(fields.contains(QStringLiteral("ownFolder")) &&
                fields.contains(QStringLiteral("omittedHolders")));

        QFile page(QStringLiteral(TOVRIN_SOURCE_DIR "/data/man/tovrin.1"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString manual = QString::fromUtf8(page.readAll());
        const qsizetype start = manual.indexOf(QStringLiteral(".SH THE LIST IN JSON"));
        QVERIFY(start >= 0);
        // Cut at the next section heading, so a word that appears elsewhere in the manual does not
        // count as an explanation.
        const QString section =
            manual.mid(start, manual.indexOf(QStringLiteral("\n.SH "), start + 1) - start);
        for (const QString& field : std::as_const(fields)) {
            // A field is either alone on a .B line or the first word of a .BR line. The break
            // before and the break or blank after keep "name" from being satisfied by a longer
            // word that contains it.
            const bool listed = section.contains(QStringLiteral("\n.B %1\n").arg(field)) ||
                                section.contains(QStringLiteral("\n.BR %1 ").arg(field));
            QVERIFY2(listed, qPrintable(field));
        }
    }

    // A holder with a desktop entry is listed by its Name, then its process name; one without, as
    // it always was. The JSON keeps the process's name and adds the entry's.
    void holdersAreListedByTheirApplicationNames() {
        Volume volume{QStringLiteral("Disk"), QStringLiteral("/media/user/Disk"), std::nullopt, {}};
        // The first three members are pid, process name and file path; the application's name and
        // icon are set separately, and only for this holder.
        BlockingProcess editor{4242, QStringLiteral("mousepad"),
                               QStringLiteral("/media/user/Disk/notes.txt")};
        editor.application = QStringLiteral("Mousepad");
        editor.icon = QStringLiteral("org.xfce.mousepad");
        BlockingProcess shell{4243, QStringLiteral("bash"), QStringLiteral("/media/user/Disk")};
        volume.blockingProcesses = {editor, shell};
        const QByteArray text = ListCommand::formatText({volume});
        // The leading line break and the closing one pin the whole line, indentation and double
        // blanks included.
        QVERIFY2(text.contains("\n         4242  Mousepad (mousepad)  /media/user/Disk/notes.txt\n"),
                 text.constData());
        QVERIFY2(text.contains("\n         4243  bash  /media/user/Disk\n"), text.constData());
        const QJsonArray holders = QJsonDocument::fromJson(ListCommand::formatJson({volume}))
                                       .array()
                                       .at(0)
                                       .toObject()
                                       .value(QStringLiteral("blockingProcesses"))
                                       .toArray();
        const QJsonObject first = holders.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("mousepad"));
        QCOMPARE(first.value(QStringLiteral("application")).toString(), QStringLiteral("Mousepad"));
        QCOMPARE(first.value(QStringLiteral("icon")).toString(), QStringLiteral("org.xfce.mousepad"));
        const QJsonObject second = holders.at(1).toObject();
        // The keys must be missing altogether, not present with an empty value, so a script can
        // test for them.
        QVERIFY(!second.contains(QStringLiteral("application")) && !second.contains(QStringLiteral("icon")));
    }

    // Holders are found through /proc unless lsof is chosen, so only then is its absence news.
    void aMissingLsofIsToldOnlyWhenItFindsTheHolders_data() {
        // The four rows cross the way of looking with the presence of the tool: only the pair
        // "through lsof" and "not there" is reported.
        QTest::addColumn<bool>("throughLsof");
        QTest::addColumn<QString>("lsof");
        QTest::addColumn<bool>("told");
        QTest::newRow("/proc, lsof missing") << false << "/nonexistent/lsof" << false;
        QTest::newRow("/proc, no lsof path") << false << QString() << false;
        QTest::newRow("lsof, missing") << true << "/nonexistent/lsof" << true;
        // /bin/sh merely stands for a program that exists at the given path; with no volumes
        // listed there are no holders to look for.
        QTest::newRow("lsof, there") << true << "/bin/sh" << false;
    }
    void aMissingLsofIsToldOnlyWhenItFindsTheHolders() {
        QFETCH(bool, throughLsof);
        QFETCH(QString, lsof);
        QFETCH(bool, told);
        FakePlatform platform;
        VolumeMonitorDependencies deps;
        // The monitor starts with an empty list, so the outcome depends only on the tool settings
        // and not on the drives of the machine running the test.
        deps.scanMountedVolumes = [] { return QList<Volume>{}; };
        deps.makeVolume = [](const QString&) { return std::optional<Volume>(); };
        deps.survey = [](QStringList) -> QCoro::Task<HolderSurvey> { co_return HolderSurvey{}; };
        deps.backupHolders = [](const QString&, const BackupStatus&, const RunningProcessMap&) {
            return BackupHolders{};
        };
        // Declared after the platform, whose signals it connects to, so it is destroyed first.
        VolumeMonitor monitor(platform, std::move(deps));
        ToolPaths tools = ToolPaths::defaults();
        tools.lsof = lsof;
        tools.holderLookup = throughLsof ? ToolPaths::HolderLookup::lsof : ToolPaths::HolderLookup::proc;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        QVERIFY(out && err);
        auto close = qScopeGuard([&] {
            std::fclose(out);
            std::fclose(err);
        });
        // waitFor runs an event loop until the coroutine ends, which the monitor's start-up load
        // needs too. The result is 0 in all rows: a missing tool is reported but does not make the
        // listing fail.
        QCOMPARE(QCoro::waitFor(ListCommand::run(false, monitor, tools, out, err)), 0);
        // Moves back to the start of what was written; C also requires a repositioning or a flush
        // between writing to and reading from the same stream.
        std::rewind(err);
        QByteArray said(4096, '\0');
        // Cut to the number of bytes read, since the comparison below would otherwise include the
        // rest of the 4096 NULs.
        said.resize(qsizetype(std::fread(said.data(), 1, size_t(said.size()), err)));
        if (told) {
            QCOMPARE(said,
                     QByteArray("tovrin: lsof is not available at \"/nonexistent/lsof\"; holders cannot be "
                                "listed (install lsof or set TOVRIN_LSOF)\n"));
        } else {
            QVERIFY2(said.isEmpty(), said.constData());
        }
    }

    // Names come from the drive and paths from whoever mounted it: what a terminal or a viewer
    // would act on (C0 and C1 controls, DEL, text-reordering controls) is escaped in both forms,
    // and the JSON still reads back as the name.
    void listOutputCarriesNoControls() {
        // One of each kind: a C0 control, DEL, a C1 control, then three that act on text
        // direction. The first five go into the name and the last into the path.
        const QList<char16_t> controls{0x01, 0x7f, 0x85, 0x202e, 0x2067, 0x200f};
        Volume volume;
        volume.name = QStringLiteral("a%1b%2%3c%4fdp.exe%5")
                          .arg(QChar(controls[0]), QChar(controls[1]), QChar(controls[2]), QChar(controls[3]),
                               QChar(controls[4]));
        // The path joins a byte that is not UTF-8 with a direction mark, so both kinds of
        // difficult input pass through the formatter together.
        volume.path = decodePath("/media/x\xe9") + QChar(controls[5]);
        const QByteArray text = ListCommand::formatText({volume});
        const QByteArray json = ListCommand::formatJson({volume});
        for (const QByteArray& out : {text, json}) {
            // Searched for in UTF-8, the form in which a control would reach the terminal: 0x85,
            // for instance, would appear as two bytes.
            for (const char16_t control : controls)
                QVERIFY2(!out.contains(QString(QChar(control)).toUtf8()), out.constData());
        }
        QVERIFY2(text.contains("a\\x01b\\x7f\\x85c\\u202efdp.exe\\u2067"), text.constData());
        const QJsonArray parsed = QJsonDocument::fromJson(json).array();
        // Escaping in the JSON must lose nothing: once parsed, the name again holds the five
        // original controls.
        QCOMPARE(parsed.at(0).toObject().value(QStringLiteral("name")).toString(), volume.name);
    }
};

// Starts a QCoreApplication without any GUI, so the test runs without a display and still has the
// event loop that processes and coroutines need.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
