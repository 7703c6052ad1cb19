/*
 * Qt Test cases for the first-run window and the settings window, driven through real widgets
 * while a scripted access probe decides what they show. The window tests build an Access, call
 * settled() to let its first answer pass, then construct the view and click or publish new
 * answers. Widget text, visibility, colour and geometry are read back, with signal spies marking
 * when asynchronous work has arrived. One test swaps the recording desktop for LinuxDesktop and
 * controls PATH to exercise the opener. The login switch tests work against a temporary
 * configuration folder.
 */
#include "gui/settings/OnboardingView.h"
#include "gui/settings/PreferencesView.h"
#include "platform/linux/DesktopModule.h"
#include "platform/linux/LinuxDesktop.h"
#include "support/Translations.h"
#include "system/LaunchAtLogin.h"
#include "system/PermissionChecker.h"

#include "EventLoopWaits.h"
#include "FakeDesktop.h"
#include "Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Handed to the checker at construction and compared later with what the desktop or the opener
// script received, so both ends must use this one value.
const QUrl helpAddress(QStringLiteral("file:///usr/share/tovrin/help/index.html"));

// A checker whose answer the test sets; `probes` counts the checks that ran. The first probe,
// started at creation, waits for settled(), so that its answer cannot arrive unobserved.
struct Access {
    // Declared before checker because checker's initializer uses it: members are built in
    // declaration order and destroyed in reverse.
    FakeDesktop desktop;
    // The probe's lambda holds copies of these shared pointers, so the flag, counter and gate live
    // as long as either side needs them. They are atomic because a probe that blocks on the gate
    // has to run away from the test thread that opens it.
    std::shared_ptr<std::atomic<bool>> granted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> probes = std::make_shared<std::atomic<int>>(0);
    // Starts with no permits, so the first acquire() blocks until settled() adds one.
    std::shared_ptr<QSemaphore> firstProbe = std::make_shared<QSemaphore>(0);
    PermissionChecker checker{desktop,
                              [granted = granted, probes = probes, gate = firstProbe] {
                                  // The atomic increment returns the new value, so exactly one
                                  // call sees 1 and waits at the gate. Later probes pass straight
                                  // through.
                                  if (++*probes == 1)
                                      gate->acquire();
                                  // Read after the gate, so the first probe reports the value held
                                  // once it is released, which is false unless the test changed it
                                  // before.
                                  return granted->load();
                              },
                              helpAddress, QStringLiteral("/usr/bin/tovrin")};

    // Lets the held first probe finish and reports whether its signal came. Tests call it before
    // building a view, so a late first answer cannot be mistaken for the result of a later click
    // or show.
    bool settled() {
        // The spy has to exist before the release, or the signal could fire with nobody counting
        // it.
        QSignalSpy told(&checker, &PermissionChecker::canSeeHoldersChanged);
        firstProbe->release();
        return reached(told, 1);
    }

    // Sets the answer and runs one complete check. QCoro::waitFor spins an event loop until the
    // coroutine ends, which lets callers compare the widgets straight after it returns.
    void publish(bool value) {
        *granted = value;
        QCoro::waitFor(checker.checkAccess());
    }
};

// A widget's rectangle in the coordinates of its top-level window, so widgets with different
// parents can be compared. A label at (10, 5) inside a box at (20, 100) starts at (30, 105).
QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Every shown label and button lies inside the window and has the room its text needs.
void verifyNothingClipped(QWidget* window) {
    // The search is recursive, so labels nested in group boxes and rows are covered. A failed
    // QVERIFY2 here records the failure but returns from this helper alone; the calling test goes
    // on.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // Hidden widgets are skipped because the layout gives them no current geometry worth
        // checking.
        if (!label->isVisibleTo(window))
            continue;
        const QString name = label->text();
        QVERIFY2(window->rect().contains(inWindow(label)), qPrintable(name));
        // A wrapped label trades width for height, so the test asks how tall its text gets at the
        // present width. An unwrapped one needs the full width of its size hint.
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(name));
        else
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name));
    }
    // The base class takes in check boxes as well as push buttons.
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window))
            continue;
        QVERIFY2(window->rect().contains(inWindow(button)), qPrintable(button->text()));
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        QVERIFY2(button->height() >= button->sizeHint().height(), qPrintable(button->text()));
    }
}

