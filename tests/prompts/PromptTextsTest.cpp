/*
 * Checks the wording, buttons and answer mapping of the alerts built by PromptTexts, with and
 * without a translator installed. A table of named rows pairs a deferred build call with the
 * expected content, and two tests run over that same table: one compares the English text, the
 * other installs a marking translator first and looks for its tag. Expected texts are filled in by
 * a separate slot syntax, so they do not depend on the substitution being tested. The remaining
 * tests cover absent names, list order and how response numbers turn into decisions.
 */
#include "prompts/PromptTexts.h"

#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

#include <climits>
#include <functional>

using namespace tovrin;

using BuildAlert = std::function<AlertContent()>;
// QFETCH and addColumn store values in a QVariant, so each custom column type has to be known to
// the meta-type system. The build column holds a function rather than finished content, because
// the translation test must install its translator before the texts are looked up.
Q_DECLARE_METATYPE(BuildAlert)
Q_DECLARE_METATYPE(tovrin::AlertContent)
Q_DECLARE_METATYPE(tovrin::AlertStyle)
Q_DECLARE_METATYPE(tovrin::ReleaseTimeoutChoice)

namespace {

// The run-time values one set of alerts is built with.
struct Names {
    QString volume;
    QString subject;  // the service or process holding the drive
    QStringList list; // processes or apps still blocking
    QString failure;  // the system's own words for a failed eject
};

// Expected texts name their slots; filling them in one pass leaves a value that looks like a slot
// (or like %1) as it is.
QString fill(const QString& text, const Names& names) {
    // Only these three keys match, so other braces in a text are copied as they stand. Being
    // static, the pattern is compiled once for all calls.
    static const QRegularExpression slot(QStringLiteral(R"(\{(volume|subject|names)\})"));
    QString filled;
    // Start of the text not yet copied. With "{volume} is still being used by: {names}." the first
    // match spans 0 to 8, so nothing is copied before it, the volume is appended and from becomes
    // 8; the next round copies " is still being used by: " and then the joined list.
    qsizetype from = 0;
    for (auto matches = slot.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        filled += QStringView(text).mid(from, match.capturedStart() - from);
        const QStringView key = match.capturedView(1);
        // The pattern admits no fourth key, so the last branch can only be "names". Its values are
        // joined with the untranslated English separator.
        filled += key == u"volume"    ? names.volume
                  : key == u"subject" ? names.subject
                                      : names.list.join(u", ");
        from = match.capturedEnd();
    }
    // Copies what follows the last slot, or the whole text when it has no slot.
    filled += QStringView(text).mid(from);
    return filled;
}

// This text and the next two are shared by the alert rows and the absent-name rows, so a given
// name and a generic subject are held to the same wording.
const QString holdingServiceText = QStringLiteral(
    "{subject} is holding this drive, but no Time Machine backup is running. It's safe to eject now — "
    "macOS will re-run any background work later. (If you're restoring with Migration Assistant from "
    "this drive, let it finish first.)");
const QString holdingProcessText =
    QStringLiteral("{subject} is still using this drive. Try closing it, or force eject.");
const QString serviceExplanation = QStringLiteral(
    "{subject} is a macOS service that scans Time Machine backups. No backup is running, but it still "
    "has the disk open, which blocks a normal eject. \"Quit Service\" stops it (it'll need your admin "
    "password) so the drive can eject; macOS may restart it later — that's normal. If you'd rather not, "
    "you can shut down your Mac and unplug the drive instead.");

// Has to equal what MarkingTranslator puts in front of a text looked up in the context
// "PromptTexts".
const QString promptContextMarker = QStringLiteral("⟦PromptTexts⟧");

// Stands in for a loaded translation: whatever is looked up comes back tagged with its context, so
// a text that skipped the lookup, or used another context, is told apart from a translated one.
class MarkingTranslator : public QTranslator {
public:
    // Only the context goes through arg(); the source text is appended afterwards, so its own %1
    // and %2 survive for the code under test to fill. The disambiguation and the plural count are
    // ignored.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        return QStringLiteral("⟦%1⟧").arg(QString::fromUtf8(context)) + QString::fromUtf8(sourceText);
    }
    // A QTranslator with nothing loaded reports itself empty, and installTranslator() returns
    // false for an empty one, which would fail the QVERIFY around each install.
    bool isEmpty() const override { return false; }
};

