/*
 * Renders lists of MenuEntry into a real QMenu and inspects the QActions that come out: texts,
 * enabled state, shortcuts, submenus and callbacks. A second check renders into the same menu
 * again and again, to see that old actions and submenus go away.
 */
#include "menu/MenuRenderer.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace tovrin;

class MenuRendererTest : public QObject {
    Q_OBJECT
private slots:
    void rendersEveryKind() {
        QStringList ran;
        const QList<MenuEntry> entries{
            MenuEntry::text(QStringLiteral("Blocking processes:")),
            MenuEntry::command(QStringLiteral("Stop Backup & Eject"), [&] { ran << "stop"; }, true, QStringLiteral("Ctrl+E")),
            MenuEntry::command(QStringLiteral("Unlock & Eject"), [&] { ran << "unlock"; }, false),
            MenuEntry::separator(),
            MenuEntry::submenu(QStringLiteral("less"), {MenuEntry::command(QStringLiteral("Quit less"), [&] { ran << "quit"; })}),
        };
        QMenu menu;
        MenuRenderer::render(&menu, entries);
        const auto actions = menu.actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Blocking processes:"));
        QVERIFY(!actions[0]->isEnabled());
        // The ampersand is shown, not taken as a shortcut marker.
        QCOMPARE(actions[1]->text(), QStringLiteral("Stop Backup && Eject"));
        QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
        QVERIFY(!actions[2]->isEnabled());
        QVERIFY(actions[3]->isSeparator());
        QVERIFY(actions[4]->menu());
        QCOMPARE(actions[4]->menu()->actions().first()->text(), QStringLiteral("Quit less"));
        // Triggering goes through the QAction, so this proves that the callback is connected, in
        // the submenu too. The disabled unlock entry is not triggered and must not show up in ran.
        actions[1]->trigger();
        actions[4]->menu()->actions().first()->trigger();
        QCOMPARE(ran, (QStringList{"stop", "quit"}));
    }

    void renderingAgainReplacesEverything() {
        QMenu menu;
        const QList<MenuEntry> entries{MenuEntry::submenu(QStringLiteral("a"), {MenuEntry::separator()}),
                                       MenuEntry::command(QStringLiteral("b"), [] {})};
        for (int i = 0; i < 50; ++i)
            MenuRenderer::render(&menu, entries);
        QCOMPARE(menu.actions().size(), 2);
        // Objects released with deleteLater() die only when their DeferredDelete event is handled,
        // and no event loop runs here. Without this flush, released submenus would still count as
        // children below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Submenus of earlier renderings are gone, not piling up under the menu.
        QCOMPARE(menu.findChildren<QMenu*>().size(), 1);
    }
};

// QMenu is a widget and needs a QApplication, which this macro creates.
QTEST_MAIN(MenuRendererTest)
#include "MenuRendererTest.moc"
