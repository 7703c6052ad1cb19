/*
 * Tests the prompt alerts from the widget up: what an alert draws, where it goes, and how
 * presenters turn its answers into results. A click or a close ends the dialog with a response
 * number, which travels to the coroutine awaiting runModalAsync and on to the presenter's caller.
 * That last stretch needs the event loop, so tests act first and then let pending events run.
 * Alerts are looked up among the application's top-level widgets, which all tests share, so
 * cleanup closes leftovers. Helper checks that fail return to their caller, which has to ask
 * QTest::currentTestFailed().
 */
#include "gui/prompts/AlertDialog.h"
#include "gui/prompts/AlertEjectAllPromptPresenter.h"
#include "gui/prompts/AlertEjectionPromptPresenter.h"
#include "gui/prompts/AlertPlacement.h"
#include "gui/prompts/ModalAlertRunner.h"
#include "gui/prompts/WhatsHoldingItAccessory.h"
#include "prompts/PromptTexts.h"
#include "support/Translations.h"
#include "support/Worker.h"

#include "EventLoopWaits.h"
#include "FakeDesktop.h"
#include "FakePlatform.h"
#include "Screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

using namespace tovrin;

namespace {

void saveAlertScreenshot(QWidget* window, const QString& name) {
    tovrin::test::saveScreenshot(window, QStringLiteral("alert-") + name);
}

// Looks through the application's top-level widgets, so an alert created deep inside a presenter
// is found too. Hidden alerts still waiting for deletion are left out. The order is not defined,
// so callers that take the first one check that there is just one. The pointers are good only
// until the event loop deletes an alert.
QList<AlertDialog*> visibleAlerts() {
    QList<AlertDialog*> alerts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<AlertDialog*>(window);
        if (alert && alert->isVisible())
            alerts.append(alert);
    }
    return alerts;
}

// What a button draws: "&&" is one ampersand, a lone "&" marks the shortcut key and is not drawn.
QString shownText(const QAbstractButton* button) {
    // A content title "Tom && Jerry" has to reach the button as "Tom &&&& Jerry" to be drawn as
    // written. Here each "&" skips to the character after it, which is kept, so those four give
    // two. An "&" at the very end has nothing to mark and is kept.
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// Renders the icon at the style's message box size and the widget's own pixel ratio, so that the
// image can be compared pixel by pixel with the one the alert shows.
QImage styleIcon(const QWidget* widget, QStyle::StandardPixmap which) {
    const int size = widget->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, widget);
    return widget->style()
        ->standardIcon(which, nullptr, widget)
        .pixmap(QSize(size, size), widget->devicePixelRatioF())
        .toImage();
}

// Gives the widget's rectangle in the coordinates of its top-level window, so widgets with
// different parents can be compared with each other and with the window's edges.
QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Labels wrap between words only, so a label narrower than a word, or shorter than its wrapped
// lines, or reaching out of its window, cuts text off.
void verifyNotClipped(const QLabel* label) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    int widestWord = 0;
    for (const QString& word : label->text().split(spaces, Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, label->fontMetrics().horizontalAdvance(word));
    // A failed check leaves this helper and not the test that called it. The label's object name
    // is the message, to tell which of the alert's labels was cut.
    QVERIFY2(label->width() >= widestWord, qPrintable(label->objectName()));
    QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
    QVERIFY2(label->window()->rect().contains(inWindow(label)), qPrintable(label->objectName()));
}

// What a label says, its hyphens that do not break read as the hyphens they stand for.
QString said(const QLabel* label) {
    return QString(label->text()).replace(QChar(0x2011), QLatin1Char('-'));
}

// The lines a label of this text, font and width wraps into, as Qt breaks them.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    // WordWrap breaks between words and lets a word that is too long run over the width, so no
    // break is made inside a word for lack of room.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line takes in text only once it has a width, so this comes before its start and
        // length are read. Trimming drops the space at which the line was broken.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Compares an alert on screen with the content it was made from: title, both texts, buttons in
