/*
 * Checks how lists of MenuEntry values turn into menus, both as a live QMenu filled by
 * MenuRenderer and as the layout that a tray panel reads from DBusMenuExporter. The tests build
 * entries, render or export them, and read back the resulting actions or layout properties; one
 * also triggers the actions. Rendering replaces what the menu held, so the same menu can be
 * rendered again, even while it is open, and keepOnScreen then follows to suit its new size. Real
 * widgets are used, so an application object must exist first, which QTEST_MAIN provides.
 */
#include "gui/menu/MenuRenderer.h"
#include "gui/support/LazyThemeIcon.h"
#include "gui/tray/DBusMenuExporter.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace tovrin;

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot named without that ending, which then runs once per row.
class MenuRendererTest : public QObject {
    Q_OBJECT
private slots:
    void rendersEveryKind() {
        // The callbacks below hold this list by reference, so it is declared before the entries
        // and the menu and outlives both.
        QStringList ran;
        MenuEntry holder =
            MenuEntry::submenu(QStringLiteral("less"),
                               {MenuEntry::command(QStringLiteral("Quit less"), [&] { ran << "quit"; })});
        holder.icon = QStringLiteral("org.xfce.mousepad");
        const QList<MenuEntry> entries{
            MenuEntry::text(QStringLiteral("Blocking processes:")),
            MenuEntry::command(
                QStringLiteral("Stop Backup & Eject"), [&] { ran << "stop"; }, true,
                QStringLiteral("Ctrl+E")),
            MenuEntry::command(
                QStringLiteral("Unlock & Eject"), [&] { ran << "unlock"; }, false),
            MenuEntry::separator(),
            holder,
        };
        QMenu menu;
        MenuRenderer::render(&menu, entries, entryIcon);
        const auto actions = menu.actions();
        // One action per entry, the separator included, so the positions below match the list
        // above.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Blocking processes:"));
        QVERIFY(!actions[0]->isEnabled());
        // The ampersand is shown, not taken as a shortcut marker.
        QCOMPARE(actions[1]->text(), QStringLiteral("Stop Backup && Eject"));
        // A tray menu shows no shortcut: none would work while it is open.
        QVERIFY(actions[1]->shortcut().isEmpty());
        QVERIFY(!actions[2]->isEnabled());
        QVERIFY(actions[3]->isSeparator());
        QVERIFY(actions[4]->menu());
        QCOMPARE(actions[4]->menu()->actions().first()->text(), QStringLiteral("Quit less"));
        QCOMPARE(actions[4]->icon().name(), QStringLiteral("org.xfce.mousepad"));
        // Triggering an action runs its entry's own callback: the top-level one adds "stop", the
        // one inside the submenu "quit". Nothing triggers the disabled entry, so "unlock" must be
        // missing from the list.
        actions[1]->trigger();
        actions[4]->menu()->actions().first()->trigger();
        QCOMPARE(ran, (QStringList{"stop", "quit"}));
    }

    // Each view gives a screen reader the row's words where its dot alone tells the state, and the
    // plain title elsewhere.
    void screenReadersHearTheStateInWords() {
        MenuEntry volume = MenuEntry::command(QStringLiteral("\U0001F7E2 Backup Disk (Ready)"), [] {});
        volume.accessibleName = QStringLiteral("Backup Disk, ready");
        const QList<MenuEntry> entries{volume, MenuEntry::command(QStringLiteral("Quit Tovrin"), [] {})};

        DBusMenuExporter exporter;
        exporter.setEntries(entries);
        DBusMenuLayoutItem root;
        // Parent 0 is the root of the menu, depth -1 asks for the whole tree, and an empty list of
        // names asks for all properties.
        exporter.GetLayout(0, -1, {}, root);
        QCOMPARE(root.children.at(0).properties.value(QStringLiteral("accessible-desc")).toString(),
                 volume.accessibleName);
        // Without an accessible name the property is left out altogether, not sent empty.
        QVERIFY(!root.children.at(1).properties.contains(QStringLiteral("accessible-desc")));

        // Qt names a menu item by its text: the words replace it while a screen reader listens.
        for (const bool listening : {false, true}) {
            QMenu menu;
            MenuRenderer::render(&menu, entries, {}, listening);
            QCOMPARE(menu.actions().at(0)->text(), listening ? volume.accessibleName : volume.title);
            // An entry without an accessible name keeps its title in both rounds.
            QCOMPARE(menu.actions().at(1)->text(), QStringLiteral("Quit Tovrin"));
        }
    }

    // A window's menu bar gets the entries' shortcuts; a tray's menu none, as none works while it
    // is open.
    void onlyAWindowsMenuGetsShortcuts() {
        const QList<MenuEntry> entries{MenuEntry::command(
            QStringLiteral("Quit Tovrin"), [] {}, true, QStringLiteral("Ctrl+Q"))};
        for (const bool window : {false, true}) {
            QMenu menu;
            MenuRenderer::render(&menu, entries, {}, false, window);
            QCOMPARE(menu.actions().first()->shortcut(),
                     window ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence());
        }
    }

