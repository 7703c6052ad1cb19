#include "system/PermissionChecker.h"

#include "FakeDesktop.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace tovrin;
using namespace tovrin::test;

class PermissionCheckerTest : public QObject {
    Q_OBJECT
private slots:
    void checksOffTheMainThreadAndTellsEveryTime() {
        FakeDesktop desktop;
        std::atomic<bool> granted = false;
        std::atomic<QThread*> probedOn = nullptr;
        PermissionChecker checker(
            desktop,
            [&] {
                probedOn = QThread::currentThread();
                return granted.load();
            },
            QUrl(QStringLiteral("file:///help.html")), QStringLiteral("/usr/bin/tovrin"));
        QSignalSpy told(&checker, &PermissionChecker::canSeeHoldersChanged);
        QTRY_COMPARE(told.count(), 1); // the check started at creation
        QVERIFY(!checker.canSeeHolders());
        QVERIFY(probedOn.load() != QThread::currentThread());
        QCoro::waitFor(checker.checkAccess());
        QCOMPARE(told.count(), 2); // unchanged, told anyway
        granted = true;
        QCoro::waitFor(checker.checkAccess());
        QVERIFY(checker.canSeeHolders());
        QCOMPARE(told.last().at(0).toBool(), true);
    }

    void settingsOpenThenTheProgramIsShown() {
        FakeDesktop desktop;
        PermissionChecker checker(
            desktop, [] { return false; }, QUrl(QStringLiteral("file:///usr/share/tovrin/help/index.html")),
            QStringLiteral("/opt/Tovrin/tovrin"));
        checker.openHelpPage();
        QCOMPARE(desktop.openedUrls(), QStringList{"file:///usr/share/tovrin/help/index.html"});
        QVERIFY(desktop.revealedFiles().isEmpty()); // not yet: after a short delay
        QTRY_COMPARE(desktop.revealedFiles(), QStringList{"/opt/Tovrin/tovrin"});
    }

    // Where no opener takes the page, the address is handed on for the user to open; where one
    // does, nothing is.
    void anUnopenedHelpPageIsHandedOn() {
        for (const bool opens : {false, true}) {
            FakeDesktop desktop;
            desktop.opensUrls = opens;
            const QUrl page(QStringLiteral("file:///usr/share/tovrin/help/index.html"));
            PermissionChecker checker(
                desktop, [] { return false; }, page, QStringLiteral("/opt/Tovrin/tovrin"));
            // Its first check and the program's reveal end before it goes.
            QSignalSpy checked(&checker, &PermissionChecker::canSeeHoldersChanged);
            QSignalSpy unopened(&checker, &PermissionChecker::helpPageNotOpened);
            checker.openHelpPage();
            QCOMPARE(unopened.count(), opens ? 0 : 1);
            if (!opens)
                QCOMPARE(unopened.first().first().toUrl(), page);
            QVERIFY(checked.count() > 0 || checked.wait(10000));
            QTRY_COMPARE(desktop.revealedFiles(), QStringList{"/opt/Tovrin/tovrin"});
        }
    }

    void helpPageLiesBesideTheProgram() {
        // Programs of the build tree, like installed ones, find it one level up, under share/.
        const QUrl page = PermissionChecker::helpPage();
        QVERIFY(page.isLocalFile());
        QVERIFY2(QFileInfo::exists(page.toLocalFile()), qPrintable(page.toLocalFile()));
    }
};

QTEST_GUILESS_MAIN(PermissionCheckerTest)
#include "PermissionCheckerTest.moc"
