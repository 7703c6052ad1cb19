/*
 * Lays out a small tree of desktop files and programs in a temporary folder and checks which name
 * DesktopEntryIndex gives a program's path. The index reads nothing until refresh, and find then
 * answers from what was read. Two helpers are checked beside it: programOfProcess, which turns a
 * process id into such a path, and messageLocales, which takes the user's languages from the
 * environment. The tree is written once and shared, so tests that change entries afterwards remove
 * or rewrite them.
 */
#include "platform/linux/proc/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace tovrin;

class DesktopEntriesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString at(const QString& relative) const { return m_root.filePath(relative); }

    // Makes the folders on the way and replaces a file that is already there, so the same call
    // serves to create an entry and to edit it later.
    void write(const QString& relative, const QByteArray& text, bool executable = false) {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    // Back in time, so that the next change to the folder is seen whatever the clock's grain.
    void age(const QString& relative) {
        // Access and modification time both become the same fixed moment in 2001. Ageing a folder
        // twice therefore leaves it looking untouched, which readAgainWhenAFolderChanges relies
        // on.
        const utimbuf old{1000000000, 1000000000};
        QCOMPARE(::utime(QFile::encodeName(at(relative)).constData(), &old), 0);
    }

    // The order matters in both lists: data folders from home down to second, then the folders
    // searched for a program given by its bare name.
    DesktopEntryFolders folders(const QStringList& locales = {}) const {
        return {{at("home/applications"), at("first/applications"), at("second/applications")},
                {at("bin"), at("other bin")},
                locales};
    }

private slots:
    void initTestCase() {
        // Nothing here is ever run. The files only have to exist, so that a bare name in Exec
        // leads to a path.
        for (const char* program : {"mousepad", "envprog", "tryprog", "hiddenprog", "linkprog", "brokenprog",
                                    "hugeprog", "orderprog", "python3", "namelessprog", "spacedprog"})
            write(QStringLiteral("bin/") + program, "#!/bin/sh\n", true);
        write("other bin/gnome-text-editor", "#!/bin/sh\n", true);
        write("opt/path prog/pathprog", "#!/bin/sh\n", true);
        write("share/tool/tool.py", "print()\n");
        // A second way to the same program, used by aLinkedProgramIsFoundByEither.
        QVERIFY(QFile::link(at("opt/path prog/pathprog"), at("bin/pathlink")));

        // The action's group has a Name and an Exec of its own. Reading on past the main group
        // would turn Mousepad into New Window.
        write("home/applications/mousepad.desktop", "[Desktop Entry]\nType=Application\nName=Mousepad\n"
                                                    "Icon=org.xfce.mousepad\nExec=mousepad %U\n"
                                                    "[Desktop Action new]\nName=New Window\nExec=other\n");
        // Neither env nor its assignments are the program: GDK_BACKEND=x11 and A=1 are passed over
        // to reach envprog.
        write("home/applications/env.desktop", "[Desktop Entry]\nType=Application\nName=Env "
                                               "Program\nExec=env GDK_BACKEND=x11 A=1 envprog --x %F\n");
        // Exec starts a shell, with the real program hidden in its quoted argument. TryExec names
        // it outright.
        write("home/applications/try.desktop",
              "[Desktop Entry]\nType=Application\nName=Tried\nTryExec=tryprog\nExec=sh -c \"tryprog --x\"\n");
        // The file holds \s, the format's escape for a space, so the name reads "Path Program".
        // The quotes keep the folder "path prog" from being split into two words.
        write("home/applications/path.desktop",
              "[Desktop Entry]\nType=Application\nName=Path\\sProgram\nExec=\"" +
                  QFile::encodeName(m_root.path()) + "/opt/path prog/pathprog\" %u\n");
        // The option -u stands between the interpreter and its script, so the script isn't simply
        // the second word.
        write("home/applications/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=python3 -u " +
                  QFile::encodeName(m_root.path()) + "/share/tool/tool.py %f\n");
        // This entry must name nothing: any script run by python3 would otherwise pass for an
        // application called Python.
        write("home/applications/python.desktop",
              "[Desktop Entry]\nType=Application\nName=Python\nExec=python3\n");
        // Stands in a subfolder, with a comment before its group and Name ahead of Type, so
        // neither the place nor the order of keys may matter.
        write(
            "home/applications/gnome/text.desktop",
            "# a comment\n[Desktop Entry]\nName=Text Editor\nName[de]=Texteditor\nName[de_CH]=Texteditor CH\n"
            "Name[sr@latin]=Uređivač\nType=Application\nExec=gnome-text-editor --new-window %U\n");
        // What is read sits among lines that are not, with spaces around its keys.
        write("home/applications/spaced.desktop",
              "[Desktop Entry]\nComment[de]=F\xc3\xbcr alles\nKeywords=a;b;\n Name = Spaced \n"
              "GenericName[de]=Ding\nName[fr]=Espac\xc3\xa9\n\tName[de] =  Sp\xc3\xa4tzle\nX-Exec=other\n"
              "Type = Application\n Exec =spacedprog\n");
        write("first/applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden "
                                                   "One\nHidden=true\nNoDisplay=true\nExec=hiddenprog\n");
        write("first/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nExec=linkprog\n");
        // The keys come before any group header, and after them follow bytes that are not valid
        // UTF-8 and a header that is never closed.
        write("first/applications/broken.desktop", "Name=Broken\nExec=brokenprog\n\xff\xfe[Desktop");
        write("first/applications/nameless.desktop",
              "[Desktop Entry]\nType=Application\nExec=namelessprog\n");
        // The padding alone is maxFileSize long, so with its first lines the file is over the
        // limit. Those lines are a valid entry: reading just the beginning would wrongly name
        // hugeprog.
        write("first/applications/huge.desktop",
              "[Desktop Entry]\nType=Application\nName=Huge\nExec=hugeprog\n" +
                  QByteArray(DesktopEntryIndex::maxFileSize, '#'));
        write("first/applications/order.desktop",
              "[Desktop Entry]\nType=Application\nName=First\nExec=orderprog\n");
        write("second/applications/order.desktop",
              "[Desktop Entry]\nType=Application\nName=Second\nExec=orderprog\n");
        // Sorted by file name this entry comes before foot.desktop, as '-' is 45 and '.' is 46.
        // The plain command still has to win, so the order of files can't decide it.
        write("first/applications/foot-server.desktop",
              "[Desktop Entry]\nType=Application\nName=Foot Server\nExec=foot --server\n");
        write("first/applications/foot.desktop", "[Desktop Entry]\nType=Application\nName=Foot\nExec=foot\n");
        write("bin/foot", "#!/bin/sh\n", true);
        // A third claim on orderprog. Its file name sorts before order.desktop, but its folder
        // comes later, and the folder is what counts.
        write("second/applications/another.desktop",
              "[Desktop Entry]\nType=Application\nName=Third\nExec=orderprog\n");
    }

    void namesEachProgramFromItsEntry_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("name");
        const QStringList none;
        const auto row = [](const char* tag, const char* program, const QStringList& locales,
                            const char* name) {
            QTest::newRow(tag) << QString::fromUtf8(program) << locales << QString::fromUtf8(name);
        };
        row("field codes, an action's Exec ignored", "bin/mousepad", none, "Mousepad");
        row("env wrapper", "bin/envprog", none, "Env Program");
        row("TryExec", "bin/tryprog", none, "Tried");
        row("a quoted path", "opt/path prog/pathprog", none, "Path Program");
        row("the script an interpreter runs", "share/tool/tool.py", none, "Tool");
        row("an interpreter alone", "bin/python3", none, "");
        row("found in a later PATH folder, an entry in a subfolder", "other bin/gnome-text-editor", none,
            "Text Editor");
        // There is no Name[de_DE], so the encoding and then the country are dropped, which leaves
        // de.
        row("localized", "other bin/gnome-text-editor", QStringList{"de_DE.UTF-8"}, "Texteditor");
        row("localized, country first", "other bin/gnome-text-editor", QStringList{"de_CH.UTF-8"},
            "Texteditor CH");
        // The country goes but the modifier stays: sr_RS@latin becomes sr@latin.
        row("localized, with modifier", "other bin/gnome-text-editor", QStringList{"sr_RS@latin"},
            "Uređivač");
        // Nothing is written for fr, so the next language is tried. A match for de ends the search
        // before en_US.
        row("LANGUAGE's order", "other bin/gnome-text-editor", QStringList{"fr", "de", "en_US"},
            "Texteditor");
        row("no such locale", "other bin/gnome-text-editor", QStringList{"fr_FR"}, "Text Editor");
        row("keys with spaces among others", "bin/spacedprog", none, "Spaced");
        // GenericName[de] comes earlier in the file and must not be taken for Name[de]. The tab
        // before the key and the two spaces after its equals sign are trimmed away.
        row("keys with spaces among others, localized", "bin/spacedprog", QStringList{"de_DE"}, "Spätzle");
        // Both keys keep an entry out of menus, but a program that is running still deserves its
        // name.
        row("Hidden and NoDisplay still name", "bin/hiddenprog", none, "Hidden One");
        row("not an application", "bin/linkprog", none, "");
        row("a broken file", "bin/brokenprog", none, "");
        row("no Name", "bin/namelessprog", none, "");
        row("a huge file", "bin/hugeprog", none, "");
        row("the first data folder wins", "bin/orderprog", none, "First");
        row("run as it is, over with arguments", "bin/foot", none, "Foot");
        row("unknown", "bin/sh", none, "");
    }
    void namesEachProgramFromItsEntry() {
        QFETCH(QString, program);
        QFETCH(QStringList, locales);
        QFETCH(QString, name);
        DesktopEntryIndex index(folders(locales));
        QVERIFY(!index.find(at(program))); // nothing read before a refresh
        index.refresh();
        const std::optional<DesktopApplication> found = index.find(at(program));
        // A null QString equals an empty one, so rows that expect no entry simply give an empty
        // name.
        QCOMPARE(found ? found->name : QString(), name);
        // Reached only when the name matched, so there is an entry behind found.
        if (name == QLatin1String("Mousepad"))
            QCOMPARE(found->icon, QStringLiteral("org.xfce.mousepad"));
    }

    // A program started through a link is found by either path.
    void aLinkedProgramIsFoundByEither() {
        // The link's target has an entry of its own, path.desktop. Asking by the link's path must
        // still give the entry that runs the link.
        write("home/applications/linked.desktop",
              "[Desktop Entry]\nType=Application\nName=Linked\nExec=pathlink\n");
        DesktopEntryIndex index(folders());
        index.refresh();
        QCOMPARE(index.find(at("bin/pathlink"))->name, QStringLiteral("Linked"));
        // Taken away again, since the tree is shared with the other tests.
        QFile::remove(at("home/applications/linked.desktop"));
    }

    // Read again only when a folder changed: an unchanged folder costs a look at its time.
    void readAgainWhenAFolderChanges() {
        // The subfolder has a time of its own, so it is aged too. This must come before the first
        // refresh, which is when the index notes the times.
        for (const char* folder :
             {"home/applications", "home/applications/gnome", "first/applications", "second/applications"})
            age(QString::fromLatin1(folder));
        DesktopEntryIndex index(folders());
        index.refresh();
        QCOMPARE(index.find(at("bin/mousepad"))->name, QStringLiteral("Mousepad"));

        write("home/applications/mousepad.desktop",
              "[Desktop Entry]\nType=Application\nName=Edited\nExec=mousepad\n");
        // Rewriting a file in place adds nothing to its folder, and ageing sets the time to the
        // same value as before. The index sees no change, so the next lookup must still say
        // Mousepad.
        age("home/applications");
        index.refresh();
        QCOMPARE(index.find(at("bin/mousepad"))->name, QStringLiteral("Mousepad"));

        // A new file does change the folder's time, from 2001 to now. The whole folder is then
        // read again, which also brings in the earlier edit of mousepad.desktop.
        write("home/applications/new.desktop", "[Desktop Entry]\nType=Application\nName=New\nExec=envprog\n");
        index.refresh();
        QCOMPARE(index.find(at("bin/mousepad"))->name, QStringLiteral("Edited"));
        QFile::remove(at("home/applications/new.desktop"));
        write("home/applications/mousepad.desktop", "[Desktop Entry]\nType=Application\nName=Mousepad\n"
                                                    "Icon=org.xfce.mousepad\nExec=mousepad %U\n");
    }

    // A process is looked up by its program file, a script by the script its interpreter runs
    // (from its working folder when the path is relative).
    void theProgramOfAProcess() {
        // It speaks once running: the kernel shows a command line only once its program has started.
        // It then waits on its input, with no child that would outlive it.
        write("work/run.sh", "echo started; read -r line\n");
        QProcess program;
        program.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        QVERIFY(program.waitForStarted());
        QProcess script;
        script.setWorkingDirectory(at("work"));
        script.start(QStringLiteral("/bin/sh"), {QStringLiteral("./run.sh")});
        QVERIFY(script.waitForStarted() && script.waitForReadyRead());
        // Both are looked up while they still run, as a process that is gone has no program to
        // find. The checks wait until both have been ended, because a failing one leaves the
        // function at once.
        const QString sleepProgram = programOfProcess(int(program.processId()));
        const QString scriptProgram = programOfProcess(int(script.processId()));
        program.kill();
        script.kill();
        program.waitForFinished();
        script.waitForFinished();
        // /bin/sleep may be reached through links, for instance where /bin leads to /usr/bin, so
        // the expected path is resolved too.
        QCOMPARE(sleepProgram, QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath());
        QCOMPARE(scriptProgram, at("work/run.sh"));
    }

    void theUsersLocales_data() {
        QTest::addColumn<QStringList>("environment"); // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        QTest::addColumn<QStringList>("locales");
        // An empty variable counts as not set. The encoding stays on the locale here, and the
        // index drops it when it looks for a name.
        QTest::newRow("LANG") << QStringList{"", "", "", "de_DE.UTF-8"} << QStringList{"de_DE.UTF-8"};
        QTest::newRow("LC_ALL over LANG") << QStringList{"", "fr_FR", "", "de_DE"} << QStringList{"fr_FR"};
        QTest::newRow("LC_MESSAGES over LANG")
            << QStringList{"", "", "fr_FR", "de_DE"} << QStringList{"fr_FR"};
        // LANGUAGE is a list parted by colons. The locale itself follows as the last choice, which
        // gives sv, de, fr_FR.
        QTest::newRow("LANGUAGE first")
            << QStringList{"sv:de", "", "", "fr_FR"} << QStringList{"sv", "de", "fr_FR"};
        // The C locale asks for untranslated text, so the list is ignored and nothing is returned.
        QTest::newRow("LANGUAGE not in the C locale") << QStringList{"sv:de", "C", "", ""} << QStringList{};
    }
    void theUsersLocales() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, locales);
        const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
        QList<QByteArray> saved;
        for (int i = 0; i < 4; ++i) {
            saved << qgetenv(names[i]);
            qputenv(names[i], environment[i].toUtf8());
        }
        const QStringList found = messageLocales();
        // The old values go back before the comparison, since a failing QCOMPARE returns at once
        // and would leave this row's values to the next.
        for (int i = 0; i < 4; ++i)
            qputenv(names[i], saved[i]);
        QCOMPARE(found, locales);
    }
};

QTEST_GUILESS_MAIN(DesktopEntriesTest)
#include "DesktopEntriesTest.moc"
