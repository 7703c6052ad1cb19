/*
 * Builds menu rows from volumes and processes set up in known states and compares them, mostly as
 * text, with the menu a user should see. `MenuEntry::describe` writes that text: `+` starts a
 * command that can be chosen, `-` a disabled one, `~` a line of plain text, `>` a submenu and
 * `---` a separator, with two spaces of indent for each level. Data functions supply the states
 * and the expected text, and the test of the same name builds a row from them. Commands are wired
 * to lambdas that note their name in a list, so a test can run them and check which ones fired. No
 * real drive is needed, since volumes are filled in by hand and holders come from `FakePlatform`.
 */
#include "menu/ProcessMenuItem.h"
#include "menu/VolumeMenuItem.h"
#include "menu/VolumeMenuView.h"
#include "platform/CommandRunner.h"
#include "processes/ProcessDetector.h"

#include "FakePlatform.h"

#include <QTest>

using namespace tovrin;

namespace {

using Kind = MenuEntry::Kind;

// Gives the volume one holder for each name, with process ids counting up from 100, so {"less",
// "vim"} become 100 and 101. An empty list leaves the volume without holders. The name and mount
// point are fixed, because the expected menus spell out "Backup Disk".
Volume volumeHeldBy(const QStringList& names) {
    Volume volume{QStringLiteral("Backup Disk"), QStringLiteral("/media/backup"), std::nullopt, {}};
    int pid = 100;
    for (const auto& name : names)
        volume.blockingProcesses.append(
            test::FakePlatform::holder(pid++, name, QStringLiteral("/media/backup/f")));
    return volume;
}

// Actions that record which one ran.
struct Recorder {
    QStringList ran;
    // The lambdas keep a pointer to this recorder, so it must outlive the rows built with them.
    // The tests declare it before the row for that reason.
    VolumeMenuItem::Actions actions() {
        VolumeMenuItem::Actions a;
        a.eject = [this] { ran << "eject"; };
        a.quitHoldersAndEject = [this] { ran << "quitHoldersAndEject"; };
        a.stopBackupAndEject = [this] { ran << "stopBackupAndEject"; };
        a.startWaitingForBackup = [this] { ran << "startWaiting"; };
        a.cancelWaiting = [this] { ran << "cancelWaiting"; };
        a.forceEject = [this] { ran << "forceEject"; };
        // Stands in for the code that builds a holder's row, always with `terminating` false, so
        // these rows stay enabled whatever the volume's flow state is. The inner lambdas copy `p`:
        // the volume is often a temporary that is gone by the time a test runs the command, and a
        // captured reference would dangle.
        a.processRow = [this](const BlockingProcess& p) {
            return ProcessMenuItem::build(
                p, false,
                {[this, p] { ran << "quit " + p.name; }, [this, p] { ran << "forceQuit " + p.name; }});
        };
        return a;
    }
};

// The dots that start a row's title: green for ready or waiting with no holders, yellow while
// ejecting, red when blocked or backing up. The orange dot for unknown holders and write errors is
// defined in the tests that use it.
const QString G = QStringLiteral("\U0001F7E2");
const QString Y = QStringLiteral("\U0001F7E1");
const QString R = QStringLiteral("\U0001F534");

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` fills the table
// for the slot it is named after, which then runs once per row. Renaming one of such a pair
// without the other breaks the link, and a `QFETCH` name must match its column.
class VolumeMenuTest : public QObject {
    Q_OBJECT
private slots:
    void noVolumesIsOneDimmedLine() {
        // With an empty list there is nothing to call the callback for. If it were called, its
        // separator would appear as a `---` line and fail the comparison.
        const auto rows = VolumeMenuView::build({}, [](const Volume&) { return MenuEntry::separator(); });
        QCOMPARE(MenuEntry::describe(rows), QStringLiteral("~No external volumes\n"));
    }

    void rowsFollowTheMonitorOrder() {
        // B comes before A on purpose: a view that sorted by name would swap the two lines. Fields
        // not given here keep their defaults, which must count as checked and complete for the
        // rows to read "Ready".
        const QList<Volume> volumes{{"B", "/media/b", std::nullopt, {}}, {"A", "/media/a", std::nullopt, {}}};
        Recorder recorder;
        const auto rows = VolumeMenuView::build(
            volumes, [&](const Volume& v) { return VolumeMenuItem::build(v, {}, recorder.actions()); });
        QCOMPARE(MenuEntry::describe(rows), QString("+" + G + " B (Ready)\n+" + G + " A (Ready)\n"));
    }

    void rowForEachState_data() {
        QTest::addColumn<QStringList>("holders");
        QTest::addColumn<bool>("ejecting");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("menu");
        QTest::newRow("idle") << QStringList{} << false << false
                              << QString("+" + G + " Backup Disk (Ready)\n");
        // Without holders the row stays a single command and is only disabled, rather than turning
        // into a submenu.
        QTest::newRow("idle while ejecting")
            << QStringList{} << true << false << QString("-" + Y + " Backup Disk (Ejecting)\n");
        QTest::newRow("blocked") << QStringList{"less", "vim"} << false << false
                                 << QString(">" + R +
                                            " Backup Disk (Blocked)\n"
                                            "  ~Blocking processes:\n"
                                            "  >less\n    +Quit less\n    +Force Quit less\n"
                                            "  >vim\n    +Quit vim\n    +Force Quit vim\n"
                                            "  ---\n  +Unlock & Eject\n");
        // The volume's own command is disabled during an eject, but the holder's commands are not,
        // so a process that still blocks it can be ended meanwhile.
        QTest::newRow("blocked while ejecting: process rows stay usable")
            << QStringList{"less"} << true << false
            << QString(">" + Y +
                       " Backup Disk (Ejecting)\n"
                       "  ~Blocking processes:\n  >less\n    +Quit less\n    +Force Quit less\n"
                       "  ---\n  -Unlock & Eject\n");
        // The submenu shared by the two backup rows below. Its entries count from 0 with text and
        // separators included, so the three commands sit at 2, 3 and 5, the indexes
        // `commandsRunTheirActions` uses.
        const QString backup = "  ~Time Machine backup in progress\n  ---\n  +Stop Backup & Eject\n"
                               "  +Wait & Auto-Eject\n  ---\n  +Force Eject (may corrupt backup)\n";
        // One backup among the holders decides the whole submenu: "less" is not listed and "Unlock
        // & Eject" gives way to the backup commands.
        QTest::newRow("backup wins over an ordinary holder")
            << QStringList{"borg", "less"} << false << false
            << QString(">" + R + " Backup Disk (Backing Up)\n" + backup);
        QTest::newRow("backup program") << QStringList{"deja-dup"} << false << false
                                        << QString(">" + R + " Backup Disk (Backing Up)\n" + backup);
        // The part after `@` is shown as the service in brackets. The holder's own commands are
        // disabled as for a system process, yet the volume counts as blocked, not backing up, and
        // "Unlock & Eject" stays enabled.
        QTest::newRow("service of the init system is no backup")
            << QStringList{"minidlnad@minidlna.service"} << false << false
            << QString(">" + R +
                       " Backup Disk (Blocked)\n  ~Blocking processes:\n  >minidlnad (minidlna.service) "
                       "(System)\n"
                       "    -Quit minidlnad\n    -Force Quit minidlnad\n  ---\n  +Unlock & Eject\n");
        QTest::newRow("backup while ejecting")
            << QStringList{"restic"} << true << false
            << QString(">" + Y +
                       " Backup Disk (Ejecting)\n  ~Time Machine backup in progress\n  ---\n"
                       "  -Stop Backup & Eject\n  -Wait & Auto-Eject\n  ---\n  -Force Eject (may corrupt "
                       "backup)\n");
        // Waiting outlasts the holders: although nothing holds the volume any more, the row stays
        // a submenu so that the wait can be cancelled, and does not fall back to "Ready".
        QTest::newRow("waiting, holders gone")
            << QStringList{} << false << true
            << QString(">" + G +
                       " Backup Disk (Waiting...)\n"
                       "  ~Waiting for backup to finish...\n  ---\n  +Cancel Wait\n");
        // Names are compared with their letter case, so "Backupd" is an ordinary holder with
        // enabled commands.
        QTest::newRow("letter case is not a service")
            << QStringList{"Backupd"} << false << false
            << QString(">" + R +
                       " Backup Disk (Blocked)\n"
                       "  ~Blocking processes:\n  >Backupd\n"
                       "    +Quit Backupd\n    +Force Quit Backupd\n"
                       "  ---\n  +Unlock & Eject\n");
    }

    void rowForEachState() {
        QFETCH(QStringList, holders);
        QFETCH(bool, ejecting);
        QFETCH(bool, waiting);
        QFETCH(QString, menu);
        Recorder recorder;
        // Only the first two fields of the flow state are given; the others keep their defaults,
        // so no row here is writing cached data.
        const MenuEntry row =
            VolumeMenuItem::build(volumeHeldBy(holders), {ejecting, waiting}, recorder.actions());
        QCOMPARE(MenuEntry::describe({row}), menu);
    }

    // A screen reader hears the state the coloured dot shows, in words, and no dot.
    void rowSaysItsStateInWords_data() {
        QTest::addColumn<QStringList>("holders");
        QTest::addColumn<int>("flow"); // 0 idle, 1 ejecting, 2 writing cached data, 3 waiting for a backup
        QTest::addColumn<QString>("fault"); // unchecked, incomplete, silent, lost
        QTest::addColumn<QString>("words");
        QTest::newRow("ready") << QStringList{} << 0 << QString() << "Backup Disk, ready";
        QTest::newRow("blocked") << QStringList{"vim"} << 0 << QString() << "Backup Disk, blocked";
        QTest::newRow("backing up") << QStringList{"borg"} << 0 << QString() << "Backup Disk, backing up";
        // The holder is still there, but an eject under way takes precedence over "blocked".
        QTest::newRow("ejecting") << QStringList{"vim"} << 1 << QString() << "Backup Disk, ejecting";
        QTest::newRow("writing") << QStringList{} << 2 << QString() << "Backup Disk, writing cached data";
        QTest::newRow("waiting") << QStringList{} << 3 << QString()
                                 << "Backup Disk, waiting for the backup to finish";
        QTest::newRow("checking") << QStringList{} << 0 << "unchecked"
                                  << "Backup Disk, checking";
        QTest::newRow("holders unknown") << QStringList{} << 0 << "incomplete"
                                         << "Backup Disk, not known what holds it";
        QTest::newRow("not responding") << QStringList{} << 0 << "silent"
                                        << "Backup Disk, not responding";
        // A lost write takes precedence over the holder too: the words name the write error and
        // leave "blocked" out.
        QTest::newRow("write error") << QStringList{"vim"} << 0 << "lost"
                                     << "Backup Disk, write error, data may be lost";
    }

    void rowSaysItsStateInWords() {
        QFETCH(QStringList, holders);
        QFETCH(int, flow);
        QFETCH(QString, fault);
        QFETCH(QString, words);
        Volume volume = volumeHeldBy(holders);
        // A fault word switches off just the field it stands for. With an empty fault both
        // comparisons are true, which gives a volume whose holders were looked up completely.
        volume.holdersChecked = fault != QLatin1String("unchecked");
        volume.holdersComplete = fault != QLatin1String("incomplete");
        if (fault == QLatin1String("silent"))
            volume.responding = false;
        if (fault == QLatin1String("lost"))
            volume.lostWrites = QStringLiteral("3 writes failed");
        // Writing cached data is a stage of ejecting, so flow 2 sets both flags: 2 gives {true,
        // false, true}, 1 gives {true, false, false} and 3 gives {false, true, false}.
        const VolumeMenuItem::FlowState state{flow == 1 || flow == 2, flow == 3, flow == 2, std::nullopt};
        Recorder recorder;
        const MenuEntry row = VolumeMenuItem::build(volume, state, recorder.actions());
        QCOMPARE(row.accessibleName, words);
        // The title must start with the dot that `statusDot` gives for one of the two values of
        // its last argument, so the check does not depend on which one `build` used. The exact
        // comparison above already rules out a dot in the spoken name.
        QVERIFY(row.title.startsWith(VolumeMenuItem::statusDot(volume, state, false)) ||
                row.title.startsWith(VolumeMenuItem::statusDot(volume, state, true)));
    }

    // Never a green "Ready" on a guess.
    void rowSaysWhatIsKnownOfTheHolders_data() {
        QTest::addColumn<QStringList>("holders");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("omitted");
        QTest::addColumn<QString>("menu");
        const QString W = QStringLiteral("\U0001F7E0");
        const QString why = QStringLiteral("lsof timed out after 10 s");
        // Before the first look the row is orange and "Checking...", although the holder list is
        // empty just as for "Ready". It is still a command that can be chosen.
        QTest::newRow("first look not done")
            << QStringList{} << false << QString() << 0 << QString("+" + W + " Backup Disk (Checking...)\n");
        // A failed look with nothing seen must not pass for an empty list. The reason is shown,
        // and "Eject" remains available in the submenu.
        QTest::newRow("look failed") << QStringList{} << true << why << 0
                                     << QString(">" + W +
                                                " Backup Disk (Holders Unknown)\n"
                                                "  ~Could not check what holds it:\n  ~" +
                                                why + "\n  ---\n  +Eject\n");
        // One known holder is enough for "Blocked", even if the look was incomplete. The note then
        // follows the holders as a warning that the list may be short.
        QTest::newRow("some seen, others may be hidden")
            << QStringList{"less"} << true << why << 0
            << QString(">" + R +
                       " Backup Disk (Blocked)\n  ~Blocking processes:\n"
                       "  >less\n    +Quit less\n    +Force Quit less\n  ~Others may be hidden: " +
                       why + "\n  ---\n  +Unlock & Eject\n");
        // Here the look was complete and only the listing was cut, so the row gives the count of
        // the rest and does not speak of hidden holders.
        QTest::newRow("too many to list")
            << QStringList{"less"} << true << QString() << 3
            << QString(">" + R +
                       " Backup Disk (Blocked)\n  ~Blocking processes:\n"
                       "  >less\n    +Quit less\n    +Force Quit less\n  ~...and 3 more\n"
                       "  ---\n  +Unlock & Eject\n");
    }

    void rowSaysWhatIsKnownOfTheHolders() {
        QFETCH(QStringList, holders);
        QFETCH(bool, checked);
        QFETCH(QString, note);
        QFETCH(int, omitted);
        QFETCH(QString, menu);
        Volume volume = volumeHeldBy(holders);
        volume.holdersChecked = checked;
        // A note means the look fell short, so holders count as complete only when they were
        // checked and no note was left.
        volume.holdersComplete = checked && note.isEmpty();
        volume.holdersNote = note;
        volume.omittedHolders = omitted;
        Recorder recorder;
        QCOMPARE(MenuEntry::describe({VolumeMenuItem::build(volume, {}, recorder.actions())}), menu);
    }

    // A write error stays on the row until the volume is gone or mounted again; an eject under way
    // still says what it does.
    void aWriteErrorStaysOnTheRow() {
        Volume volume = volumeHeldBy({});
        volume.lostWrites = QStringLiteral("an earlier write of its cached data failed since it was mounted");
        Recorder recorder;
        const QString orange = QStringLiteral("\U0001F7E0");
        // With no eject running, the write error replaces "Ready" but the row stays an enabled
        // command.
        QCOMPARE(MenuEntry::describe({VolumeMenuItem::build(volume, {}, recorder.actions())}),
                 QString("+" + orange + " Backup Disk (Write error: data may be lost)\n"));
        const QString ejecting =
            MenuEntry::describe({VolumeMenuItem::build(volume, {true, false}, recorder.actions())});
        QVERIFY2(ejecting.contains(QStringLiteral("(Ejecting)")), qPrintable(ejecting));
    }

    // A menu row holds one line: a long note goes on as rows of its own, broken between words,
    // instead of losing its middle.
    void notesAreBrokenIntoRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("short") << "Blocking processes:" << QStringList{"Blocking processes:"};
        // The first row is 58 characters long. Adding a space and "without" would make 66, over
        // the 60 that fit, so the break comes before that word and the rest is indented by two.
        QTest::newRow("between words")
            << "Others may be hidden: other users' programs cannot be seen without administrator rights"
            << QStringList{"Others may be hidden: other users' programs cannot be seen",
                           "  without administrator rights"};
        const QString path = QStringLiteral("/very/long/path/") + QString(70, QLatin1Char('x'));
        // The continuation gets the original indent of 8 plus 2. The path fits on no row, so it is
        // cut where the row is full: 10 spaces, 16 characters of path and 34 x make 60, and the
        // other 36 of the 70 x go on the next row.
        QTest::newRow("indented, a word wider than a row")
            << "        Release it with: losetup -d /dev/loop7 && echo " + path
            << QStringList{"        Release it with: losetup -d /dev/loop7 && echo",
                           "          /very/long/path/" + QString(34, QLatin1Char('x')),
                           "          " + QString(36, QLatin1Char('x'))};
        // After one letter, characters of two UTF-16 units each: the cut falls between them.
        QString dots = QStringLiteral("a");
        for (int i = 0; i < 31; ++i)
            dots += QStringLiteral("\U0001F534");
        // The text is 1 + 31 * 2 = 63 units long. A cut at 60 would split a pair, since pairs end
        // at odd positions, so the first row takes 59 units (the letter and 29 dots) and the
        // second the last two dots.
        QTest::newRow("never half a character") << dots << QStringList{dots.left(59), "  " + dots.mid(59)};
        // An empty note still gives one row with an empty title, not an empty list.
        QTest::newRow("empty") << QString() << QStringList{QString()};
    }

    void notesAreBrokenIntoRows() {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QStringList shown;
        for (const MenuEntry& row : MenuEntry::note(text)) {
            QCOMPARE(row.kind, MenuEntry::Kind::text);
            // `size()` counts UTF-16 units, not visible characters, so a dot counts as two.
            QVERIFY(row.title.size() <= MenuEntry::maxTitleLength);
            shown << row.title;
        }
        QCOMPARE(shown, rows);
    }

    void anEjectWaitingForCachedDataSaysSo_data() {
        QTest::addColumn<bool>("figures");
        QTest::addColumn<QString>("status");
        QTest::newRow("before the tool's figures") << false << "Writing cached data...";
        QTest::newRow("with them") << true << "Writing cached data… about 32 MB left";
    }

    void anEjectWaitingForCachedDataSaysSo() {
        QFETCH(bool, figures);
        QFETCH(QString, status);
        Recorder recorder;
        VolumeMenuItem::FlowState state{true, false, true, std::nullopt};
        // 32000000 bytes read as "about 32 MB", so the figure is in units of a million bytes.
        // Without progress the status is the plain text, which ends in three full stops, while the
        // one with figures uses a single ellipsis character.
        if (figures)
            state.cacheProgress = CacheProgress{32000000, false, std::nullopt};
        const MenuEntry row = VolumeMenuItem::build(volumeHeldBy({}), state, recorder.actions());
        QCOMPARE(MenuEntry::describe({row}), QString("-" + Y + " Backup Disk (" + status + ")\n"));
    }

    void theShellThatStartedTovrinCannotBeQuit() {
        BlockingProcess shell{812, QStringLiteral("bash"), QStringLiteral("/media/backup")};
        // Both commands are disabled by this flag alone; "bash" is otherwise an ordinary name.
        shell.startedTovrin = true;
        QCOMPARE(MenuEntry::describe({ProcessMenuItem::build(shell, false, {[] {}, [] {}})}),
                 QStringLiteral(">bash (Started Tovrin)\n  -Quit bash\n  -Force Quit bash\n"));
    }

    void anotherUsersProgramIsQuitAsAdministrator() {
        BlockingProcess rsync{904, QStringLiteral("rsync"), QStringLiteral("/media/backup")};
        // Another user's process can still be ended: the commands stay enabled and only their
        // wording changes to announce the administrator step.
        rsync.otherUser = QStringLiteral("root");
        QCOMPARE(MenuEntry::describe({ProcessMenuItem::build(rsync, false, {[] {}, [] {}})}),
                 QStringLiteral(">rsync (User root)\n  +Quit rsync as Administrator...\n"
                                "  +Force Quit rsync as Administrator...\n"));
    }

    // A holder a quit left alone: its row says why, offers to end it only where that loses no more
    // than its own unsaved work, and brings forward a waiting question or the terminal it runs in.
    void aHolderLeftAloneSaysWhy_data() {
        // The reason travels through the table as an int and is cast back to `LeftAlone` in the
        // test. `with` is a comma-separated list that completes the sentence, a terminal's name or
        // a number of processes depending on the reason, and `runs` lists the actions in menu
        // order.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("in a terminal")
            << int(LeftAlone::inTerminal) << "xterm"
            << ">vim\n  ~it runs in xterm: save your work in it and quit it there\n  +Show vim\n  ---\n"
               "  +End vim (Unsaved Work Is Lost)\n"
            << QStringList{"show", "end"};
        QTest::newRow("asking") << int(LeftAlone::asking) << ""
                                << ">vim\n  ~it is asking you a question in its window: answer it first\n"
                                   "  +Show vim\n  ---\n  +End vim (Unsaved Work Is Lost)\n"
                                << QStringList{"show", "end"};
        // Ending this process would take the 4 others with it, so neither "Show" nor "End" is
        // offered and nothing runs. The sentence is too long for one row and continues on a
        // second, indented one.
        QTest::newRow("container") << int(LeftAlone::namespaceInit) << "4"
                                   << ">vim\n  ~it is the first process of a container, whose 4 other\n"
                                      "  ~  processes would end with it: stop the container\n"
                                   << QStringList{};
        QTest::newRow("others stay") << int(LeftAlone::wouldNotFree) << ""
                                     << ">vim\n  ~not quit: the drive would stay held by the others\n"
                                     << QStringList{};
        // The desktop gives no way to ask it; its own application object can show it.
        QTest::newRow("windows out of reach")
            << int(LeftAlone::windowsOutOfReach) << ""
            << ">vim\n  ~This Desktop Cannot Ask vim to Close\n  ~Save Your Work in It and Close It\n"
               "  +Show vim\n  ---\n  +End vim (Unsaved Work Is Lost)\n"
            << QStringList{"show", "end"};
    }

    void aHolderLeftAloneSaysWhy() {
        QFETCH(int, reason);
        QFETCH(QString, with);
        BlockingProcess vim{7, QStringLiteral("vim"), QStringLiteral("/m/notes.txt")};
        vim.leftAlone = LeftAlone(reason);
        // Splitting an empty string would give a list holding one empty string, not an empty list,
        // so that case is handled first.
        vim.leftWith = with.isEmpty() ? QStringList() : with.split(QLatin1Char(','));
        // Set for this reason alone. The terminal and question rows offer "Show vim" without it,
        // so their reason is enough.
        vim.showable = vim.leftAlone == LeftAlone::windowsOutOfReach;
        QStringList ran;
        // The three actions are quit, force quit and show. "End vim" has to run the second, which
        // is why that one notes "end" while the first does nothing.
        const MenuEntry row = ProcessMenuItem::build(
            vim, false,
            {[] {}, [&ran] { ran << QStringLiteral("end"); }, [&ran] { ran << QStringLiteral("show"); }});
        QTEST(MenuEntry::describe({row}), "menu");
        // Runs the commands from top to bottom and skips text and separators, so `ran` shows both
        // which actions are wired and in what order they are offered.
        for (const MenuEntry& entry : row.children)
            if (entry.kind == MenuEntry::Kind::command)
                entry.action();
        QTEST(ran, "runs");
    }

    void commandsRunTheirActions() {
        Recorder recorder;
        const MenuEntry idle = VolumeMenuItem::build(volumeHeldBy({}), {}, recorder.actions());
        idle.action();
        const MenuEntry blocked = VolumeMenuItem::build(volumeHeldBy({"less"}), {}, recorder.actions());
        // Entry 0 is the heading, so the first holder is entry 1, with Quit and Force Quit as its
        // own entries 0 and 1. "Unlock & Eject" comes last, after the separator.
        blocked.children[1].children[0].action();
        blocked.children[1].children[1].action();
        blocked.children.last().action();
        const MenuEntry backup = VolumeMenuItem::build(volumeHeldBy({"borg"}), {}, recorder.actions());
        backup.children[2].action();
        backup.children[3].action();
        backup.children[5].action();
        const MenuEntry waiting = VolumeMenuItem::build(volumeHeldBy({}), {false, true}, recorder.actions());
        // Entries 0 and 1 are the waiting text and a separator, which puts "Cancel Wait" at 2.
        waiting.children[2].action();
        // One recorder serves all four rows, so a command wired to the wrong action or run twice
        // shows up in the list. The parentheses around the list keep the macro from splitting it
        // at its commas.
        QCOMPARE(recorder.ran,
                 (QStringList{"eject", "quit less", "forceQuit less", "quitHoldersAndEject",
                              "stopBackupAndEject", "startWaiting", "forceEject", "cancelWaiting"}));
    }

    void processRows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("terminating");
        QTest::addColumn<QString>("menu");
        QTest::newRow("ordinary") << "less" << false << ">less\n  +Quit less\n  +Force Quit less\n";
        QTest::newRow("while quitting") << "less" << true << ">less\n  -Quit less\n  -Force Quit less\n";
        QTest::newRow("indexing service") << "tracker-miner-fs-3" << false
                                          << ">tracker-miner-fs-3 (System)\n  -Quit tracker-miner-fs-3\n"
                                             "  -Force Quit tracker-miner-fs-3\n";
        // A backup cannot be ended from its own row, even though the volume's submenu offers to
        // stop it.
        QTest::newRow("backup") << "borg" << false << ">borg (System)\n  -Quit borg\n  -Force Quit borg\n";
        QTest::newRow("service of the init system")
            << "minidlnad@minidlna.service" << false
            << ">minidlnad (minidlna.service) (System)\n  -Quit minidlnad\n  -Force Quit minidlnad\n";
        // The same name with a capital letter is not recognised as a backup and gets enabled
        // commands.
        QTest::newRow("other letter case") << "Borg" << false << ">Borg\n  +Quit Borg\n  +Force Quit Borg\n";
        QTest::newRow("name with spaces") << "Google Chrome Helper" << false
                                          << ">Google Chrome Helper\n  +Quit Google Chrome Helper\n"
                                             "  +Force Quit Google Chrome Helper\n";
    }

    void processRows() {
        QFETCH(QString, name);
        QFETCH(bool, terminating);
        QFETCH(QString, menu);
        // No mount point is passed here, so the row has no "Uses" line, although the holder does
        // have a path.
        const MenuEntry row = ProcessMenuItem::build(
            test::FakePlatform::holder(7, name, QStringLiteral("/m/f")), terminating, {[] {}, [] {}});
        QCOMPARE(MenuEntry::describe({row}), menu);
    }

    // The detector takes what users call a holder from the platform: its row and its commands use
    // it, and the row says which file it holds, from the drive's top; its target stays the process
    // seen. One without an entry keeps its name.
    void holdersAreNamedAsTheirDesktopEntries() {
        test::FakePlatform platform;
        platform.addProcess(80);
        platform.addProcess(81);
        // Process 80 gets a desktop name and an icon on top of its process name, while 81 gets
        // only its process name and so shows the fallback.
        platform.facts[80] = {QStringLiteral("mousepad"), {}, {}};
        platform.facts[80].application = QStringLiteral("Mousepad");
        platform.facts[80].icon = QStringLiteral("org.xfce.mousepad");
        platform.facts[81] = {QStringLiteral("vim"), {}, {}};
        const CommandRunner runner;
        const ProcessDetector detector(platform, runner, ToolPaths::defaults());
        const QList<BlockingProcess> found = detector.identify(
            {BlockingProcess{80, QStringLiteral("mousepad"), QStringLiteral("/media/backup/Notes/todo.txt")},
             BlockingProcess{81, QStringLiteral("vim"), QStringLiteral("/media/backup")}});
        // `QCOMPARE` leaves the test when it fails, so the two indexes used below are in range.
        QCOMPARE(found.size(), 2);
        const MenuEntry editor =
            ProcessMenuItem::build(found[0], false, {[] {}, [] {}}, QStringLiteral("/media/backup"));
        QCOMPARE(
            MenuEntry::describe({editor}),
            QStringLiteral(">Mousepad\n  ~Uses Notes/todo.txt\n  +Quit Mousepad\n  +Force Quit Mousepad\n"));
        // The target still names the process by id and start time, not by the desktop name. The
        // start time tells it from a later process that was given the same id.
        QCOMPARE(editor.target, QStringLiteral("process 80 %1").arg(found[0].startTime));
        QCOMPARE(editor.icon, QStringLiteral("org.xfce.mousepad"));
        // The path is the mount point itself, so nothing would be left after shortening and it is
        // shown in full.
        QCOMPARE(MenuEntry::describe({ProcessMenuItem::build(found[1], false, {[] {}, [] {}},
                                                             QStringLiteral("/media/backup"))}),
                 QStringLiteral(">vim\n  ~Uses /media/backup\n  +Quit vim\n  +Force Quit vim\n"));
    }
};

// Creates a `main` with a `QCoreApplication`, so the tests run without a display. The `.moc`
// include has to follow the class, because a `Q_OBJECT` class defined in a source file needs its
// generated code compiled in the same place.
QTEST_GUILESS_MAIN(VolumeMenuTest)
#include "VolumeMenuTest.moc"
