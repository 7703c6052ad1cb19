/*
 * Checks how MainMenu turns plain state into a tooltip, a list of menu entries and an icon symbol,
 * with no menu on screen. Table rows give the state and the expected result; layouts are compared
 * as text through MenuEntry::describe(), which shows order, separators and shortcuts in one
 * string. The commands are also run, to prove that each is tied to its own action.
 */
#include "menu/MainMenu.h"
#include "support/Translations.h"

#include "FakePlatform.h"

#include <QTest>
#include <QTranslator>

using namespace tovrin;

namespace {

// The end shared by every expected layout. In this notation "~" starts a text entry, "---" is a
// separator, "+" starts a command, and "-" starts the eject command while it is under way. The
// last line has no newline; layoutFollowsState() adds it.
const QString kTail =
    QStringLiteral("---\n+Refresh [Ctrl+R]\n+Check for Updates...\n+Settings... [Ctrl+,]\n---\n"
                   "+Quit Tovrin [Ctrl+Q]");

} // namespace

class MainMenuTest : public QObject {
    Q_OBJECT
private slots:
    // The tooltip says the state at a glance.
    void toolTipSaysTheState_data() {
        QTest::addColumn<QStringList>("holders"); // per volume: "", "less" or "borg"; "*": being ejected
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("no volumes") << QStringList{} << "Tovrin: no external volumes";
        QTest::newRow("one ready") << QStringList{""} << "Tovrin: 1 volume";
        // The two "less" volumes count as blocked and the "borg" one as backing up; the volume
        // without a holder is counted only in the total of 4.
        QTest::newRow("blocked and backing up") << QStringList{"", "less", "borg", "less"}
                                                << "Tovrin: 4 volumes \u00B7 2 blocked \u00B7 1 backing up";
        // The volume marked "*" still counts in the total but not as blocked, which leaves 1 of 2.
        QTest::newRow("one of the blocked being ejected")
            << QStringList{"less", "less*"} << "Tovrin: 2 volumes \u00B7 1 blocked";
    }

    void toolTipSaysTheState() {
        QFETCH(QStringList, holders);
        QFETCH(QString, toolTip);
        QList<Volume> volumes;
        for (const QString& holder : holders) {
            Volume volume{QStringLiteral("V%1").arg(volumes.size()),
                          QStringLiteral("/media/v%1").arg(volumes.size()),
                          std::nullopt,
                          {}};
            const QString name = QString(holder).remove(QLatin1Char('*'));
            if (!name.isEmpty())
                volume.blockingProcesses.append(test::FakePlatform::holder(7, name));
            volumes.append(volume);
        }
        // Finds a volume's row by its position, so the volumes must stay distinct and in the order
        // of the holders; the numbered names see to that. With "less", "less*", V1 is at index 1
        // and so is being ejected.
        const auto isEjecting = [&holders, &volumes](const Volume& v) {
            return holders.at(volumes.indexOf(v)).endsWith(QLatin1Char('*'));
        };
        // English plurals come from the catalog the program always loads.
        installTranslations(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US")));
        const QString shown = MainMenu::toolTip(volumes, isEjecting);
        // The translators are removed before the comparison, because a failing QCOMPARE returns at
        // once and would leave them installed for the tests that follow.
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QCOMPARE(shown, toolTip);
    }

    void layoutFollowsState_data() {
        // The first five columns go to MainMenu::build() in this same order; two swapped booleans
        // would still compile.
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("volumes");
        QTest::addColumn<bool>("ejectingAll");
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("checks"); // false: updates come from the package manager
        QTest::addColumn<QString>("menu");
        QTest::newRow("no volumes") << false << false << false << true << true
                                    << QString("~VOLUMES\n" + kTail);
        QTest::newRow("volumes") << false << true << false << true << true
                                 << QString("~VOLUMES\n---\n+Eject All [Ctrl+E]\n" + kTail);
        QTest::newRow("ejecting all") << false << true << true << true << true
                                      << QString("~VOLUMES\n---\n-Ejecting All... [Ctrl+E]\n" + kTail);
        QTest::newRow("update") << true << false << false << true << true
                                << QString("+Update Available\n---\n~VOLUMES\n" + kTail);
        QTest::newRow("updates from the package manager")
            << false << false << false << true << false
            << QString("~VOLUMES\n" + kTail).replace(QStringLiteral("+Check for Updates...\n"), QString());
        QTest::newRow("no access")
            << false << true << false << false << true
            << QString("~VOLUMES\n---\n+Eject All [Ctrl+E]\n---\n~Full Disk Access Required\n"
                       "+Set Up Full Disk Access\n+Check Permission\n" +
                       kTail);
    }

    void layoutFollowsState() {
        QFETCH(bool, update);
        QFETCH(bool, volumes);
        QFETCH(bool, ejectingAll);
        QFETCH(bool, access);
        QFETCH(bool, checks);
        QFETCH(QString, menu);
        const auto entries = MainMenu::build({update, volumes, ejectingAll, access, checks},
                                             {MenuEntry::text(QStringLiteral("VOLUMES"))}, {});
        QCOMPARE(MenuEntry::describe(entries), menu + QLatin1Char('\n'));
    }

    void commandsRunTheirActions() {
        QStringList ran;
        MainMenu::Actions actions;
        auto record = [&](const char* name) { return [&ran, name] { ran << QString::fromLatin1(name); }; };
        actions.update = record("update");
        actions.ejectAll = record("ejectAll");
        actions.setUpAccess = record("setUpAccess");
        actions.checkPermission = record("checkPermission");
        actions.refresh = record("refresh");
        actions.checkForUpdates = record("checkForUpdates");
        actions.settings = record("settings");
        actions.quit = record("quit");
        // This state makes every command show up: an update and volumes are present, no ejecting
        // is under way, and access is missing, which adds the two permission commands. The fifth
        // field is left at its default, with which the update check is expected.
        for (const auto& e : MainMenu::build({true, true, false, false}, {}, actions)) {
            if (e.kind == MenuEntry::Kind::command)
                e.action();
        }
        QCOMPARE(ran, (QStringList{"update", "ejectAll", "setUpAccess", "checkPermission", "refresh",
                                   "checkForUpdates", "settings", "quit"}));
    }

    void iconSymbol_data() {
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("symbol");
        // The order of precedence is refreshing, warning, busy, idle. The first two rows also set
        // the conditions that rank lower, so a changed order would show.
        QTest::newRow("refreshing wins") << true << false << true << int(MainMenu::Symbol::refreshing);
        QTest::newRow("no access") << false << false << true << int(MainMenu::Symbol::warning);
        QTest::newRow("busy") << false << true << true << int(MainMenu::Symbol::busy);
        QTest::newRow("idle") << false << true << false << int(MainMenu::Symbol::idle);
    }

    void iconSymbol() {
        QFETCH(bool, refreshing);
        QFETCH(bool, access);
        QFETCH(bool, busy);
        QFETCH(int, symbol);
        QCOMPARE(int(MainMenu::symbol(refreshing, access, busy)), symbol);
    }
};

// Provides the QCoreApplication that toolTipSaysTheState() installs its translators on, without
// needing a display.
QTEST_GUILESS_MAIN(MainMenuTest)
#include "MainMenuTest.moc"
