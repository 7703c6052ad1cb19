/*
 * Checks that an eject refusal survives the trip through a JSON line and is then worded correctly
 * in English and German. Table rows build refusals in memory; the test method writes each one out,
 * reads it back, compares the two, and asks for the sentence in one language after the other. Two
 * further tests start from hand-written lines: one where no facts come along and the tool's own
 * words must be shown, one where single facts are unusable. The installed translators are state of
 * the whole application, so a wording check has to choose its language first.
 */
#include "prompts/RefusalTexts.h"
#include "ejection/EjectionResult.h"
#include "support/Translations.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <functional>

using namespace tovrin;

using Kind = EjectRefusal::Kind;
using Reason = EjectRefusal::Reason;

namespace {

// Builds a refusal with the path that the expected sentences quote. The fill function runs last,
// so it can add facts or replace the kind and path set here; without one, kind and path are all
// that is set.
EjectRefusal made(Kind kind, const std::function<void(EjectRefusal&)>& fill = {}) {
    EjectRefusal r;
    r.kind = kind;
    r.path = QStringLiteral("/media/u/Disk");
    // An empty std::function throws when called, and rows such as "not mounted" pass none.
    if (fill)
        fill(r);
    return r;
}

// Replaces the application's translators with those for one locale. Without the removal,
// translators from an earlier call would stay installed and could still answer for texts the new
// locale has no entry for, so the result would depend on the order of calls. Only translators that
// are children of the application object are found here.
void useLanguage(const QString& locale) {
    // The list returned is a copy, so deleting a translator inside the loop does not disturb the
    // iteration.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    installTranslations(*QCoreApplication::instance(), QLocale(locale));
}

} // namespace

// Lets a refusal travel through QVariant, which the test table uses to store its cells. It has to
// stand at global scope, with the qualified type name, and ahead of the first addColumn or QFETCH
// for the type.
Q_DECLARE_METATYPE(tovrin::EjectRefusal)

class RefusalTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Every kind, in both languages, from the facts as they come through the disk tool's line.
    void eachRefusalIsWordedFromItsFacts_data() {
        // Column names are matched as strings at run time: each must equal the name in the test
        // method's QFETCH, with the same type.
        QTest::addColumn<EjectRefusal>("refusal");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        // The expected texts are decoded as UTF-8 because the German ones hold umlauts and „ “
        // quotes, which a Latin-1 conversion would garble.
        const auto row = [](const char* name, const EjectRefusal& r, const char* en, const char* de) {
            QTest::newRow(name) << r << QString::fromUtf8(en) << QString::fromUtf8(de);
        };
        row("busy, a holder",
            made(Kind::busy,
                 [](EjectRefusal& r) {
                     // Only the first number, 4242, shows up in the sentence. The second is
                     // covered by comparing the refusal before and after the JSON line.
                     r.process = ProcessIdentity{4242, 77};
                     r.processName = QStringLiteral("/usr/bin/less");
                 }),
            "it is in use by /usr/bin/less (PID 4242)", "es wird von /usr/bin/less verwendet (PID 4242)");
        row("busy, the shell that started tovrin",
            made(Kind::busy,
                 [](EjectRefusal& r) {
                     // Same kind as the row before, with a process and a name again: the reason
                     // alone selects the other sentence.
                     r.reason = Reason::startedTovrin;
                     r.process = ProcessIdentity{51, 3};
                     r.processName = QStringLiteral("bash");
                 }),
            "the shell that started tovrin (bash, pid 51) is using the volume",
            "die Shell, die tovrin gestartet hat (bash, PID 51) verwendet das Volume");
        row("busy, nobody named",
            made(Kind::busy,
                 [](EjectRefusal& r) {
                     // With no process to name, the system's message fills the parentheses, and it
                     // stays in English inside the German sentence.
                     r.reason = Reason::inUse;
                     r.system = QStringLiteral("target is busy");
                 }),
            "the volume is in use (target is busy)", "das Volume wird verwendet (target is busy)");
        row("mounted elsewhere",
            made(Kind::mountedElsewhere, [](EjectRefusal& r) { r.otherPath = QStringLiteral("/mnt/b"); }),
            "\"/media/u/Disk\" is also mounted at \"/mnt/b\"",
            "„/media/u/Disk“ ist auch unter „/mnt/b“ eingehängt");
        row("a mount inside",
            made(Kind::mountInside,
                 [](EjectRefusal& r) {
                     // Here otherPath is a mount below the volume's own path; for mountedElsewhere
                     // it is a second place where the same volume is mounted.
                     r.reason = Reason::inside;
                     r.otherPath = QStringLiteral("/media/u/Disk/in");
                 }),
            "\"/media/u/Disk\" has \"/media/u/Disk/in\" mounted inside it",
            "in „/media/u/Disk“ ist „/media/u/Disk/in“ eingehängt");
        row("covered by another file system",
            made(Kind::mountInside,
                 [](EjectRefusal& r) {
                     // The covered reason has two wordings. Type and source name a foreign file
                     // system, while coverFolder in the next row names a folder of the volume
                     // itself. The command is quoted unchanged in both languages.
                     r.reason = Reason::covered;
                     r.coverType = QStringLiteral("tmpfs");
                     r.coverSource = QStringLiteral("cover");
                     r.command = QStringLiteral("umount \"/media/u/Disk\"");
                 }),
            "\"/media/u/Disk\" is covered by tmpfs \"cover\", mounted over it; unmount that first (umount "
            "\"/media/u/Disk\")",
            "„/media/u/Disk“ ist von tmpfs „cover“ verdeckt, das darüber eingehängt ist; hängen Sie dieses "
            "zuerst aus (umount \"/media/u/Disk\")");
        row("covered by its own folder",
            made(Kind::mountInside,
                 [](EjectRefusal& r) {
                     r.reason = Reason::covered;
                     r.coverFolder = QStringLiteral("/sub");
                     r.command = QStringLiteral("umount \"/media/u/Disk\"");
                 }),
            "\"/media/u/Disk\" is covered by its own folder \"/sub\", mounted over it; unmount that first "
            "(umount \"/media/u/Disk\")",
            "„/media/u/Disk“ ist von seinem eigenen Ordner „/sub“ verdeckt, der darüber eingehängt ist; "
            "hängen "
            "Sie diesen zuerst aus (umount \"/media/u/Disk\")");
        row("not permitted",
            made(Kind::notPermitted,
                 [](EjectRefusal& r) { r.system = QStringLiteral("Operation not permitted"); }),
            "not permitted (Operation not permitted)", "nicht erlaubt (Operation not permitted)");
        row("not mounted", made(Kind::notMounted), "nothing is mounted there", "dort ist nichts eingehängt");
        // The name follows the PID here, the reverse of the "busy" row, so the two values must not
        // be swapped in the translation.
        row("kept in another namespace",
            made(Kind::keptElsewhere,
                 [](EjectRefusal& r) {
                     r.process = ProcessIdentity{900, 5};
                     r.processName = QStringLiteral("sleep");
                 }),
            "it is still mounted in the private mounts of PID 900 (sleep)",
            "es ist noch in den privaten Einhängungen von PID 900 (sleep) eingehängt");
        row("still present, unreadable",
            made(Kind::stillPresent,
                 [](EjectRefusal& r) {
                     r.reason = Reason::unreadable;
                     // The unit of count depends on the reason: processes here, seconds for
                     // noProgress, failed writes for driveCount.
                     r.count = 3;
                 }),
            "it cannot be confirmed that the file system is gone: the mounts of 3 processes could not be "
            "read",
            "es lässt sich nicht bestätigen, dass das Dateisystem fort ist: die Einhängungen von 3 Prozessen "
            "konnten nicht gelesen werden");
        row("still present", made(Kind::stillPresent, [](EjectRefusal& r) { r.reason = Reason::inUse; }),
            "the file system is still in use after the unmount",
            "das Dateisystem wird nach dem Aushängen noch verwendet");
        row("stalled",
            made(Kind::stalled,
                 [](EjectRefusal& r) {
                     r.reason = Reason::noProgress;
                     r.count = 30;
                 }),
            "the drive took no data for 30 s while its cached data was being written; it is still mounted",
            "das Laufwerk hat 30 s lang keine Daten angenommen, während seine zwischengespeicherten Daten "
            "geschrieben wurden; es ist noch eingehängt");
        // Shares its kind with the row before but has no seconds to report, so its sentence holds
        // no number.
        row("out of time", made(Kind::stalled, [](EjectRefusal& r) { r.reason = Reason::outOfTime; }),
            "the drive was still taking its cached data when the time allowed ran out; it is still mounted",
            "das Laufwerk nahm noch seine zwischengespeicherten Daten an, als die erlaubte Zeit ablief; es "
            "ist "
            "noch eingehängt");
        row("frozen",
            made(Kind::frozen,
                 [](EjectRefusal& r) { r.command = QStringLiteral("fsfreeze -u \"/media/u/Disk\""); }),
            "it is frozen (fsfreeze), and unmounted so it would stay frozen with no mount to thaw it from; "
            "thaw "
            "it first (fsfreeze -u \"/media/u/Disk\")",
            "es ist eingefroren (fsfreeze) und bliebe ausgehängt eingefroren, ohne Einhängung, von der aus "
            "es "
            "sich auftauen ließe; tauen Sie es zuerst auf (fsfreeze -u \"/media/u/Disk\")");
        // Every write error sentence ends with this advice, so it is kept once and appended by the
        // helper below. It is plain ASCII and can go through QLatin1String; the German text has
        // umlauts and needs fromUtf8.
        const char* check = "Check the drive (fsck) before using it again; it is still mounted";
        const char* pruefen =
            "Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt";
        // Adds a write error row from a reason, a count and the opening part of the sentence in
        // each language. That part must end in a space, since the advice is joined on directly.
        const auto lost = [&](const char* name, Reason reason, qint64 count, const QString& en,
                              const QString& de) {
            QTest::newRow(name) << made(Kind::writeError,
                                        [&](EjectRefusal& r) {
                                            r.reason = reason;
                                            r.count = count;
                                        })
                                << en + QLatin1String(check) << de + QString::fromUtf8(pruefen);
        };
        // A count of -1 means there is none; the reader gives the same value for a line without a
        // usable count.
        lost("write error", Reason::flushFailed, -1,
             "some of its cached data could not be written to the drive: data may be lost. ",
             QString::fromUtf8("ein Teil seiner zwischengespeicherten Daten konnte nicht auf das Laufwerk "
                               "geschrieben werden: Daten sind möglicherweise verloren. "));
        lost("write unknown", Reason::flushUnknown, -1,
             "whether its cached data was written could not be learnt: data may be lost. ",
             QString::fromUtf8("ob seine zwischengespeicherten Daten geschrieben wurden, ließ sich nicht "
                               "feststellen: Daten sind möglicherweise verloren. "));
        lost("an earlier write error", Reason::earlierFlush, -1,
             "an earlier write of its cached data failed since it was mounted: data may be lost. ",
             QString::fromUtf8("seit dem Einhängen ist ein früheres Schreiben seiner zwischengespeicherten "
                               "Daten fehlgeschlagen: Daten sind möglicherweise verloren. "));
        // A count of one checks the singular in both languages: "1 failed write", "1
        // fehlgeschlagenen Schreibvorgang". The next row checks the plural with 4.
        lost(
            "the file system's count, one", Reason::fileSystemCount, 1,
            "the file system counted 1 failed write or other problem since it was mounted: data may be "
            "lost. ",
            QString::fromUtf8("das Dateisystem hat seit dem Einhängen 1 fehlgeschlagenen Schreibvorgang oder "
                              "andere Probleme gezählt: Daten sind möglicherweise verloren. "));
        lost("the drive's count", Reason::driveCount, 4,
             "the drive counted 4 failed writes since it was mounted: data may be lost. ",
             QString::fromUtf8(
                 "das Laufwerk hat seit dem Einhängen 4 fehlgeschlagene Schreibvorgänge gezählt: "
                 "Daten sind möglicherweise verloren. "));
        EjectRefusal held = made(Kind::heldByKernel);
        // What a release checks again goes along, past what a JSON number holds.
        KernelHold swap{KernelHold::Kind::swapFile, {}, QStringLiteral("/media/u/Disk/swap"), {}, {}, {}};
        swap.fileDevice = 0x801;
        // Needs 60 significant bits, where a double has 53, and also exceeds the largest signed
        // 64-bit value. Passing through either type would change it and fail the comparison after
        // reading.
        swap.fileInode = 0xfedcba9876543210;
        swap.fileChanged = 1767225600123456789;
        KernelHold loop{KernelHold::Kind::loopDevice,
                        QStringLiteral("/dev/loop4"),
                        QStringLiteral("/media/u/Disk/disk.img"),
                        {},
                        {},
                        {}};
        loop.fileDevice = 0x801;
        loop.fileInode = 12;
        // This is 2^53 + 1, the smallest positive integer a double cannot hold: as a JSON number
        // it could come back as 9007199254740992.
        loop.loopSequence = 9007199254740993;
        // The sentence lists the holds in this order, separated by semicolons. The swap file is
        // released by its path and the loop device by its device name; the stacked device is named
        // with no release command.
        held.holds = {
            swap, loop,
            KernelHold{KernelHold::Kind::stackedDevice, QStringLiteral("/dev/dm-0"), {}, {}, {}, {}}};
        row("held by the kernel", held,
            "the system keeps it in use: swap file /media/u/Disk/swap (release it: swapoff "
            "/media/u/Disk/swap); loop device /dev/loop4 (backed by /media/u/Disk/disk.img) (release it: "
            "losetup -d /dev/loop4); device /dev/dm-0, stacked on its device",
            "das System verwendet es noch: Auslagerungsdatei /media/u/Disk/swap (freigeben: swapoff "
            "/media/u/Disk/swap); Loop-Gerät /dev/loop4 (mit der Datei /media/u/Disk/disk.img) (freigeben: "
            "losetup -d /dev/loop4); Gerät /dev/dm-0, auf seinem Gerät aufgebaut");
        row("not external", made(Kind::notExternal), "\"/media/u/Disk\" is not an external volume",
            "„/media/u/Disk“ ist kein externes Volume");
        row("the flush not started",
            made(Kind::failed,
                 [](EjectRefusal& r) {
                     r.reason = Reason::flushNotStarted;
                     r.system = QStringLiteral("Cannot allocate memory");
                 }),
            "its cached data could not be written out (Cannot allocate memory); it is still mounted",
            "seine zwischengespeicherten Daten konnten nicht geschrieben werden (Cannot allocate memory); es "
            "ist "
            "noch eingehängt");
        // With no reason set, the system's message is the whole sentence, the same in both
        // languages.
        row("failed, in the system's words",
            made(Kind::failed, [](EjectRefusal& r) { r.system = QStringLiteral("Input/output error"); }),
            "Input/output error", "Input/output error");
    }
    void eachRefusalIsWordedFromItsFacts() {
        QFETCH(EjectRefusal, refusal);
        QFETCH(QString, english);
        QFETCH(QString, german);
        const std::optional<EjectRefusal> read = EjectRefusal::fromJsonLine(refusal.toJsonLine());
        QVERIFY(read);
        // Compares the refusals themselves too, since a fact that no sentence mentions could
        // otherwise be lost unnoticed.
        QCOMPARE(*read, refusal);
        useLanguage(QStringLiteral("en_US"));
        QCOMPARE(RefusalTexts::sentence(*read), english);
        useLanguage(QStringLiteral("de_DE"));
        QCOMPARE(RefusalTexts::sentence(*read), german);
        // What the alerts, notifications and command line show.
        QCOMPARE(EjectionError::unmountFailed(QStringLiteral("the tool's words"), *read).description(),
                 QStringLiteral("Aushängen fehlgeschlagen: ") + german);
        useLanguage(QStringLiteral("en_US"));
    }

    // An older tool's line tells the kind alone: its own words are shown, whatever the language.
    void aRefusalWithoutFactsShowsTheToolsWords() {
        const std::optional<EjectRefusal> read =
            EjectRefusal::fromJsonLine(R"({"refusal":"mount-inside","pid":7,"startTime":"1","process":"x"})");
        QVERIFY(read);
        QCOMPARE(read->kind, Kind::mountInside);
        // A process ID, start time and process name do not count as facts, so this line still
        // falls back to the tool's words.
        QVERIFY(!read->hasFacts());
        useLanguage(QStringLiteral("de_DE"));
        // An empty sentence is the sign that there is nothing to word from.
        QCOMPARE(RefusalTexts::sentence(*read), QString());
        // Only the prefix is translated; the tool's text follows it untouched.
        QCOMPARE(EjectionError::unmountFailed(QStringLiteral("\"/x\" has \"/x/y\" mounted inside it"), *read)
                     .description(),
                 QStringLiteral("Aushängen fehlgeschlagen: \"/x\" has \"/x/y\" mounted inside it"));
        useLanguage(QStringLiteral("en_US"));
    }

    // Facts that are not what they claim are dropped, not misread.
    void unreadableFactsAreLeftOut_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("holds");
        QTest::newRow("a count that is text")
            << QByteArray(R"({"refusal":"stalled","path":"/a","count":"30"})") << qint64(-1) << 0;
        QTest::newRow("a negative count")
            << QByteArray(R"({"refusal":"stalled","path":"/a","count":-4})") << qint64(-1) << 0;
        // A fraction is discarded rather than rounded, so 2.5 becomes neither 2 nor 3.
        QTest::newRow("a fraction") << QByteArray(R"({"refusal":"stalled","path":"/a","count":2.5})")
                                    << qint64(-1) << 0;
        // Unknown holds are dropped one by one: "nfs" goes, "swap" stays, which leaves 1. The line
        // has no count, so that reads as -1.
        QTest::newRow("a hold of no known kind")
            << QByteArray(
                   R"({"refusal":"held-by-kernel","path":"/a","holds":[{"kind":"nfs"},{"kind":"swap"}]})")
            << qint64(-1) << 1;
    }
    void unreadableFactsAreLeftOut() {
        QFETCH(QByteArray, line);
        QFETCH(qint64, count);
        QFETCH(int, holds);
        const std::optional<EjectRefusal> read = EjectRefusal::fromJsonLine(line);
        // One bad fact must not reject the whole line: the refusal is still read, just without it.
        QVERIFY(read);
        QCOMPARE(read->count, count);
        QCOMPARE(read->holds.size(), holds);
    }
};

// Creates a QCoreApplication without a GUI, which useLanguage needs for its instance. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RefusalTextsTest)
#include "RefusalTextsTest.moc"