    // Each side doubles its own mark and leaves the other's alone: "A_B & C_D" becomes "A_B &&
    // C_D" for Qt and "A__B & C__D" for a panel. The last row fails if the two escapes are mixed
    // up.
    void labelsShowTheirOwnCharacters_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("forQt");
        QTest::addColumn<QString>("forPanel");
        QTest::newRow("ampersand") << "Unlock & Eject"
                                   << "Unlock && Eject"
                                   << "Unlock & Eject";
        QTest::newRow("underscore") << "USB_DRIVE (Ready)"
                                    << "USB_DRIVE (Ready)"
                                    << "USB__DRIVE (Ready)";
        QTest::newRow("both") << "A_B & C_D"
                              << "A_B && C_D"
                              << "A__B & C__D";
    }

    // A long name loses its middle, keeping the status dot, its start and its status.
    void longTitlesKeepTheirEnds() {
        // This character lies beyond the 16-bit range, so it takes two of the UTF-16 units that
        // QString::size() counts. The title is 2 + 8 + 200 + 10 = 220 units long.
        const QString dot = QStringLiteral("\U0001F534");
        const QString title =
            dot + QStringLiteral(" Photos ") + QString(200, QLatin1Char('x')) + QStringLiteral(" (Blocked)");
        QMenu menu;
        MenuRenderer::render(&menu, {MenuEntry::command(title, [] {})});
        const QString shown = menu.actions().first()->text();
        QVERIFY(shown.size() <= MenuRenderer::maxTitleLength);
        QVERIFY(shown.startsWith(dot + QStringLiteral(" Photos")));
        QVERIFY(shown.endsWith(QStringLiteral("x (Blocked)")));
        QVERIFY(shown.contains(QChar(0x2026)));
        // A split through the dot would leave half a character.
        const QString dots = QString(40, QLatin1Char('a')) + dot.repeated(20);
        // The input is 40 letters and 20 dots of two units each, 80 units in all, so in its second
        // half every other cut position falls inside a dot.
        const QString cut = MenuRenderer::elided(dots);
        // toUcs4() turns a surrogate without its partner into U+FFFD, which gives a split dot
        // away.
        QVERIFY(!cut.toUcs4().contains(0xFFFD) && cut.size() <= MenuRenderer::maxTitleLength);
        // The same rule unit by unit: a high surrogate needs its low half right behind it, also at
        // the very end of the string.
        for (qsizetype i = 0; i < cut.size(); ++i)
            QVERIFY(!cut[i].isHighSurrogate() || (i + 1 < cut.size() && cut[i + 1].isLowSurrogate()));
        // A title that fits comes back unchanged, without an ellipsis.
        QCOMPARE(MenuRenderer::elided(QStringLiteral("Photos (Ready)")), QStringLiteral("Photos (Ready)"));
    }

    // An open menu that grows is moved back onto its screen.
    void aGrowingOpenMenuStaysOnScreen() {
        QMenu menu;
        MenuRenderer::render(&menu, {MenuEntry::command(QStringLiteral("Eject All"), [] {})});
        const QRect area = menu.screen()->availableGeometry();
        // The menu opens with its right side at the right edge of the free area, so growing wider
        // pushes it off the screen unless it is moved left.
        menu.popup(QPoint(area.right() - menu.sizeHint().width(), area.top()));
        QTRY_VERIFY(menu.isVisible());
        // Rendering into the visible menu widens it in place. keepOnScreen comes second because it
        // has to work with the new entries' size.
        MenuRenderer::render(&menu, {MenuEntry::command(QString(55, QLatin1Char('W')), [] {})});
        MenuRenderer::keepOnScreen(&menu);
        QVERIFY2(area.contains(menu.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                .arg(menu.x())
                                                                .arg(menu.y())
                                                                .arg(menu.width())
                                                                .arg(menu.height())));
        menu.hide();
    }

    // Qt takes "&" and a panel "_" as the mark of a shortcut letter; names keep theirs.
    void labelsShowTheirOwnCharacters() {
        QFETCH(QString, title);
        QFETCH(QString, forQt);
        QFETCH(QString, forPanel);
        // The title stands as a command, as a submenu's own label and as a text row inside that
        // submenu, since each of these could miss the escape separately.
        const QList<MenuEntry> entries{MenuEntry::command(title, [] {}),
                                       MenuEntry::submenu(title, {MenuEntry::text(title)})};
        QMenu menu;
        MenuRenderer::render(&menu, entries);
        QCOMPARE(menu.actions()[0]->text(), forQt);
        QCOMPARE(menu.actions()[1]->text(), forQt);
        QCOMPARE(menu.actions()[1]->menu()->actions()[0]->text(), forQt);

        DBusMenuExporter exported;
        exported.setEntries(entries);
        DBusMenuLayoutItem root;
        exported.GetLayout(0, -1, {}, root);
        const auto label = [](const DBusMenuLayoutItem& item) {
            return item.properties.value(QStringLiteral("label")).toString();
        };
        QCOMPARE(label(root.children[0]), forPanel);
        QCOMPARE(label(root.children[1]), forPanel);
        QCOMPARE(label(root.children[1].children[0]), forPanel);
    }

    // Fifty rounds make leftovers plain: if nothing were removed, the menu would end with 100
    // actions and 50 submenus instead of 2 and 1.
    void renderingAgainReplacesEverything() {
        QMenu menu;
        const QList<MenuEntry> entries{MenuEntry::submenu(QStringLiteral("a"), {MenuEntry::separator()}),
                                       MenuEntry::command(QStringLiteral("b"), [] {})};
        for (int i = 0; i < 50; ++i)
            MenuRenderer::render(&menu, entries);
        QCOMPARE(menu.actions().size(), 2);
        // Objects handed to deleteLater() go away when this event reaches them. No event loop runs
        // here, so it is sent by hand before the submenus are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Submenus of earlier renderings are gone, not piling up under the menu.
        QCOMPARE(menu.findChildren<QMenu*>().size(), 1);
    }
};

QTEST_MAIN(MenuRendererTest)
#include "MenuRendererTest.moc"