// Adds one row per kind of alert for one set of values. Each row must stream its values in the
// order the columns were added: build, message, informative, style, buttons, toggleTitle, detail,
// informativeIsVerbatim.
void addAlertRows(const char* set, const Names& n) {
    // The set name keeps row names distinct when the same alerts are added again, as in "plain:
    // force eject" and "percent: force eject".
    const auto row = [set](const char* alert) -> QTestData& { return QTest::addRow("%s: %s", set, alert); };
    // Fills both accessory columns; the empty toggleTitle is what tells the test to expect no
    // accessory.
    const QString noAccessory;

    // The lambdas copy n, since they run in the test function, after the temporary Names passed by
    // the caller is gone.
    row("eject despite a system service")
        << BuildAlert([n] { return PromptTexts::confirmEjectDespiteSystemService(n.volume, n.subject); })
        << fill(QStringLiteral("Eject \"{volume}\"?"), n) << fill(holdingServiceText, n)
        << AlertStyle::informational << QStringList{"Eject", "Cancel"} << noAccessory << noAccessory << false;
    // The order of the three buttons matters beyond looks: a response is firstButtonResponse plus
    // the button's index, so moving one changes which choice it stands for.
    row("release timeout")
        << BuildAlert([n] { return PromptTexts::askAfterReleaseTimeout(n.volume); })
        << fill(QStringLiteral("Time Machine is still releasing {volume}"), n)
        << QStringLiteral(
               "The backup was asked to stop but hasn't released the drive yet. You can keep waiting, "
               "or force eject now (may corrupt the backup).")
        << AlertStyle::warning << QStringList{"Keep Waiting", "Force Eject", "Cancel"} << noAccessory
        << noAccessory << false;
    row("force eject") << BuildAlert([n] { return PromptTexts::confirmForceEject(n.volume, n.subject); })
                       << fill(QStringLiteral("Could Not Eject \"{volume}\""), n)
                       << fill(holdingProcessText, n) << AlertStyle::warning
                       << QStringList{"Force Eject", "Cancel"} << noAccessory << noAccessory << false;
    // The one alert here with an accessory, so its toggle title and detail are filled in. The
    // subject appears only in the detail, not in the informative text.
    row("quit service") << BuildAlert([n] { return PromptTexts::confirmQuitService(n.volume, n.subject); })
                        << fill(QStringLiteral("Could Not Eject \"{volume}\""), n)
                        << QStringLiteral("macOS is still holding this drive in the background.")
                        << AlertStyle::warning << QStringList{"Quit Service…", "Cancel"}
                        << QStringLiteral("What's holding it?") << fill(serviceExplanation, n) << false;
    row("shut down advice")
        << BuildAlert([n] { return PromptTexts::showShutDownAdvice(n.volume); })
        << fill(QStringLiteral("Could Not Eject \"{volume}\""), n)
        << QStringLiteral(
               "macOS is still holding this drive in the background. Shut down your Mac, then unplug "
               "the drive. (This is a macOS system service, not an app you can quit.)")
        << AlertStyle::warning << QStringList{"OK"} << noAccessory << noAccessory << false;
    // The failure text is passed through as given, neither filled nor translated, hence the one
    // true in the last column.
    row("eject failed") << BuildAlert([n] { return PromptTexts::showEjectFailed(n.volume, n.failure); })
                        << fill(QStringLiteral("Could Not Eject \"{volume}\""), n) << n.failure
                        << AlertStyle::warning << QStringList{"OK"} << noAccessory << noAccessory << true;
    row("still blocked") << BuildAlert([n] { return PromptTexts::showStillBlocked(n.volume, n.list); })
                         << QStringLiteral("Still Blocked")
                         << fill(QStringLiteral("{volume} is still being used by: {names}."), n)
                         << AlertStyle::warning << QStringList{"OK"} << noAccessory << noAccessory << false;
    // The agreeing button comes first in the list although it is not the default;
    // forceQuittingIsNeverTheDefault checks the default separately.
    row("force quit")
        << BuildAlert([n] { return PromptTexts::confirmForceQuit(n.volume, n.list); })
        << fill(QStringLiteral("Force Quit Apps Blocking \"{volume}\"?"), n)
        << fill(QStringLiteral(
                    "These apps did not quit gracefully: {names}. Force quitting may lose unsaved work."),
                n)
        << AlertStyle::warning << QStringList{"Force Quit & Eject", "Cancel"} << noAccessory << noAccessory
        << false;
    row("stop backup")
        << BuildAlert([n] { return PromptTexts::confirmStopBackup(n.volume); })
        << fill(QStringLiteral("Time Machine is backing up to \"{volume}\""), n)
        << QStringLiteral(
               "Stop the backup and eject this drive? The backup will resume the next time the drive is "
               "connected. Skip leaves it mounted and continues ejecting the other drives.")
        << AlertStyle::warning << QStringList{"Stop Backup & Eject", "Skip This Drive"} << noAccessory
        << noAccessory << false;
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to get its rows. Renaming one of a pair without the other leaves the
// test without its data.
class PromptTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Five sets of values times nine alerts make 45 rows. The expected texts are English, which
    // holds because no translator is installed while either test's rows are built.
    void alertsSayWhatTheyShould_data() {
        QTest::addColumn<BuildAlert>("build");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<AlertStyle>("style");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("toggleTitle"); // empty: no accessory
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("informativeIsVerbatim");

        addAlertRows("plain", {"Backup", "backupd", {"Preview", "Final Cut Pro"}, "The volume is busy."});
        // Odd values must come through untouched wherever they land.
        addAlertRows("quotes", {R"(My "Big" Disk's)", R"("mds")", {R"("a")", "b's"}, R"(Can't: "busy")"});
        // Catches values being substituted one after another. Filling "%1 is still being used by:
        // %2." with "50%1 off" first and the list in a second arg() call would put the list into
        // the volume's own %1; the right result is "50%1 off is still being used by: %2, %1."
        addAlertRows("percent", {"50%1 off", "%1%2 svc", {"%2", "%1"}, "%1 is busy %2"});
        addAlertRows("newline", {"Two\nLines", "svc\nd", {"a\nb", "c"}, "line one\nline two"});
        addAlertRows("non-ASCII", {"Sauvegarde été 📀", "ディスク監視", {"Åpp", "Ünïcödé"}, "Échec : occupé"});
    }

    void alertsSayWhatTheyShould() {
        QFETCH(BuildAlert, build);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(AlertStyle, style);
        QFETCH(QStringList, buttons);
        QFETCH(QString, toggleTitle);
        QFETCH(QString, detail);

        // Built once per row, with no translator installed, so the source texts come back as
        // written.
        const AlertContent alert = build();
        QCOMPARE(alert.messageText, message);
        QCOMPARE(alert.informativeText, informative);
        QCOMPARE(alert.style, style);
        QCOMPARE(alert.buttons, buttons);
        // Compared before the accessory is read, so a missing or unexpected accessory fails here
        // instead of passing by skipping the block below.
        QCOMPARE(alert.accessory.has_value(), !toggleTitle.isEmpty());
        if (alert.accessory) {
            QCOMPARE(alert.accessory->toggleTitle, toggleTitle);
            QCOMPARE(alert.accessory->detailText, detail);
        }
    }

    // Reuses the same rows, so an alert added to addAlertRows is checked for translation as well.
    void everyTextButTheFailureIsTranslated_data() { alertsSayWhatTheyShould_data(); }

    void everyTextButTheFailureIsTranslated() {
        QFETCH(BuildAlert, build);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QStringList, buttons);
        QFETCH(bool, informativeIsVerbatim);

        MarkingTranslator translator; // leaves the application again when it goes
        // Must come before build(), because the texts are looked up while the alert is built.
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const AlertContent alert = build();

        // Looked up by the English text with its %N slots; the values go in after translation.
        QCOMPARE(alert.messageText, promptContextMarker + message);
        // Other informative texts are compared by their start only: inserted pieces can carry
        // markers of their own, as the list separator does, so the English text with one marker in
        // front would not match in full.
        if (informativeIsVerbatim)
            QCOMPARE(alert.informativeText, informative);
        else
            QVERIFY2(alert.informativeText.startsWith(promptContextMarker),
                     qPrintable(alert.informativeText));
        // Each button label is looked up on its own, so each one carries its own marker.
        QStringList translatedButtons;
        for (const QString& button : buttons)
            translatedButtons << promptContextMarker + button;
        QCOMPARE(alert.buttons, translatedButtons);
        if (alert.accessory) {
            QVERIFY(alert.accessory->toggleTitle.startsWith(promptContextMarker));
            QVERIFY(alert.accessory->detailText.startsWith(promptContextMarker));
        }
    }

    // Covers a name that is absent, empty or only blanks: each must read as the generic subject,
    // "A system service" or "A process" depending on the alert, and never leave a gap at the start
    // of the sentence.
    void absentNamesGetAGenericSubject_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The fields not named here stay empty, which does no harm since the texts filled below
        // use no list and no failure.
        const Names service{.volume = "Backup", .subject = "A system service"};
        const Names process{.volume = "Backup", .subject = "A process"};
        // Falls back to an empty accessory, so an alert without one shows up as a failed text
        // comparison rather than a read of an empty optional.
        const auto detailOf = [](const AlertContent& alert) {
            return alert.accessory.value_or(AccessoryContent{}).detailText;
        };

        QTest::newRow("service holding, absent")
            << PromptTexts::confirmEjectDespiteSystemService("Backup", std::nullopt).informativeText
            << fill(holdingServiceText, service);
        QTest::newRow("service holding, blank")
            << PromptTexts::confirmEjectDespiteSystemService("Backup", QString(" ")).informativeText
            << fill(holdingServiceText, service);
        QTest::newRow("process holding, absent")
            << PromptTexts::confirmForceEject("Backup", std::nullopt).informativeText
            << fill(holdingProcessText, process);
        QTest::newRow("process holding, empty")
            << PromptTexts::confirmForceEject("Backup", QString()).informativeText
            << fill(holdingProcessText, process);
        QTest::newRow("service to quit, absent")
            << detailOf(PromptTexts::confirmQuitService("Backup", std::nullopt))
            << fill(serviceExplanation, service);
        QTest::newRow("service to quit, empty")
            << detailOf(PromptTexts::confirmQuitService("Backup", QString()))
            << fill(serviceExplanation, service);
    }

    void absentNamesGetAGenericSubject() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Checks the exact place of the markers when a translated piece is put into a translated text.
    void piecesInsertedIntoTextsAreTranslatedToo() {
        MarkingTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const QString& m = promptContextMarker;

        // Two markers in a row: the first belongs to the sentence, the second to "A process",
        // which fills the slot the sentence begins with.
        QCOMPARE(PromptTexts::confirmForceEject("Backup", std::nullopt).informativeText,
                 m + m + "A process is still using this drive. Try closing it, or force eject.");
        QVERIFY(PromptTexts::confirmQuitService("Backup", std::nullopt)
                    .accessory.value_or(AccessoryContent{})
                    .detailText.startsWith(m + m + "A system service is a macOS service"));
        // The separator differs between languages.
        QCOMPARE(PromptTexts::showStillBlocked("Backup", {"a", "b"}).informativeText,
                 m + "Backup is still being used by: a" + m + ", b.");
    }

    // The order given is kept, not sorted, and an empty list inserts nothing, so the text then
    // ends in "used by: ."
    void namesAreListedInTheirOrder_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("listed");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"Preview"} << QStringLiteral("Preview");
        QTest::newRow("two, not sorted") << QStringList{"Zed", "Alpha"} << QStringLiteral("Zed, Alpha");
        QTest::newRow("three") << QStringList{"c", "a", "b"} << QStringLiteral("c, a, b");
    }

    // Both alerts that take a list are compared, so they have to join names in the same way.
    void namesAreListedInTheirOrder() {
        QFETCH(QStringList, names);
        QFETCH(QString, listed);
        QCOMPARE(PromptTexts::showStillBlocked("Backup", names).informativeText,
                 "Backup is still being used by: " + listed + ".");
        QCOMPARE(PromptTexts::confirmForceQuit("Backup", names).informativeText,
                 "These apps did not quit gracefully: " + listed + ". Force quitting may lose unsaved work.");
    }

    void releaseTimeoutButtonsMeanWhatTheySay_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<ReleaseTimeoutChoice>("choice");
        QTest::newRow("keep waiting") << QStringLiteral("Keep Waiting") << ReleaseTimeoutChoice::keepWaiting;
        QTest::newRow("force eject") << QStringLiteral("Force Eject") << ReleaseTimeoutChoice::forceEject;
        QTest::newRow("cancel") << QStringLiteral("Cancel") << ReleaseTimeoutChoice::cancel;
    }

    void releaseTimeoutButtonsMeanWhatTheySay() {
        QFETCH(QString, button);
        QFETCH(ReleaseTimeoutChoice, choice);
        // Looks the button up by its label instead of a fixed position, so "Force Eject" at index
        // 1 gives the response firstButtonResponse + 1.
        const qsizetype index = PromptTexts::askAfterReleaseTimeout("Backup").buttons.indexOf(button);
        // indexOf() returns -1 for a missing label. For "Cancel" that would still compare equal
        // below, since a response just under the first button also means cancel.
        QVERIFY(index >= 0);
        QCOMPARE(PromptTexts::releaseTimeoutChoice(AlertContent::firstButtonResponse + int(index)), choice);
    }

    // The release timeout alert has no row because its answer is one of three choices, read by
    // releaseTimeoutChoice() instead of confirmed().
    void onlyTheAgreeingButtonConfirms_data() {
        QTest::addColumn<AlertContent>("alert");
        QTest::addColumn<QString>("agreeing");
        QTest::newRow("eject despite a system service")
            << PromptTexts::confirmEjectDespiteSystemService("Backup", "mds") << QStringLiteral("Eject");
        QTest::newRow("force eject") << PromptTexts::confirmForceEject("Backup", "cat")
                                     << QStringLiteral("Force Eject");
        QTest::newRow("quit service")
            << PromptTexts::confirmQuitService("Backup", "mds") << QStringLiteral("Quit Service…");
        QTest::newRow("force quit") << PromptTexts::confirmForceQuit("Backup", {"Preview"})
                                    << QStringLiteral("Force Quit & Eject");
        QTest::newRow("stop backup") << PromptTexts::confirmStopBackup("Backup")
                                     << QStringLiteral("Stop Backup & Eject");
    }

    // A question whose agreeing answer loses the user's work is not answered by Return.
    void forceQuittingIsNeverTheDefault() {
        // defaultButton is an index into buttons. With "Cancel" second in the list it has to be 1,
        // and value() yields an empty string for an index out of range, so a bad index fails the
        // comparison.
        const AlertContent alert = PromptTexts::confirmForceQuit("Backup", {"mousepad"});
        QCOMPARE(alert.buttons.value(alert.defaultButton), QStringLiteral("Cancel"));
        // Ties the label to its effect: the response the default button produces must also count
        // as a refusal.
        QVERIFY(!PromptTexts::confirmed(AlertContent::firstButtonResponse + int(alert.defaultButton)));
    }

    // confirmed() sees only the response number, not the alert, so the agreeing button must hold
    // the same position in each of these alerts. Going through all buttons checks both sides:
    // "Force Quit & Eject" at index 0 confirms, "Cancel" at index 1 does not.
    void onlyTheAgreeingButtonConfirms() {
        QFETCH(AlertContent, alert);
        QFETCH(QString, agreeing);
        QVERIFY(alert.buttons.contains(agreeing));
        for (int i = 0; i < alert.buttons.size(); ++i)
            QCOMPARE(PromptTexts::confirmed(AlertContent::firstButtonResponse + i),
                     alert.buttons[i] == agreeing);
    }

    // Responses that match no button of any alert here. Three buttons is the largest set, using
    // offsets 0 to 2, so offset 3 is the first one past it; the two int limits would expose index
    // arithmetic that overflows.
    void responsesOfNoButtonDecline_data() {
        QTest::addColumn<int>("response");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -AlertContent::firstButtonResponse;
        QTest::newRow("just below the first") << AlertContent::firstButtonResponse - 1;
        QTest::newRow("past the third") << AlertContent::firstButtonResponse + 3;
        QTest::newRow("lowest int") << INT_MIN;
        QTest::newRow("highest int") << INT_MAX;
    }

    // An unknown response must fall to the harmless side in both mappings: not confirmed, and
    // cancel rather than keepWaiting or forceEject.
    void responsesOfNoButtonDecline() {
        QFETCH(int, response);
        QVERIFY(!PromptTexts::confirmed(response));
        QCOMPARE(PromptTexts::releaseTimeoutChoice(response), ReleaseTimeoutChoice::cancel);
    }
};

// Runs the tests under a QCoreApplication, which installTranslator() needs, without requiring a
// display. The moc output is included below because a class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(PromptTextsTest)
#include "PromptTextsTest.moc"