// order, default button and icon. Callers check QTest::currentTestFailed() afterwards, since a
// failure here ends just this function.
void verifyShows(const AlertDialog* alert, const AlertContent& content) {
    QCOMPARE(alert->windowTitle(), QStringLiteral("Tovrin"));
    QCOMPARE(said(alert->messageLabel()), content.messageText);
    QCOMPARE(said(alert->informativeLabel()), content.informativeText);
    // Names and system messages may hold "<", ">" or "&"; none of it may turn into markup.
    QCOMPARE(alert->messageLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(alert->informativeLabel()->textFormat(), Qt::PlainText);

    QStringList titles;
    for (int i = 0; i < alert->buttonCount(); ++i) {
        titles << shownText(alert->button(i));
        // Compared for each button, so a second default button fails as surely as a missing one.
        QCOMPARE(alert->button(i)->isDefault(), i == content.defaultButton);
    }
    QCOMPARE(titles, content.buttons);

    const bool warning = content.style == AlertStyle::warning;
    const QImage expected =
        styleIcon(alert, warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation);
    const QImage other =
        styleIcon(alert, warning ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning);
    QVERIFY(expected != other); // else the comparison below could not tell the styles apart
    QCOMPARE(alert->iconLabel()->pixmap().toImage(), expected);
}

// Answers come back through the event loop. One pass must deliver them, so that a lost answer
// fails the test instead of hanging it.
template <typename T> bool deliveredInOnePass(const QCoro::Task<T>& task) {
    // Runs the events that are pending now and returns, where waiting on the task would go on for
    // as long as no answer came.
    QCoreApplication::processEvents();
    return task.isReady();
}

// What the caller saw when it resumed.
struct Delivery {
    // The number the dialog finished with: 1000 plus the button's index, or
    // AlertDialog::closedResponse.
    int response = -1;
    // True if the alert was hidden or already deleted at the moment the caller resumed.
    bool alertWasDown = false;
};

// Awaits an alert as a presenter would and notes the state at the moment of resuming. The alert
// may be gone by then, so it is watched through a QPointer taken before the wait. The counter must
// outlive the coroutine; it shows a caller that is resumed twice.
QCoro::Task<Delivery> awaitAnswer(AlertDialog* alert, int* resumes) {
    const QPointer<AlertDialog> watched(alert);
    const int response = co_await runModalAsync(alert);
    ++*resumes;
    co_return Delivery{response, watched.isNull() || !watched->isVisible()};
}

// Every presenter operation's result as text, so one table holds all of them.
QCoro::Task<QString> answerOf(QCoro::Task<bool> asking) {
    const bool agreed = co_await asking;
    co_return agreed ? QStringLiteral("yes") : QStringLiteral("no");
}

// The overload is picked by the task's result type. A value outside the three cases gives an empty
// string, which matches no answer in the table.
QCoro::Task<QString> answerOf(QCoro::Task<ReleaseTimeoutChoice> asking) {
    const ReleaseTimeoutChoice choice = co_await asking;
    switch (choice) {
    case ReleaseTimeoutChoice::keepWaiting:
        co_return QStringLiteral("keep waiting");
    case ReleaseTimeoutChoice::forceEject:
        co_return QStringLiteral("force eject");
    case ReleaseTimeoutChoice::cancel:
        co_return QStringLiteral("cancel");
    }
    co_return QString();
}

// The result is the index of the chosen button, so the first choice reads "choice 0"; an empty
// optional means that nothing was chosen.
QCoro::Task<QString> answerOf(QCoro::Task<std::optional<qsizetype>> choosing) {
    const std::optional<qsizetype> chosen = co_await choosing;
    co_return chosen ? QStringLiteral("choice %1").arg(*chosen) : QStringLiteral("cancel");
}

// There is no value to report, so coming back at all is the answer.
QCoro::Task<QString> answerOf(QCoro::Task<> showing) {
    co_await showing;
    co_return QStringLiteral("seen");
}

// A program asked to quit, whose windows are where the test says (nowhere known: Wayland).
class ProgramAskedToQuit : public RunningApplication {
public:
    explicit ProgramAskedToQuit(QList<WindowFrame> frames) : m_frames(std::move(frames)) {}
    pid_t pid() const override { return 4242; }
    // Accepts the request but ends nothing, so the program stays around with its question open.
    bool terminate() override { return true; }
    void forceTerminate() override {}
    bool bringForward() override {
        ++broughtForward;
        return true;
    }
    QList<WindowFrame> windowFrames() override { return m_frames; }

    // Counts the calls to bringForward(), which is how the tests see whether the program's windows
    // were raised over the alert.
    int broughtForward = 0;

private:
    QList<WindowFrame> m_frames;
};

// The fakes and presenters that one test needs. Members are built in the order written and
// destroyed in reverse, so the fakes come first: the ejection presenter is built from both of
// them.
struct Presenters {
    test::FakeDesktop desktop;
    test::FakePlatform platform;
    AlertEjectionPromptPresenter ejection{desktop, platform};
    AlertEjectAllPromptPresenter ejectAll;
    // An alert drawn asks the window managers on a thread of its own, which uses the platform, and
    // hands its answer back through the event loop.
    ~Presenters() {
        // The body of a destructor runs while the members still exist, so threads using the
        // platform end before it does. The wait is bounded, so a stuck thread cannot hang the
        // tests here.
        waitForOwnThreads(QDeadlineTimer(30000));
        // First the answers that the threads posted, then the deletions these may have asked for.
        // Deferred deletions are requested by type, as the general call does not promise to
        // deliver them outside an event loop.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

using Ask = std::function<QCoro::Task<QString>(Presenters&)>;
using Act = std::function<void(AlertDialog*)>;

// Holds quotes, tags, an ampersand and a "%1", so it comes out changed if it is read as markup, as
// a shortcut mark or as a pattern for QString::arg().
const QString failureMessage =
    QStringLiteral(R"(Unmount of "/media/x" failed: dissented by PID 4242 (<b>less</b> & 50%1))");

} // namespace

// Test tables store their cells as metatypes, so types used as columns are declared here. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tovrin::AlertContent)
Q_DECLARE_METATYPE(Ask)
Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(tovrin::WindowFrame)

class AlertDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The window managers' answers end before the process does.
    void cleanupTestCase() { QVERIFY(waitForOwnThreads(QDeadlineTimer(30000))); }

    // An alert while a program asked to quit shows its question: where its windows are known, the
    // alert opens clear of the question; where they are not, the program's windows come over the
    // alert once it is drawn.
    void anAlertMakesWayForAProgramAskedToQuit_data() {
        QTest::addColumn<bool>("windowsKnown");
        QTest::newRow("X11") << true;
        QTest::newRow("Wayland") << false;
    }
    void anAlertMakesWayForAProgramAskedToQuit() {
        QFETCH(bool, windowsKnown);
        // The question lies within the program's main window at (150, 150), 500 by 300. An alert
        // that avoids the question may still cover the rest of that window.
        const QRect question(200, 250, 400, 150);
        Presenters p;
        p.platform.addProcess(4242);
        auto program = std::make_shared<ProgramAskedToQuit>(
            windowsKnown ? QList<WindowFrame>{{QRect(150, 150, 500, 300), false}, {question, true}}
                         : QList<WindowFrame>{});
        p.platform.setApplication(4242, program);
        // The start time goes with the process number because the system may give the same number
        // to a later process.
        p.platform.noteAskedToQuit({4242, p.platform.processInfo(4242)->startTime});

        // The call returns before the alert is up: the program's windows are asked for on another
        // thread first. The wait below keeps the event loop turning until the alert shows.
        QCoro::Task<ReleaseTimeoutChoice> answer =
            p.ejection.askAfterReleaseTimeout(QStringLiteral("Travel"));
        QVERIFY(QTest::qWaitFor([] { return visibleAlerts().size() == 1; }, 30000));
        AlertDialog* alert = visibleAlerts().first();
        if (windowsKnown) {
            // Where the windows are known, placing the alert is enough, and the program must not
            // be brought forward as well.
            QVERIFY(!alert->frameGeometry().intersects(question));
            QVERIFY(test::drain());
            QCOMPARE(program->broughtForward, 0);
        } else {
            // Without known positions the alert cannot step aside, so the program is raised over
            // it, and that exactly once.
            QVERIFY(QTest::qWaitFor([&] { return program->broughtForward == 1; }, 30000));
        }
        // Button 2 is the cancel button of this alert.
        alert->button(2)->click();
        QCOMPARE(QCoro::waitFor(std::move(answer)), ReleaseTimeoutChoice::cancel);
    }

    // Where an alert goes so as to cover none of the windows of a program asked to quit: clear of
    // all where there is room, else clear of its question alone, else nowhere in particular.
    void alertsGoClearOfTheProgramsWindows_data() {
        QTest::addColumn<QList<WindowFrame>>("windows");
        QTest::addColumn<int>("clears"); // 2: every window, 1: the questions, 0: no place
        // The middle of the 1280 by 800 screen: (1280 - 400) / 2 = 440 and (800 - 200) / 2 = 300.
        // The alert to be placed is 450 by 200.
        const QRect centred(440, 300, 400, 200);
        // Left and right of the window 340 pixels remain, too few for 450, but above it are 250
        // and below it 250, enough for a height of 200. Both windows can be cleared.
        QTest::newRow("a question over its window, mid-screen")
            << QList<WindowFrame>{{QRect(340, 250, 600, 300), false}, {centred, true}} << 2;
        // The maximised window cannot be avoided. Beside the question there are 440 pixels on
        // either side, just too few, while the 300 above and below it are enough.
        QTest::newRow("a question over a maximised window")
            << QList<WindowFrame>{{QRect(0, 0, 1280, 800), false}, {centred, true}} << 1;
        // The free corner starts at (800, 500) and measures 480 by 300, so the alert fits with 30
        // pixels to spare across and 100 down.
        QTest::newRow("windows filling all but a corner")
            << QList<WindowFrame>{{QRect(0, 0, 1280, 500), false}, {QRect(0, 500, 800, 300), true}} << 2;
        QTest::newRow("a question as big as the screen")
            << QList<WindowFrame>{{QRect(0, 0, 1280, 800), true}} << 0;
        // Without windows there is no place to prefer, so the result is empty, the same as when
        // there is no room.
        QTest::newRow("nothing to clear") << QList<WindowFrame>{} << 0;
    }
    void alertsGoClearOfTheProgramsWindows() {
        QFETCH(QList<WindowFrame>, windows);
        QFETCH(int, clears);
        const QRect screen(0, 0, 1280, 800);
        const QSize size(450, 200);
        const std::optional<QPoint> place = placeClearOf(size, screen, windows);
        // An empty result is right just for the rows marked 0; for the others a place must come
        // back.
        QCOMPARE(place.has_value(), clears > 0);
        if (!place)
            return;
        const QRect alert(*place, size);
        QVERIFY(screen.contains(alert));
        bool coversAny = false;
        for (const WindowFrame& window : windows) {
            // Whenever a place is given, it is clear of the questions. Covering an ordinary window
            // is noted and judged after the loop.
            QVERIFY2(!window.question || !window.rect.intersects(alert), "covers the question");
            coversAny = coversAny || window.rect.intersects(alert);
        }
        // Holds in both directions: a row marked 2 must leave all windows uncovered, and a row
        // marked 1 must cover one, as its window fills the screen.
        QCOMPARE(!coversAny, clears == 2);
    }

    // Runs before the first test and its table, so the expected texts taken from PromptTexts and
    // those in the alerts are in the same language. Without the variable nothing is installed
    // here.
    void initTestCase() {
        if (qEnvironmentVariableIsSet("TOVRIN_SCREENSHOT_LANGUAGE"))
            installTranslations(*QCoreApplication::instance(),
                                QLocale(qEnvironmentVariable("TOVRIN_SCREENSHOT_LANGUAGE")));
    }

    // A failed test may leave an alert up; the next one counts the alerts on screen.
    void cleanup() {
        // Qt Test calls this after each test and each table row. Rejecting an alert also answers
        // whoever still awaits it; the deletions it leads to are carried out right away, so they
        // do not spill into the next test.
        for (AlertDialog* alert : visibleAlerts())
            alert->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- the dialog

    void showsItsContentWhole_data() {
        QTest::addColumn<AlertContent>("content");
        QTest::newRow("informational, two buttons") << PromptTexts::confirmEjectDespiteSystemService(
            "Backup", QStringLiteral("minidlnad (minidlna.service)"));
        QTest::newRow("warning, three buttons") << PromptTexts::askAfterReleaseTimeout("Backup");
        QTest::newRow("warning, one button") << PromptTexts::showShutDownAdvice("Backup");

        // Texts that look like markup and titles with ampersands in three positions. All of it
        // must appear literally, so "&Cancel" shows its ampersand and does not become a shortcut.
        AlertContent markup;
        markup.messageText = QStringLiteral("<b>Big</b> & \"Disk\"");
        markup.informativeText = QStringLiteral("<i>50%</i> & <a href=\"x\">more</a>\nsecond line");
        markup.buttons = QStringList{"Save & Quit", "&Cancel", "Tom && Jerry"};
        QTest::newRow("markup and ampersands") << markup;

        // The path, with its 60 letters and the colon after it, is one word of 68 characters.
        // Labels do not break inside words, so the alert has to grow wide enough for it.
        AlertContent longWord = PromptTexts::showEjectFailed(
            QStringLiteral("Backup"),
            QStringLiteral("Cannot unmount /media/") + QString(60, u'x') + QStringLiteral(": busy"));
        QTest::newRow("word longer than a line") << longWord;
    }

    void showsItsContentWhole() {
        QFETCH(AlertContent, content);
        AlertDialog alert(content);
        // Showing the alert lays it out, so the sizes and positions checked below are final
        // without a turn of the event loop.
        alert.show();

        verifyShows(&alert, content);
        // A check that fails inside a helper returns from the helper alone; without this the test
        // would carry on with an alert already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        verifyNotClipped(alert.messageLabel());
        if (QTest::currentTestFailed())
            return;
        verifyNotClipped(alert.informativeLabel());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(alert.width() >= 420);

        // Buttons in one row ending at the right margin, each wide enough for its title.
        const int rightEdge = alert.width() - alert.layout()->contentsMargins().right();
        int rightmost = 0;
        for (int i = 0; i < alert.buttonCount(); ++i) {
            const QPushButton* button = alert.button(i);
            QVERIFY(button->width() >= button->sizeHint().width());
            QVERIFY(alert.rect().contains(inWindow(button)));
            // The same top for all buttons means that they stand in one row.
            QCOMPARE(button->y(), alert.button(0)->y());
            rightmost = std::max(rightmost, inWindow(button).x() + button->width());
        }
        // Both values are the edge just past the last pixel. QRect::right() would be one less,
        // which is why x plus width is used above.
        QCOMPARE(rightmost, rightEdge);
    }

    // A program's name is one word: wherever the line ends, it is never cut at one of its hyphens,
    // though the plain text would be.
    void aNameIsNeverBrokenAtItsHyphens() {
        const QString name = QStringLiteral("gnome-text-editor");
        // True if the name stands complete on one of the lines. Each line is taken by value
        // because replacing the hyphens changes it.
        const auto keepsWhole = [&](const QStringList& lines) {
            return std::any_of(lines.cbegin(), lines.cend(), [&](QString line) {
                return line.replace(QChar(0x2011), u'-').contains(name);
            });
        };
        bool plainTextBreaksIt = false;
        // Each "ab " in front moves the name three characters along, so over 24 rounds the end of
        // a line falls at different places in and around it.
        for (int words = 0; words < 24; ++words) {
            const QString names = QStringList(words, QStringLiteral("ab")).join(u' ') + u' ' + name;
            AlertDialog alert(PromptTexts::confirmForceQuit(QStringLiteral("Projects"), {names}));
            alert.show();
            const QLabel* label = alert.informativeLabel();
            const int width = label->contentsRect().width();
            const QStringList shown = wrappedLines(label->text(), label->font(), width);
            QVERIFY2(keepsWhole(shown), qPrintable(shown.join(u'|')));
            // The same text with ordinary hyphens, in the same font and width, must be broken
            // inside the name in at least one round.
            plainTextBreaksIt =
                plainTextBreaksIt || !keepsWhole(wrappedLines(said(label), label->font(), width));
        }
        // Else no line ended near the name, and the test showed nothing.
        QVERIFY(plainTextBreaksIt);
    }

    // Buttons answer 1000 plus their index, so the third gives 1002. Escape and closing the window
    // share closedResponse, which lets callers treat both as no choice made.
    void everyWayOfFinishingHasItsResponse_data() {
        QTest::addColumn<Act>("act");
        QTest::addColumn<int>("response");
        QTest::newRow("first button")
            << Act([](AlertDialog* a) { QTest::mouseClick(a->button(0), Qt::LeftButton); }) << 1000;
        QTest::newRow("second button")
            << Act([](AlertDialog* a) { QTest::mouseClick(a->button(1), Qt::LeftButton); }) << 1001;
        QTest::newRow("third button")
            << Act([](AlertDialog* a) { QTest::mouseClick(a->button(2), Qt::LeftButton); }) << 1002;
        // Return goes to whatever has the focus when the alert opens: it must press the default.
        QTest::newRow("Return") << Act([](AlertDialog* a) {
            // A real key press goes to the widget with the focus, so the key is sent there, or to
            // the alert itself if no widget has it.
            QTest::keyClick(a->focusWidget() ? a->focusWidget() : a, Qt::Key_Return);
        }) << 1000;
        QTest::newRow("Return after focus left the buttons") << Act([](AlertDialog* a) {
            // Only in an active window does focus leave the button it was given.
            a->activateWindow();
            // Activation is reported through the event loop, so it has to turn before the alert
            // knows that it is active.
            QCoreApplication::processEvents();
            QVERIFY(a->isActiveWindow());
            // A label has no use for Return, so the key passes up to the dialog, which presses its
            // default button.
            a->informativeLabel()->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(a->informativeLabel(), Qt::Key_Return);
        }) << 1000;
        QTest::newRow("Escape") << Act([](AlertDialog* a) { QTest::keyClick(a, Qt::Key_Escape); })
                                << AlertDialog::closedResponse;
        QTest::newRow("window closed")
            << Act([](AlertDialog* a) { a->close(); }) << AlertDialog::closedResponse;
    }

    void everyWayOfFinishingHasItsResponse() {
        QFETCH(Act, act);
        QFETCH(int, response);
        AlertDialog alert(PromptTexts::askAfterReleaseTimeout("Backup"));
        // The spy is connected before the alert is shown, so no signal can slip by. Exactly one
        // must arrive, whichever way the alert ends.
        QSignalSpy finished(&alert, &QDialog::finished);
        alert.show();

        act(&alert);

        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), response);
        QVERIFY(!alert.isVisible());
    }

    // --- running an alert without blocking

    void callerGetsControlBackWhileTheAlertIsUp() {
        QObject scope; // drops the timer when the test ends
        // True until runModalAsync has returned. The timer may still fire later, when the test
        // itself turns the event loop, and must then do nothing.
        bool insideCall = true;
        bool nestedLoopRan = false;
        // Runs only if showing the alert spins an event loop of its own; then it ends that loop.
        QTimer::singleShot(0, &scope, [&] {
            if (!insideCall)
                return;
            nestedLoopRan = true;
            for (AlertDialog* alert : visibleAlerts())
                alert->reject();
        });
        // Made with new, since running the alert also sees to its deletion; one on the stack would
        // be destroyed twice.
        auto* alert = new AlertDialog(PromptTexts::confirmStopBackup("Backup"));
        QCoro::Task<int> answer = runModalAsync(alert);
        insideCall = false;

        QVERIFY(!nestedLoopRan);
        QVERIFY(alert->isVisible());
        QVERIFY(!answer.isReady());
        // Other windows of the application stay usable while the alert is up.
        QVERIFY(!alert->isModal());
        alert->button(0)->click();
        QVERIFY(deliveredInOnePass(answer));
        QCOMPARE(QCoro::waitFor(answer), 1000);
    }

    void answerArrivesOnceAfterTheAlertIsDown() {
        int resumes = 0;
        auto* alert = new AlertDialog(PromptTexts::askAfterReleaseTimeout("Backup"));
        const QPointer<AlertDialog> watched(alert);
        QCoro::Task<Delivery> answer = awaitAnswer(alert, &resumes);
        QVERIFY(alert->isVisible());
        QVERIFY(!answer.isReady());

        // Two answers in one turn of the event loop: the first one counts, and only once.
        alert->button(1)->click();
        // The alert is closed by now but not yet deleted, so this second click still reaches a
        // live button and must change nothing.
        alert->button(0)->click();
        QVERIFY(deliveredInOnePass(answer));
        const Delivery delivery = QCoro::waitFor(answer);
        QCOMPARE(delivery.response, 1001);
        // Whoever resumes may open the next alert at once, so this one must already be off the
        // screen.
        QVERIFY(delivery.alertWasDown);

        // Deletion comes as an event of its own after the answer. Delivering it and turning the
        // loop once more gives a second resume its chance to show before the count is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(resumes, 1);
        QVERIFY(watched.isNull());
    }

    // Deleting an alert that nobody answered must not leave its caller waiting forever: the caller
    // resumes once, with the same response as for a closed window.
    void alertDestroyedUnansweredCountsAsClosed() {
        int resumes = 0;
        auto* alert = new AlertDialog(PromptTexts::confirmForceEject("Backup", std::nullopt));
        QCoro::Task<Delivery> answer = awaitAnswer(alert, &resumes);
        delete alert;
        QVERIFY(deliveredInOnePass(answer));
        QCOMPARE(QCoro::waitFor(answer).response, AlertDialog::closedResponse);
        QCoreApplication::processEvents();
        QCOMPARE(resumes, 1);
    }

    // Each alert has its own counter and task, so an answer that went to the wrong caller, or to
    // both, would show. Answering in reverse order rules out that the earlier alert has to finish
    // first.
    void twoAlertsUpAtOnceEachGetTheirOwnAnswer() {
        int firstResumes = 0;
        int secondResumes = 0;
        auto* first = new AlertDialog(PromptTexts::askAfterReleaseTimeout("A"));
        auto* second = new AlertDialog(PromptTexts::askAfterReleaseTimeout("B"));
        QCoro::Task<Delivery> firstAnswer = awaitAnswer(first, &firstResumes);
        QCoro::Task<Delivery> secondAnswer = awaitAnswer(second, &secondResumes);
        QCOMPARE(visibleAlerts().size(), 2);

        // The later one answered first: the earlier one stays up and keeps waiting.
        second->button(2)->click();
        QVERIFY(deliveredInOnePass(secondAnswer));
        QCOMPARE(QCoro::waitFor(secondAnswer).response, 1002);
        QVERIFY(first->isVisible());
        QVERIFY(!firstAnswer.isReady());

        first->button(1)->click();
        QVERIFY(deliveredInOnePass(firstAnswer));
        QCOMPARE(QCoro::waitFor(firstAnswer).response, 1001);
        QCOMPARE(firstResumes, 1);
        QCOMPARE(secondResumes, 1);
    }

    // --- the "What's holding it?" accessory

    void accessoryStartsCollapsed() {
        WhatsHoldingItAccessory accessory(QStringLiteral("What's holding it?"),
                                          QStringLiteral("Some detail."));
        QCOMPARE(accessory.sizeHint(), QSize(360, 18));
        // The size is right without show(), so the accessory takes it on as soon as it is built.
        QCOMPARE(accessory.size(), QSize(360, 18));
        QVERIFY(accessory.detail()->isHidden());
        QVERIFY(!accessory.toggle()->isChecked());
        QCOMPARE(accessory.toggle()->arrowType(), Qt::RightArrow);
        QCOMPARE(accessory.titleLabel()->text(), QStringLiteral("What's holding it?"));
        QCOMPARE(accessory.detail()->text(), QStringLiteral("Some detail."));
    }

    void accessoryOpensAndClosesFromToggleOrTitle_data() {
        QTest::addColumn<bool>("onTitle");
        QTest::newRow("toggle") << false;
        QTest::newRow("title") << true;
    }

    void accessoryOpensAndClosesFromToggleOrTitle() {
        QFETCH(bool, onTitle);
        const AlertContent content =
            PromptTexts::confirmQuitService("Backup", QStringLiteral("minidlnad (minidlna.service)"));
        WhatsHoldingItAccessory accessory(content.accessory->toggleTitle, content.accessory->detailText);
        accessory.show();
        // The two widgets have different types, and the conditional needs a common one, so one
        // branch is cast to QWidget and the other follows.
        QWidget* target = onTitle ? static_cast<QWidget*>(accessory.titleLabel()) : accessory.toggle();
        const int detailHeight = accessory.detail()->heightForWidth(360);
        QVERIFY(detailHeight > 18); // the sample text wraps onto several lines

        QTest::mouseClick(target, Qt::LeftButton);
        // Open, the height is that of the text plus 24 and replaces the closed height of 18. A
        // text 60 pixels high gives 84.
        QCOMPARE(accessory.sizeHint(), QSize(360, detailHeight + 24));
        QCOMPARE(accessory.size(), accessory.sizeHint());
        QVERIFY(accessory.detail()->isVisible());
        QVERIFY(accessory.toggle()->isChecked());
        QCOMPARE(accessory.toggle()->arrowType(), Qt::DownArrow);
        QVERIFY(accessory.rect().contains(accessory.detail()->geometry()));
        QVERIFY(accessory.detail()->height() >= detailHeight);
        QVERIFY(accessory.detail()->y() >= accessory.toggle()->geometry().bottom());

        // A second click on the same target must bring back exactly the state that the accessory
        // started in.
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(accessory.sizeHint(), QSize(360, 18));
        QCOMPARE(accessory.size(), QSize(360, 18));
        QVERIFY(accessory.detail()->isHidden());
        QVERIFY(!accessory.toggle()->isChecked());
        QCOMPARE(accessory.toggle()->arrowType(), Qt::RightArrow);
    }

    void longAccessoryTitleIsCutAtItsEnd() {
        const QString title = QStringLiteral("What's holding it? ").repeated(10);
        WhatsHoldingItAccessory accessory(title, QStringLiteral("Detail."));
        const QLabel* label = accessory.titleLabel();
        QVERIFY(label->text().endsWith(u'…'));
        // Without the ellipsis, which is one character, the rest must be an unchanged beginning of
        // the full title. That title, 190 characters here, stays readable as the tool tip.
        QVERIFY(title.startsWith(label->text().chopped(1)));
        QVERIFY(label->geometry().right() < 360);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        QCOMPARE(label->toolTip(), title);
    }

    void accessoryWhoseAlertIsGoneResizesOnlyItself() {
        const AlertContent content = PromptTexts::confirmQuitService("Backup", std::nullopt);
        WhatsHoldingItAccessory accessory(content.accessory->toggleTitle, content.accessory->detailText);
        auto* alert = new AlertDialog(content);
        // The accessory is tied to the alert by this pointer alone and was not put into it, so
        // deleting the alert leaves the accessory alive and the pointer empty.
        accessory.owningAlert = alert;
        delete alert;

        // Opening normally resizes the alert as well. With none left, the accessory has to notice
        // that and change just its own size.
        accessory.toggleDetail();
        QCOMPARE(accessory.size(), QSize(360, accessory.detail()->heightForWidth(360) + 24));
    }

    void alertGrowsAndShrinksWithItsAccessoryAtOnce() {
        const AlertContent content =
            PromptTexts::confirmQuitService("Backup", QStringLiteral("minidlnad (minidlna.service)"));
        AlertDialog alert(content);
        auto* accessory =
            new WhatsHoldingItAccessory(content.accessory->toggleTitle, content.accessory->detailText);
        accessory->owningAlert = &alert;
        alert.setAccessory(accessory);
        alert.show();
        const QSize collapsed = alert.size();
        // The opened height less the closed one: a text 60 pixels high makes the accessory 84
        // instead of 18, so the alert must grow by 66.
        const int growth = accessory->detail()->heightForWidth(360) + 24 - 18;

        // No event loop turn in between: the alert has its new size when the click returns.
        QTest::mouseClick(accessory->toggle(), Qt::LeftButton);
        QCOMPARE(alert.size(), QSize(collapsed.width(), collapsed.height() + growth));
        QCOMPARE(accessory->height(), 18 + growth);
        // The opened text pushes the buttons down and does not run underneath them.
        QVERIFY(inWindow(accessory).bottom() < inWindow(alert.button(0)).top());
        QVERIFY(alert.rect().contains(inWindow(accessory->detail())));

        QTest::mouseClick(accessory->titleLabel(), Qt::LeftButton);
        // Closing gives back the whole height, so repeated opening does not make the alert creep
        // larger.
        QCOMPARE(alert.size(), collapsed);
    }

    // --- the presenters

    void presentersAskAndMapEveryAnswer_data() {
        QTest::addColumn<Ask>("ask");
        QTest::addColumn<AlertContent>("content");
        QTest::addColumn<QStringList>("answers"); // one per button, then for closing the window
        QTest::addColumn<int>("activations");

        // The lambdas that use this take a copy, because this function has ended by the time the
        // rows run.
        const QString mds = QStringLiteral("minidlnad (minidlna.service)");
        QTest::newRow("confirmEjectDespiteSystemService") << Ask([mds](Presenters& p) {
            return answerOf(p.ejection.confirmEjectDespiteSystemService("Backup", mds));
        }) << PromptTexts::confirmEjectDespiteSystemService("Backup", mds)
                                                          << QStringList{"yes", "no", "no"} << 1;
        QTest::newRow("askAfterReleaseTimeout")
            << Ask([](Presenters& p) { return answerOf(p.ejection.askAfterReleaseTimeout("Backup")); })
            << PromptTexts::askAfterReleaseTimeout("Backup")
            << QStringList{"keep waiting", "force eject", "cancel", "cancel"} << 1;
        QTest::newRow("confirmForceEject") << Ask([](Presenters& p) {
            return answerOf(p.ejection.confirmForceEject("Backup", std::nullopt));
        }) << PromptTexts::confirmForceEject("Backup", std::nullopt)
                                           << QStringList{"yes", "no", "no"} << 1;
        QTest::newRow("confirmQuitService")
            << Ask([mds](Presenters& p) { return answerOf(p.ejection.confirmQuitService("Backup", mds)); })
            << PromptTexts::confirmQuitService("Backup", mds) << QStringList{"yes", "no", "no"} << 1;
        QTest::newRow("showShutDownAdvice")
            << Ask([](Presenters& p) { return answerOf(p.ejection.showShutDownAdvice("Backup")); })
            << PromptTexts::showShutDownAdvice("Backup") << QStringList{"seen", "seen"} << 1;
        QTest::newRow("showEjectFailed") << Ask([](Presenters& p) {
            return answerOf(p.ejection.showEjectFailed("Backup", failureMessage));
        }) << PromptTexts::showEjectFailed("Backup", failureMessage)
                                         << QStringList{"seen", "seen"} << 1;
        QTest::newRow("showStillBlocked") << Ask([](Presenters& p) {
            return answerOf(p.ejection.showStillBlocked("Backup", QStringList{"less", "vim"}));
        }) << PromptTexts::showStillBlocked("Backup", QStringList{"less", "vim"})
                                          << QStringList{"seen", "seen"} << 1;
        QTest::newRow("confirmForceQuit") << Ask([](Presenters& p) {
            return answerOf(
                p.ejection.confirmForceQuit("Backup", QStringList{"Text Editor", "LibreOffice Writer"}));
        }) << PromptTexts::confirmForceQuit("Backup", QStringList{"Text Editor", "LibreOffice Writer"})
                                          << QStringList{"yes", "no", "no"} << 1;
        QTest::newRow("confirmEndApps") << Ask([](Presenters& p) {
            return answerOf(p.ejection.confirmEndApps("Backup", QStringList{"Text Editor"}));
        }) << PromptTexts::confirmEndApps("Backup", QStringList{"Text Editor"})
                                        << QStringList{"yes", "no", "no"} << 1;
        // Two holds give two choices, each with a button of its own, followed by cancel. The row
        // therefore lists four answers: both indexes, cancel, and cancel again for closing the
        // window.
        KernelHold loop{KernelHold::Kind::loopDevice,
                        QStringLiteral("/dev/loop4"),
                        QStringLiteral("/media/Backup/disk.img"),
                        {},
                        {},
                        {}};
        loop.fileInode = 12;
        KernelHold swap{KernelHold::Kind::swapFile, {}, QStringLiteral("/media/Backup/swap"), {}, {}, {}};
        swap.fileInode = 13;
        const QList<HoldReleaseChoice> choices{{HoldReleaseChoice::Kind::detachLoopDevice, loop, {}},
                                               {HoldReleaseChoice::Kind::turnOffSwapFile, swap, {}}};
        QTest::newRow("offerHoldRelease") << Ask([choices](Presenters& p) {
            return answerOf(p.ejection.offerHoldRelease("Backup", failureMessage, choices));
        }) << PromptTexts::offerHoldRelease("Backup", failureMessage, choices)
                                          << QStringList{"choice 0", "choice 1", "cancel", "cancel"} << 1;
        QTest::newRow("confirmStopBackup") << Ask([](Presenters& p) {
            return answerOf(p.ejectAll.confirmStopBackup("Backup", "BorgBackup"));
        }) << PromptTexts::confirmStopBackup("Backup", "BorgBackup")
                                           << QStringList{"yes", "no", "no"} << 0;
    }

    void presentersAskAndMapEveryAnswer() {
        QFETCH(Ask, ask);
        QFETCH(AlertContent, content);
        QFETCH(QStringList, answers);
        QFETCH(int, activations);
        // Guards the table itself: a row with too few answers would leave a button untested, and
        // one with too many would ask for a button that does not exist.
        QCOMPARE(answers.size(), content.buttons.size() + 1);

        for (int answer = 0; answer < answers.size(); ++answer) {
            const bool closing = answer == content.buttons.size();
            // Fresh for each answer, so the activation count starts at zero. At the end of the
            // round its threads are waited for, before the next round looks for alerts.
            Presenters presenters;
            QCoro::Task<QString> asking = ask(presenters);

            // The ejection alerts first learn where the windows of a program asked to quit are.
            QVERIFY(QTest::qWaitFor([] { return !visibleAlerts().isEmpty(); }, 30000));
            const QList<AlertDialog*> alerts = visibleAlerts();
            QCOMPARE(alerts.size(), 1);
            AlertDialog* alert = alerts.first();
            verifyShows(alert, content);
            if (QTest::currentTestFailed())
                return;
            verifyNotClipped(alert->messageLabel());
            if (QTest::currentTestFailed())
                return;
            verifyNotClipped(alert->informativeLabel());
            if (QTest::currentTestFailed())
                return;
            // Counted while the alert is up and unanswered, so the activation belongs to showing
            // it and not to the answer.
            QCOMPARE(presenters.desktop.activations(), activations);

            auto* accessory = qobject_cast<WhatsHoldingItAccessory*>(alert->accessory());
            QCOMPARE(accessory != nullptr, content.accessory.has_value());
            // The cast above is also null for an accessory of another class, so the bare pointer
            // is checked as well.
            QCOMPARE(alert->accessory() != nullptr, content.accessory.has_value());
            if (accessory) {
                QCOMPARE(accessory->titleLabel()->text(), content.accessory->toggleTitle);
                QCOMPARE(accessory->detail()->text(), content.accessory->detailText);
                QVERIFY(accessory->detail()->isHidden());
                // Through this pointer the accessory makes the alert grow when it opens; left
                // unset, opening would resize the accessory alone.
                QCOMPARE(accessory->owningAlert.data(), alert);
            }

            // The alert looks the same in each round, so one round is enough for the pictures. The
            // accessory is closed again before the alert is answered.
            if (answer == 0) {
                saveAlertScreenshot(alert, QString::fromUtf8(QTest::currentDataTag()));
                if (accessory) {
                    accessory->toggleDetail();
                    saveAlertScreenshot(alert, QString::fromUtf8(QTest::currentDataTag()) +
                                                   QStringLiteral("-expanded"));
                    accessory->toggleDetail();
                }
            }

            // The last answer in the row stands for closing the window; the earlier ones are
            // indexes of buttons.
            if (closing)
                alert->close();
            else
                QTest::mouseClick(alert->button(answer), Qt::LeftButton);
            QVERIFY(deliveredInOnePass(asking));
            QCOMPARE(QCoro::waitFor(asking), answers[answer]);
        }
    }

    void ejectFailedShowsTheMessageAsGiven() {
        Presenters presenters;
        QCoro::Task<> showing = presenters.ejection.showEjectFailed("Backup", failureMessage);
        QVERIFY(QTest::qWaitFor([] { return !visibleAlerts().isEmpty(); }, 30000));
        const QList<AlertDialog*> alerts = visibleAlerts();
        QCOMPARE(alerts.size(), 1);
        // Read straight from the label and not through a helper, so the tags, the ampersand and
        // the "%1" have to be there character for character.
        QCOMPARE(alerts.first()->informativeLabel()->text(), failureMessage);
        QCOMPARE(alerts.first()->informativeLabel()->textFormat(), Qt::PlainText);
        alerts.first()->button(0)->click();
        // Pressing the button ends the prompt, so the test leaves neither an alert nor a waiting
        // task behind.
        QVERIFY(deliveredInOnePass(showing));
    }
};

QTEST_MAIN(AlertDialogTest)
#include "AlertDialogTest.moc"