// Compares channels instead of naming one shade, so (0, 128, 0) and (40, 160, 80) both pass while
// a grey such as (90, 90, 90) counts as neither green nor red.
bool isGreen(const QColor& c) {
    return c.green() > c.red() && c.green() > c.blue();
}
bool isRed(const QColor& c) {
    return c.red() > c.green() && c.red() > c.blue();
}

// Reads the palette role that labels draw their text with, not rendered pixels.
QColor textColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test runs the private slots in declaration order, initTestCase first. A slot whose name ends
// in _data supplies rows to the slot of the same name, which then runs once per row.
class SettingsWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Tovrin's own icons, found as the tray finds them beside the program.
        QIcon::setFallbackSearchPaths(QIcon::fallbackSearchPaths()
                                      << QStringLiteral(TOVRIN_SOURCE_DIR "/data/icons"));
        // Names a theme only where the platform reports none, leaving a configured one alone.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        // Optional, for taking the screenshots in another language. The text comparisons in the
        // tests expect the untranslated strings.
        if (qEnvironmentVariableIsSet("TOVRIN_SCREENSHOT_LANGUAGE"))
            installTranslations(*QCoreApplication::instance(),
                                QLocale(qEnvironmentVariable("TOVRIN_SCREENSHOT_LANGUAGE")));
    }

    // --- first-run window

    void onboardingShowsItsTextsWhole() {
        Access access;
        QVERIFY(access.settled());
        OnboardingView view(access.checker, access.desktop);
        view.show();
        // Geometry is examined after the window has been exposed, when the layout has been
        // applied.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QCOMPARE(view.windowTitle(), QStringLiteral("Welcome to Tovrin"));
        QCOMPARE(view.width(), 420);
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Tovrin Needs Full Disk Access"));
        // Compared with the window's own font, since the base size depends on the machine.
        QVERIFY(view.titleLabel()->font().pointSizeF() > view.font().pointSizeF());
        QCOMPARE(
            view.explanationLabel()->text(),
            QStringLiteral("To detect which apps are blocking drive ejection, Tovrin needs Full Disk Access "
                           "permission."));
        QStringList steps;
        for (const QLabel* step : view.stepLabels())
            steps << step->text();
        QCOMPARE(steps, (QStringList{"Click \"Set Up Full Disk Access\" below", "Find Tovrin in the list",
                                     "Toggle the switch to enable access"}));
        QCOMPARE(view.setUpButton()->text(), QStringLiteral("Set Up Full Disk Access"));
        QVERIFY(view.setUpButton()->isDefault());
        QCOMPARE(view.checkAgainButton()->text(), QStringLiteral("Check Again"));
        QVERIFY(view.buttonsSideBySide());
        // Checks the actual layout as well as the view's own flag: two buttons in one row share
        // the same top.
        QCOMPARE(view.setUpButton()->y(), view.checkAgainButton()->y());
        QVERIFY(!view.grantedRow()->isVisible());
        verifyNothingClipped(&view);
        saveScreenshot(&view, QStringLiteral("onboarding"));
    }

    // The window says only what is true: how to get access, or that it is granted.
    void onboardingGrantedRowFollowsEveryCheck() {
        Access access;
        QVERIFY(access.settled());
        OnboardingView view(access.checker, access.desktop);
        view.show();
        // Taken while access is not granted, as the reference for the shorter granted layout.
        const int heightWithout = view.height();

        // Goes there, back and there again, so a view that only handles its first change fails.
        // For true the height must drop below the reference; for false it must be back to at least
        // the reference, because the comparison then has to be false.
        for (const bool granted : {true, false, true}) {
            access.publish(granted);
            QCOMPARE(view.grantedRow()->isVisible(), granted);
            QCOMPARE(view.getStartedButton()->isVisible(), granted);
            QCOMPARE(view.titleLabel()->isVisible(), !granted);
            QCOMPARE(view.explanationLabel()->isVisible(), !granted);
            QCOMPARE(view.stepLabels().first()->isVisible(), !granted);
            QCOMPARE(view.setUpButton()->isVisible(), !granted);
            QCOMPARE(view.checkAgainButton()->isVisible(), !granted);
            // The window fits what it shows.
            QCOMPARE(view.height() < heightWithout, granted);
            verifyNothingClipped(&view);
        }
        QCOMPARE(view.grantedLabel()->text(), QStringLiteral("Permission granted!"));
        // Granted or not, it says what Tovrin does and where its icon is.
        QVERIFY(view.introductionLabel()->isVisible());
        QVERIFY(view.introductionLabel()->text().contains(QStringLiteral("Its icon is in the panel")));
        QVERIFY(isGreen(textColor(view.grantedLabel())));
        QCOMPARE(view.getStartedButton()->text(), QStringLiteral("Get Started"));
        saveScreenshot(&view, QStringLiteral("onboarding-granted"));
    }

    void onboardingCheckAgainClosesOnlyWhenGranted_data() {
        QTest::addColumn<bool>("granted");
        QTest::newRow("not granted: stays open") << false;
        QTest::newRow("granted: closes") << true;
    }

    // The flag is set directly rather than through publish(), so the view learns of it only from
    // the check that the click starts.
    void onboardingCheckAgainClosesOnlyWhenGranted() {
        QFETCH(bool, granted);
        Access access;
        QVERIFY(access.settled());
        OnboardingView view(access.checker, access.desktop);
        view.show();
        *access.granted = granted;

        // Created before the click. In the row that stays false the answer does not change, yet a
        // signal is still awaited, so the checker has to announce finished checks and not just
        // differences.
        QSignalSpy told(&access.checker, &PermissionChecker::canSeeHoldersChanged);
        QTest::mouseClick(view.checkAgainButton(), Qt::LeftButton);
        QVERIFY(reached(told, 1));
        QCOMPARE(view.isVisible(), !granted);
    }

    void onboardingButtonsOpenThePageAndClose() {
        Access access;
        QVERIFY(access.settled());
        OnboardingView view(access.checker, access.desktop);
        view.show();

        QTest::mouseClick(view.setUpButton(), Qt::LeftButton);
        // The fake desktop records addresses instead of opening them; exactly one must have
        // arrived.
        QCOMPARE(access.desktop.openedUrls(), QStringList{helpAddress.toString()});
        QVERIFY(view.isVisible());

        // Access comes first because the Get Started button is hidden until it is granted.
        access.publish(true);
        QTest::mouseClick(view.getStartedButton(), Qt::LeftButton);
        QVERIFY(!view.isVisible());
    }

    // The help buttons of both windows with the machine's own opener: where PATH has no xdg-open,
    // a window shows the address to copy and says what to do; where it has one, it gets the
    // address and nothing else shows.
    void helpButtonsWithoutAnOpener_data() {
        QTest::addColumn<bool>("onboarding");
        QTest::newRow("first run") << true;
        QTest::newRow("settings") << false;
    }
    void helpButtonsWithoutAnOpener() {
        QFETCH(bool, onboarding);
        // An empty folder that becomes the whole of PATH, so no xdg-open can be found until the
        // test writes one there.
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        // A guard, because a failing QVERIFY returns early and the changed PATH would otherwise
        // reach later tests.
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        qputenv("PATH", QFile::encodeName(bin.path()));
        // The view gets this desktop, while the checker inside Access keeps its fake one.
        LinuxDesktop desktop(std::make_shared<DesktopModuleLoader>());
        Access access;
        QVERIFY(access.settled());
        std::unique_ptr<QWidget> view;
        QPushButton* button = nullptr;
        LaunchAtLogin launch(bin.filePath(QStringLiteral("config")), QStringLiteral("/usr/bin/tovrin"));
        // The button is fetched through the concrete type before the view is held as a plain
        // QWidget, which has no such accessor.
        if (onboarding) {
            auto* first = new OnboardingView(access.checker, desktop);
            button = first->setUpButton();
            view.reset(first);
        } else {
            auto* settings = new PreferencesView(launch, access.checker, desktop, QStringLiteral("7"), [] {});
            button = settings->openSettingsButton();
            view.reset(settings);
        }
        view->show();

        QTest::mouseClick(button, Qt::LeftButton);
        // Looked up without waiting: a missing opener has to be noticed during the click itself.
        auto* shown = view->findChild<QDialog*>(QStringLiteral("unopenedAddress"));
        QVERIFY(shown && shown->isVisible());
        const QString address = helpAddress.toString(QUrl::FullyEncoded);
        QCOMPARE(shown->findChild<QLineEdit*>()->text(), address);
        QVERIFY(shown->findChild<QLabel*>()->text().contains(QLatin1String("xdg-open")));
        // Found by its role, so the test does not depend on the button's wording.
        QAbstractButton* copy = nullptr;
        const QDialogButtonBox* buttons = shown->findChild<QDialogButtonBox*>();
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::ActionRole)
                copy = b;
        QVERIFY(copy);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        verifyNothingClipped(shown);
        if (onboarding)
            saveScreenshot(shown, QStringLiteral("unopened-address"));
        // Closed so that shownAgain() starts out false for the next step.
        shown->close();

        // Replaces the script in the PATH folder. The file is closed before use so that its
        // contents are written out, and the owner's execute bit lets it be started as a program.
        const auto writeOpener = [&](const QString& script) {
            QFile opener(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
            opener.write(script.toUtf8());
            opener.close();
            QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        };
        // Looks through all dialogs of that name, since one already closed may still be a child of
        // the view.
        const auto shownAgain = [&] {
            const QList<QDialog*> dialogs = view->findChildren<QDialog*>(QStringLiteral("unopenedAddress"));
            return std::any_of(dialogs.cbegin(), dialogs.cend(), [](QDialog* d) { return d->isVisible(); });
        };
        // Created after the first click, so it counts just the two scripts that really run: one
        // after the failing opener, two after the working one.
        QSignalSpy ended(&desktop, &Desktop::openerEnded);
        // As xdg-open ends where the desktop has no program for the address.
        writeOpener(QStringLiteral("#!/bin/sh\nexit 3\n"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Unlike a missing opener, a failing one is known only when its process ends, so the
        // dialog is awaited for up to 30 seconds.
        QVERIFY(QTest::qWaitFor(shownAgain, 30000));
        QCOMPARE(ended.count(), 1);
        for (QDialog* dialog : view->findChildren<QDialog*>(QStringLiteral("unopenedAddress")))
            dialog->close();

        // An opener that takes it, and writes down what it was given.
        const QString opened = bin.filePath(QStringLiteral("opened"));
        // arg() fills in %1 and leaves %s for the shell. printf '%s' adds no newline, so the file
        // can be compared with the address exactly. The absolute /bin/sh is needed because PATH
        // holds only the test folder.
        writeOpener(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" >'%1'\n").arg(opened));
        QTest::mouseClick(button, Qt::LeftButton);
        // Waiting for the end of the process ensures the script has finished writing before its
        // file is read.
        QVERIFY(QTest::qWaitFor([&] { return ended.count() == 2; }, 30000));
        QFile written(opened);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), address);
        // Pending events run first; a dialog still on its way would otherwise escape the check
        // that nothing is shown.
        QVERIFY(test::drain());
        QVERIFY(!shownAgain());
    }

    // Enlarges the font, for example from 10 to 22 points, while the window keeps its width of
    // 420, so the two buttons no longer fit in one row and have to stack.
    void onboardingStacksButtonsWhenTheyDoNotFit() {
        Access access;
        QVERIFY(access.settled());
        OnboardingView view(access.checker, access.desktop);
        QFont large = view.font();
        large.setPointSizeF(large.pointSizeF() * 2.2);
        view.setFont(large);
        view.show();
        QVERIFY(!view.buttonsSideBySide());
        // bottom() is the last row inside the upper button, so a strictly greater top means the
        // two do not overlap.
        QVERIFY(inWindow(view.checkAgainButton()).top() > inWindow(view.setUpButton()).bottom());
        QCOMPARE(view.width(), 420);
        verifyNothingClipped(&view);
    }

    // --- settings window

    void preferencesShowsItsSectionsWhole() {
        // Set before the view is built, since the shown version combines this value with the build
        // number passed to the constructor. It belongs to the whole process, hence the reset at
        // the end of the test.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
        Access access;
        QVERIFY(access.settled());
        QTemporaryDir config;
        LaunchAtLogin launch(config.path(), QStringLiteral("/usr/bin/tovrin"));
        int updateChecks = 0;
        PreferencesView view(launch, access.checker, access.desktop, QStringLiteral("45"),
                             [&updateChecks] { ++updateChecks; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QCOMPARE(view.windowTitle(), QStringLiteral("Tovrin Settings"));
        QCOMPARE(view.width(), 350);
        QStringList sections;
        for (const QGroupBox* box : view.findChildren<QGroupBox*>())
            sections << box->title();
        QCOMPARE(sections, (QStringList{"General", "Permissions", "About"}));
        QCOMPARE(view.launchAtLoginSwitch()->text(), QStringLiteral("Launch Tovrin at login"));
        QCOMPARE(
            view.permissionsFooter()->text(),
            QStringLiteral("Full Disk Access is required to detect which apps are blocking drive ejection."));
        QCOMPARE(view.versionLabel()->text(), QStringLiteral("2.3 (45)"));
        QCOMPARE(view.checkForUpdatesButton()->text(), QStringLiteral("Check for Updates..."));
        QTest::mouseClick(view.checkForUpdatesButton(), Qt::LeftButton);
        QCOMPARE(updateChecks, 1);
        // The window is as tall as what it holds, the "Open System Settings" button included: no
        // empty band at the bottom.
        QVERIFY(view.openSettingsButton()->isVisible());
        // Children come in the order they were added to their parent, which the section comparison
        // above relies on too; the last box is therefore About.
        const QWidget* last = view.findChildren<QGroupBox*>().last();
        // Allows up to two bottom margins. With a margin of 11 in a window 300 tall, a snug box
        // has bottom() at 288, leaving 12 against a limit of 22.
        QVERIFY(view.height() - inWindow(last).bottom() <= 2 * view.layout()->contentsMargins().bottom());
        verifyNothingClipped(&view);
        saveScreenshot(&view, QStringLiteral("preferences"));
        QCoreApplication::setApplicationVersion(QString());
    }

    void preferencesAccessFollowsEveryCheck() {
        Access access;
        QVERIFY(access.settled());
        QTemporaryDir config;
        LaunchAtLogin launch(config.path(), QStringLiteral("/usr/bin/tovrin"));
        PreferencesView view(launch, access.checker, access.desktop, QString(), {});

        // Showing the window checks again.
        QSignalSpy told(&access.checker, &PermissionChecker::canSeeHoldersChanged);
        // The difference is compared, not the total, because the first probe has already been
        // counted. Showing the window must add exactly one check.
        const int probesBefore = *access.probes;
        *access.granted = true;
        view.show();
        QVERIFY(reached(told, 1));
        QCOMPARE(*access.probes, probesBefore + 1);

        // The first true repeats the state already reached, so an unchanged answer is covered too.
        // The list ends with false because the button clicked afterwards is visible only without
        // access.
        for (const bool granted : {true, false, true, false}) {
            access.publish(granted);
            QCOMPARE(view.accessStatusLabel()->text(),
                     granted ? QStringLiteral("Granted") : QStringLiteral("Not Granted"));
            QVERIFY(granted ? isGreen(textColor(view.accessStatusLabel()))
                            : isRed(textColor(view.accessStatusLabel())));
            QCOMPARE(view.openSettingsButton()->isVisible(), !granted);
            verifyNothingClipped(&view);
        }
        QCOMPARE(view.openSettingsButton()->text(), QStringLiteral("Open System Settings"));
        QTest::mouseClick(view.openSettingsButton(), Qt::LeftButton);
        QCOMPARE(access.desktop.openedUrls(), QStringList{helpAddress.toString()});
    }

    void preferencesLoginSwitchSpringsBackWhenTheEntryCannotBeWritten() {
        Access access;
        QVERIFY(access.settled());
        QTemporaryDir config;
        // A file where the autostart folder belongs: the entry cannot be written.
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LaunchAtLogin launch(config.path(), QStringLiteral("/usr/bin/tovrin"));
        // Not shown, so no status refresh can be what turns it off.
        PreferencesView view(launch, access.checker, access.desktop, QString(), {});
        QVERIFY(!view.launchAtLoginSwitch()->isChecked());

        QSignalSpy changed(&launch, &LaunchAtLogin::isEnabledChanged);
        // click() works on a hidden widget, so the window can stay unshown.
        view.launchAtLoginSwitch()->click();
        // Two signals are awaited, since checking after the first would catch the switch still on.
        // In the spy, the first index picks the emission and the second its argument.
        QVERIFY(reached(changed, 2));
        // The switch turned the service on; the failed write turned it back off.
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
        QVERIFY(!launch.isEnabled());
        QVERIFY(!view.launchAtLoginSwitch()->isChecked());
    }

    void preferencesLoginSwitchFollowsTheEntryWhenShown() {
        Access access;
        QVERIFY(access.settled());
        QTemporaryDir config;
        LaunchAtLogin launch(config.path(), QStringLiteral("/usr/bin/tovrin"));
        QVERIFY(!launch.isEnabled());
        PreferencesView view(launch, access.checker, access.desktop, QString(), {});
        QVERIFY(!view.launchAtLoginSwitch()->isChecked());

        // Added elsewhere after the service last looked.
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("autostart"))));
        // The command differs from the path given to the service, so any rewrite of the entry
        // would change these bytes. It also shows that an entry counts as enabled whatever program
        // it names.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nExec=/opt/other\n";
        QFile file(launch.entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry);
        file.close();

        QSignalSpy changed(&launch, &LaunchAtLogin::isEnabledChanged);
        // Showing the view is what makes the service look at the file again; until then the switch
        // keeps its old state.
        view.show();
        QVERIFY(reached(changed, 1));
        QVERIFY(view.launchAtLoginSwitch()->isChecked());
        // Following it wrote nothing.
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An exact comparison, so following the entry must not even reformat it.
        QCOMPARE(file.readAll(), entry);
    }

    // Each missing part falls back on its own: the version to 1.0, the build to 1. One given part
    // is kept beside the other's default, as in "2.3 (1)".
    void versionText_data() {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both missing") << QString() << QString() << QStringLiteral("1.0 (1)");
        QTest::newRow("both given") << QStringLiteral("2.3") << QStringLiteral("45")
                                    << QStringLiteral("2.3 (45)");
        QTest::newRow("build missing") << QStringLiteral("2.3") << QString() << QStringLiteral("2.3 (1)");
        QTest::newRow("version missing") << QString() << QStringLiteral("45") << QStringLiteral("1.0 (45)");
    }

    void versionText() {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        // Called on the class, so the formatting is tested without a window.
        QCOMPARE(PreferencesView::versionText(shortVersion, build), expected);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsWindowsTest)
#include "SettingsWindowsTest.moc"
