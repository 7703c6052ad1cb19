/*
 * Drives the notification manager against a mock notification server on a private D-Bus session
 * bus and checks the calls that arrive there. The bus, the mock and one connection are set up
 * once, and the mock is reset before every test row, so its numbering and call log start afresh. A
 * test builds a manager on a notice board, calls its notify methods and polls the mock's log,
 * because notices are sent without waiting for an answer. The tests about a missing, late or
 * same-thread server start a bus of their own. Output is captured where the manager has to stay
 * silent.
 */
#include "FakeClock.h"
#include "MockNotifications.h"
#include "PrivateSessionBus.h"

#include "system/DesktopNoticeBoard.h"
#include "system/NotificationManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The mock is steered at the same service and path that receive the notices; the interface alone
// tells the two kinds of call apart.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// Quotes, a newline, non-ASCII and placeholders that a careless `arg()` chain would fill in.
const QString kOddName = QStringLiteral("Bob's \"Disk\"\nzweite Zeile été 📀 %1 %2");

// Builds the message without sending it; the caller picks the connection and whether to block.
QDBusMessage mockCall(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kMock, method);
    message.setArguments(arguments);
    return message;
}

// Joins both texts of a notice as "summary|body", so one comparison covers the texts and the order
// of a whole list.
QStringList summaries(const QList<NotifyCall>& calls) {
    QStringList out;
    for (const auto& call : calls)
        out.append(call.summary + QLatin1Char('|') + call.body);
    return out;
}

// "success:NAME", "failure:NAME", "blocking:NAME", "wait:NAME".
void perform(NotificationManager& manager, const QString& operation) {
    // Splits at the first colon and leaves the rest whole: "wait:Stick 2" gives the kind "wait"
    // and the name "Stick 2".
    const QString kind = operation.section(QLatin1Char(':'), 0, 0);
    const QString name = operation.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("success"))
        manager.notifyEjectionSuccess(name);
    else if (kind == QLatin1String("failure"))
        manager.notifyEjectionFailure(name, QStringLiteral("It is in use."));
    else if (kind == QLatin1String("blocking"))
        manager.notifySystemProcessBlocking(name, {QStringLiteral("mds")});
    else if (kind == QLatin1String("wait"))
        manager.notifyBackupWaitStarted(name);
    else
        QFAIL(qPrintable(QStringLiteral("unknown operation ") + operation));
}

// Answers on `bus`; true when the answer (or the error) came back. Replies on one connection come
// back in the order of the calls, so this also means every earlier call on it was answered.
bool roundTrip(QDBusConnection bus) {
    // The ping is addressed to the bus itself, so it is answered even when no notification server
    // is running.
    QDBusPendingCallWatcher watcher(bus.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
    // Waiting on the spy runs the event loop, which also lets the manager handle answers to its
    // own calls in the meantime. False means that ten seconds passed without an answer.
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    return finished.wait(10000);
}

// Everything written to this process's standard output and error, and every Qt message, from
// construction until take().
class OutputCapture {
public:
    // Points both descriptors at one temporary file and keeps duplicates of the originals for
    // take() to restore. If the file cannot be opened nothing is redirected, and m_savedOut stays
    // at -1 as the sign of that.
    OutputCapture() {
        if (!m_file.open())
            return;
        // Text still buffered belongs to the time before the capture. Unflushed, it would later
        // land in the capture file.
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
        {
            QMutexLocker lock(&s_mutex);
            // The list is static, so it may still hold messages from an earlier capture.
            s_messages.clear();
        }
        m_previousHandler = qInstallMessageHandler(&OutputCapture::collect);
    }
    // Restores the process's output when a test leaves before calling take(). After an explicit
    // take() this does nothing.
    ~OutputCapture() { take(); }

    // Ends the capture, puts the descriptors and the message handler back, and returns what was
    // collected. Raw output comes first and Qt messages after it, so their order relative to each
    // other is lost.
    QByteArray take() {
        // Reached on a second call or when the capture never began. The second case returns a text
        // instead of an empty array, so a test that expects silence fails rather than passing
        // without having captured anything.
        if (m_savedOut < 0)
            return m_file.isOpen() ? QByteArray() : QByteArray("(capture file could not be opened)");
        qInstallMessageHandler(m_previousHandler);
        // Flushed while the descriptors still lead to the file; after the restore the buffered
        // text would escape the capture.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
        // Marks the capture as ended, so that the destructor does not restore and close the same
        // descriptors again.
        m_savedOut = m_savedErr = -1;
        // The duplicated descriptors share the file's position, which the writes have left at the
        // end.
        m_file.seek(0);
        QByteArray all = m_file.readAll();
        QMutexLocker lock(&s_mutex);
        for (const auto& message : std::as_const(s_messages))
            all += message.toUtf8() + '\n';
        return all;
    }

private:
    // Qt takes a plain function pointer as message handler, so this is static and so is what it
    // writes to. Two captures alive at once would share one list.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        // Qt may call the handler from whichever thread logs a message.
        QMutexLocker lock(&s_mutex);
        s_messages.append(message);
    }

    QTemporaryFile m_file;
    // Both are -1 while no redirection is in force.
    int m_savedOut = -1;
    int m_savedErr = -1;
    QtMessageHandler m_previousHandler = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
};

// Stands in for a translation: German for the notification texts, nothing for anything else.
class GermanTranslator : public QTranslator {
public:
    // A translator without a loaded file counts as empty, and installTranslator() refuses an empty
    // one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // The entry for blocking processes puts %2 before %1, so a manager that filled
        // placeholders by their position in the text instead of by number would swap volume and
        // processes.
        static const QHash<QString, QString> german{
            {QStringLiteral("Volume Ejected"), QStringLiteral("Volume ausgeworfen")},
            {QStringLiteral("%1 was safely ejected"), QStringLiteral("%1 wurde sicher ausgeworfen")},
            {QStringLiteral("Could Not Eject %1"), QStringLiteral("%1 konnte nicht ausgeworfen werden")},
            {QStringLiteral("System Processes Blocking Ejection"),
             QStringLiteral("Systemprozesse verhindern das Auswerfen")},
            {QStringLiteral("%1 is being used by: %2"), QStringLiteral("Von %2 benutzt: %1")},
            {QStringLiteral("Waiting for Backup"), QStringLiteral("Warten auf das Backup")},
            {QStringLiteral("Tovrin will eject %1 when the Time Machine backup finishes."),
             QStringLiteral("Tovrin wirft %1 aus, sobald das Backup fertig ist.")},
        };
        // The context is the class name under which the manager looks up its texts. For other
        // contexts the null string tells Qt that there is no translation here.
        if (qstrcmp(context, "tovrin::NotificationManager") != 0)
            return {};
        // A source text missing from the table also yields a null string, and Qt falls back to the
        // source.
        return german.value(QString::fromUtf8(source));
    }
};

// A notification server living on the test's own thread.
class SameThreadServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Must not be 0, which as a replaced number stands for "replaces nothing".
    static constexpr uint firstId = 41;
    // The number that each call asked to replace, in order of arrival.
    QList<uint> replacesIds;

public slots:
    // Exported on the bus by its name and parameter types, so these have to match what the client
    // sends even though most parameters go unused. A replacement keeps its number: 0 is answered
    // with 41, and 41 with 41.
    uint Notify(const QString&, uint replacesId, const QString&, const QString&, const QString&,
                const QStringList&, const QVariantMap&, int) {
        replacesIds.append(replacesId);
        return replacesId ? replacesId : firstId;
    }
};

} // namespace

class NotificationManagerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // An empty reason means that the tools for a private bus are there. Otherwise the tests
        // are skipped, not failed.
        const QString missing = PrivateSessionBus::unavailableReason();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs a private session bus with a mock notification server: ") +
                             missing));
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        // Nothing in this process may reach the machine's own session bus, not even by mistake.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        // The mock has to be up before the tests send notices, as those sent without a server are
        // not repeated later.
        QVERIFY2(m_bus->startMock(kService, {QStringLiteral("-t"), QStringLiteral("notification_daemon")}),
                 qPrintable(m_bus->error()));
        m_connection = m_bus->connect();
        QVERIFY(m_connection->isConnected());
    }

    // These are blocking calls, so the mock has finished resetting before the test sends anything,
    // and an error reply fails the test here.
    void init() {
        if (!m_connection)
            QSKIP("no private bus");
        // Back to the template's state (numbering from 1) and an empty call log.
        QCOMPARE(m_connection->call(mockCall(QStringLiteral("Reset"))).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_connection->call(mockCall(QStringLiteral("ClearCalls"))).type(),
                 QDBusMessage::ReplyMessage);
    }

    void cleanupTestCase() {
        // The connection goes first, while the bus it belongs to is still running.
        m_connection.reset();
        m_bus.reset();
    }

    // The reason and process columns are filled where the operation uses them and stay empty
    // elsewhere. The expected texts are the untranslated English ones.
    void eachNoticeCarriesItsTextsAndTheAppsLook_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QString disk = QStringLiteral("Backup Disk");
        const QStringList none;
        QTest::newRow("success") << "success" << disk << QString() << none << "Volume Ejected"
                                 << "Backup Disk was safely ejected";
        QTest::newRow("failure") << "failure" << disk << "The disk is in use by 2 processes." << none
                                 << "Could Not Eject Backup Disk"
                                 << "The disk is in use by 2 processes.";
        QTest::newRow("blocking, two processes")
            << "blocking" << disk << QString()
            << QStringList{QStringLiteral("mds"), QStringLiteral("backupd")}
            << "System Processes Blocking Ejection"
            << "Backup Disk is being used by: mds, backupd";
        // With no process named the body still ends in the colon and its space.
        QTest::newRow("blocking, none named")
            << "blocking" << disk << QString() << none << "System Processes Blocking Ejection"
            << "Backup Disk is being used by: ";
        QTest::newRow("wait") << "wait" << disk << QString() << none << "Waiting for Backup"
                              << "Tovrin will eject Backup Disk when the Time Machine backup finishes.";
        QTest::newRow("success, odd name") << "success" << kOddName << QString() << none << "Volume Ejected"
                                           << kOddName + " was safely ejected";
        // The reason has to arrive exactly as given, with its markup, line break and placeholder
        // neither filled in nor escaped.
        QTest::newRow("failure, odd name and reason")
            << "failure" << kOddName << "\"%1\" <b>busy</b>\n€" << none << "Could Not Eject " + kOddName
            << "\"%1\" <b>busy</b>\n€";
        // Here the name contains "%1 %2" and a process is called "%1". Filling the text with one
        // arg() after another would put the process list into the %1 that came in with the name,
        // instead of into the text's own %2.
        QTest::newRow("blocking, odd names")
            << "blocking" << kOddName << QString()
            << QStringList{QStringLiteral("%1"), QStringLiteral("sauvegardé")}
            << "System Processes Blocking Ejection" << kOddName + " is being used by: %1, sauvegardé";
        // Pulled out while mounted: "removed-<what was waiting to be written>"; the holders look was
        // complete except in the "unknown" row.
        QTest::newRow("removed, data lost, holders named")
            << "removed-lost" << disk << QString()
            << QStringList{QStringLiteral("mousepad"), QStringLiteral("tmux")}
            << "Backup Disk was removed without being ejected"
            << "Data that was still waiting to be written to it is lost. Check the drive (fsck) before using "
               "it. "
               "Programs that had files open on it: mousepad, tmux.";
        QTest::newRow("removed, nothing waiting, nobody holding")
            << "removed-none" << kOddName << QString() << none
            << kOddName + " was removed without being ejected"
            << "No data was waiting to be written to it. No program had files open on it.";
        // The look for holders is passed as incomplete here, so the body leaves out the sentence
        // about programs instead of claiming that there were none.
        QTest::newRow("removed, nothing known")
            << "removed-unknown" << disk << QString() << none
            << "Backup Disk was removed without being ejected"
            << "Whether data was still waiting to be written to it is not known.";
        QTest::newRow("wait, odd name")
            << "wait" << kOddName << QString() << none << "Waiting for Backup"
            << "Tovrin will eject " + kOddName + " when the Time Machine backup finishes.";
    }

    void eachNoticeCarriesItsTextsAndTheAppsLook() {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QStringList, processes);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        NotificationManager manager(std::make_unique<DesktopNoticeBoard>(*m_connection));
        if (operation == QLatin1String("success"))
            manager.notifyEjectionSuccess(name);
        else if (operation == QLatin1String("failure"))
            manager.notifyEjectionFailure(name, reason);
        else if (operation == QLatin1String("blocking"))
            manager.notifySystemProcessBlocking(name, processes);
        else if (operation.startsWith(QLatin1String("removed-"))) {
            using Unwritten = RemovalAftermath::Unwritten;
            // "removed-lost" gives "lost". Whatever is neither "lost" nor "none" counts as
            // unknown.
            const QString what = operation.section(QLatin1Char('-'), 1);
            const Unwritten unwritten = what == QLatin1String("lost")   ? Unwritten::lost
                                        : what == QLatin1String("none") ? Unwritten::none
                                                                        : Unwritten::unknown;
            // The third argument says whether the look for holders was complete, which is false
            // for the unknown row alone.
            manager.notifyRemovedWithoutEject(name, processes, unwritten != Unwritten::unknown,
                                              RemovalAftermath{unwritten, true});
        } else
            manager.notifyBackupWaitStarted(name);
        // Polled because the notify method returns before the server has the call.
        QTRY_COMPARE(notifyCalls(*m_connection).size(), 1);
        const NotifyCall call = notifyCalls(*m_connection).first();
        QCOMPARE(call.summary, summary);
        QCOMPARE(call.body, body);
        QCOMPARE(call.appName, QStringLiteral("Tovrin"));
        // The theme's name, or (run from a build) the icon file beside the program.
        QVERIFY2(call.icon == QStringLiteral("tovrin") ||
                     (call.icon.endsWith(QLatin1String("/tovrin.svg")) && QFileInfo::exists(call.icon)),
                 qPrintable(call.icon));
        // 0 asks for a new notice rather than a replacement.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.actions, QStringList());
        // -1 leaves it to the server how long the notice stays.
        QCOMPARE(call.expireTimeout, -1);
        // Compares the whole map, so an additional hint, such as one from the quiet write-out
        // notice, fails as well.
        QCOMPARE(call.hints,
                 (QVariantMap{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                              {QStringLiteral("desktop-entry"), QStringLiteral("tovrin")}}));
    }

    // An eject's write-out: one notice that stays up quietly, updated in place, then the eject's
    // own notice in its place, or taken away (also when the program ends).
    void aWriteOutNoticeStaysUntilTheEjectEnds_data() {
        // Two rows end in a final notice, given as "summary|body", and two end with the notice
        // being closed.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("endNotice"); // empty: the notice is closed
        QTest::newRow("ejected") << "success"
                                 << "Volume Ejected|Stick was safely ejected";
        QTest::newRow("failed") << "failure"
                                << "Could Not Eject Stick|It is in use.";
        QTest::newRow("ended without a word") << "ended" << QString();
        QTest::newRow("the program quits") << "quit" << QString();
    }

    void aWriteOutNoticeStaysUntilTheEjectEnds() {
        QFETCH(QString, ending);
        QFETCH(QString, endNotice);
        // The path ties the progress reports to the end of the same eject; the calls below pass it
        // along for that reason.
        const QString path = QStringLiteral("/media/u/Stick");
        test::FakeClock clock;
        auto manager =
            std::make_unique<NotificationManager>(std::make_unique<DesktopNoticeBoard>(*m_connection), clock);
        // Three reports, one fake second apart: 30 MB at 0 s, 20 MB at 1 s and 10 MB at 2 s. The
        // first shows nothing and the other two do, hence two calls. The sizes are in decimal
        // megabytes, so 20 * 1000 * 1000 bytes reads "20 MB".
        for (const quint64 megabytes : {30, 20, 10}) {
            manager->notifyWritingCachedData(QStringLiteral("Stick"), path,
                                             {megabytes * 1000 * 1000, true, std::nullopt});
            clock.advance(std::chrono::seconds(1));
        }
        QTRY_COMPARE(notifyCalls(*m_connection).size(), 2);
        QList<NotifyCall> calls = notifyCalls(*m_connection);
        QCOMPARE(summaries(calls),
                 (QStringList{QStringLiteral("Ejecting Stick|Writing cached data… 20 MB left"),
                              QStringLiteral("Ejecting Stick|Writing cached data… 10 MB left")}));
        // The complete set of hints for progress. It has no sound name, unlike that of the
        // ordinary notices, and the urgency is a uchar because D-Bus carries this hint as a byte.
        const QVariantMap quiet{{QStringLiteral("desktop-entry"), QStringLiteral("tovrin")},
                                {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))},
                                {QStringLiteral("transient"), true},
                                {QStringLiteral("suppress-sound"), true}};
        for (const NotifyCall& call : calls) {
            QCOMPARE(call.hints, quiet);
            // 0 means that the notice does not expire by itself, so the manager has to replace or
            // close it.
            QCOMPARE(call.expireTimeout, 0);
        }
        const uint shown = 1; // the mock numbers its notices from 1
        QCOMPARE(calls.first().replacesId, 0u);
        // The second progress notice takes the place of the first: it carries number 1, where the
        // first carried 0.
        QCOMPARE(calls.last().replacesId, shown);

        if (ending == QLatin1String("success"))
            manager->notifyEjectionSuccess(QStringLiteral("Stick"), path);
        else if (ending == QLatin1String("failure"))
            manager->notifyEjectionFailure(QStringLiteral("Stick"), QStringLiteral("It is in use."), path);
        else if (ending == QLatin1String("ended"))
            manager->writingCachedDataEnded(path);
        else
            manager.reset();
        // Nothing is left to say, so the notice must be closed under its number. For "quit" the
        // close comes from destroying the manager.
        if (endNotice.isEmpty()) {
            QTRY_COMPARE(closeCalls(*m_connection), QList<uint>{shown});
            // After the round trip, a further notice sent along with the close would have been
            // passed on too, so the count of two is final.
            QVERIFY(roundTrip(*m_connection));
            QCOMPARE(notifyCalls(*m_connection).size(), 2);
            return;
        }
        QTRY_COMPARE(notifyCalls(*m_connection).size(), 3);
        const NotifyCall last = notifyCalls(*m_connection).last();
        QCOMPARE(last.summary + QLatin1Char('|') + last.body, endNotice);
        // The final notice takes over the progress notice's number, so the user sees one notice
        // change and not a second one appear.
        QCOMPARE(last.replacesId, shown);
        QCOMPARE(last.expireTimeout, -1);
        QCOMPARE(last.hints.value(QStringLiteral("sound-name")),
                 QVariant(QStringLiteral("message-new-instant")));
        // The final notice must drop the quiet hints, or a server could treat the result of the
        // eject as fleeting too.
        QVERIFY(!last.hints.contains(QStringLiteral("transient")));
        // Nothing is closed when the program ends after that: the end notice stays as notices do.
        manager.reset();
        // Gives a close sent while the manager was being destroyed the chance to arrive before the
        // log is read.
        QVERIFY(roundTrip(*m_connection));
        QCOMPARE(closeCalls(*m_connection), QList<uint>());
    }

    void textsFollowTheTranslationButTheReasonStaysAsGiven() {
        // The translator removes itself from the application when it is destroyed at the end of
        // this test, so later tests see the English texts again.
        GermanTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        NotificationManager manager(std::make_unique<DesktopNoticeBoard>(*m_connection));
        manager.notifyEjectionSuccess(QStringLiteral("Stick"));
        // A reason that happens to be one of the texts: looking it up would translate it.
        manager.notifyEjectionFailure(QStringLiteral("Stick"), QStringLiteral("Volume Ejected"));
        // Tests the swapped placeholders: the German text names the processes first and the volume
        // last.
        manager.notifySystemProcessBlocking(QStringLiteral("Stick"),
                                            {QStringLiteral("mds"), QStringLiteral("fseventsd")});
        manager.notifyBackupWaitStarted(QStringLiteral("Stick"));
        QTRY_COMPARE(notifyCalls(*m_connection).size(), 4);
        QCOMPARE(
            summaries(notifyCalls(*m_connection)),
            (QStringList{
                QStringLiteral("Volume ausgeworfen|Stick wurde sicher ausgeworfen"),
                QStringLiteral("Stick konnte nicht ausgeworfen werden|Volume Ejected"),
                QStringLiteral("Systemprozesse verhindern das Auswerfen|Von mds, fseventsd benutzt: Stick"),
                QStringLiteral("Warten auf das Backup|Tovrin wirft Stick aus, sobald das Backup fertig ist."),
            }));
    }

    // The mock numbers new notices 1, 2, … and answers a replacement with the number it replaced.
    void onlyWaitNoticesForOneVolumeReplaceEachOther_data() {
        // Each operation is written as "kind:volume" and carried out by perform() in the order
        // listed.
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<int>("replacingFirst"); // how many carry the first notice's number; the rest carry 0
        QTest::newRow("wait twice, one volume") << QStringList{"wait:Stick", "wait:Stick"} << 1;
        // The numbers sent are 0, 1, 1: a replacement is answered with the number it replaced, so
        // the third notice again carries 1.
        QTest::newRow("wait three times, one volume")
            << QStringList{"wait:Stick", "wait:Stick", "wait:Stick"} << 2;
        // The success in between gets number 2, yet the second wait still replaces number 1.
        QTest::newRow("a success between two waits")
            << QStringList{"wait:Stick", "success:Stick", "wait:Stick"} << 1;
        // The volume's name decides what belongs together; these two differ, so both notices are
        // new.
        QTest::newRow("wait for two volumes") << QStringList{"wait:Stick", "wait:Stick 2"} << 0;
        QTest::newRow("others twice, one volume")
            << QStringList{"success:Stick", "success:Stick",  "failure:Stick",
                           "failure:Stick", "blocking:Stick", "blocking:Stick"}
            << 0;
    }

    void onlyWaitNoticesForOneVolumeReplaceEachOther() {
        QFETCH(QStringList, operations);
        QFETCH(int, replacingFirst);
        NotificationManager manager(std::make_unique<DesktopNoticeBoard>(*m_connection));
        // Back to back, as the app does: a later wait notice must not leave before the earlier
        // one's number is known.
        for (const auto& operation : operations)
            perform(manager, operation);
        QTRY_COMPARE(notifyCalls(*m_connection).size(), operations.size());
        QList<uint> replaced;
        for (const auto& call : notifyCalls(*m_connection))
            replaced.append(call.replacesId);
        // The two counts add up to the number of calls, so no number other than 0 and 1 can have
        // been sent. For three waits that is one 0 and two 1s.
        QCOMPARE(replaced.count(1u), replacingFirst);
        QCOMPARE(replaced.count(0u), operations.size() - replacingFirst);
        // The notice without a predecessor also has to be the one that arrives first.
        QCOMPARE(replaced.first(), 0u);
    }

    void waitNoticeReplacesEvenWhenTheServerSharesTheCallersThread() {
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QDBusConnection serverSide = bus.connect();
        SameThreadServer server;
        // The object is registered before the name is claimed, so a call that reaches the name
        // finds the object in place.
        QVERIFY(serverSide.registerObject(kPath, &server, QDBusConnection::ExportAllSlots));
        QVERIFY(serverSide.registerService(kService));
        NotificationManager manager(std::make_unique<DesktopNoticeBoard>(bus.connect()));
        manager.notifyBackupWaitStarted(QStringLiteral("Stick"));
        manager.notifyBackupWaitStarted(QStringLiteral("Stick"));
        // This server answers only while this thread runs its event loop: the first number reaches
        // the second notice only if the manager never held the thread waiting for an answer.
        QTRY_COMPARE(server.replacesIds, (QList<uint>{0, SameThreadServer::firstId}));
    }

    void withoutAServerCallsReturnSilently_data() {
        QTest::addColumn<bool>("busRunning");
        QTest::newRow("bus without a server") << true;
        QTest::newRow("no bus at all") << false;
    }

    // Sends every kind of ejection and wait notice where nobody can receive it, and demands that
    // nothing is printed or logged.
    void withoutAServerCallsReturnSilently() {
        QFETCH(bool, busRunning);
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // The second form points at a socket path where nothing listens, which yields a connection
        // that is closed from the start.
        QDBusConnection connection =
            busRunning ? bus.connect()
                       : QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.path() +
                                                           QStringLiteral("/nobody"),
                                                       QStringLiteral("tovrin-test-no-bus"));
        QCOMPARE(connection.isConnected(), busRunning);
        // Kept in a variable and checked after the capture ends. A check that failed inside would
        // print its message into the captured file.
        bool settled = true;
        QByteArray output;
        {
            OutputCapture capture;
            NotificationManager manager(std::make_unique<DesktopNoticeBoard>(connection));
            manager.notifyEjectionSuccess(kOddName);
            manager.notifyEjectionFailure(kOddName, QStringLiteral("busy"));
            manager.notifySystemProcessBlocking(kOddName, {QStringLiteral("mds")});
            manager.notifyBackupWaitStarted(kOddName);
            manager.notifyBackupWaitStarted(kOddName);
            // Calls on a closed connection fail on the spot. On a bus the failures come back later,
            // and the second wait notice leaves only once the first one's is back: two round trips.
            if (busRunning)
                settled = roundTrip(connection) && roundTrip(connection);
            // Taken before the block ends, so the checks that follow print to the real output
            // again.
            output = capture.take();
        }
        // Qt keeps a connection opened under a name in a process-wide table until it is removed by
        // that name.
        if (!busRunning)
            QDBusConnection::disconnectFromBus(QStringLiteral("tovrin-test-no-bus"));
        QVERIFY(settled);
        // Compared with an empty array instead of tested for emptiness, so a failure prints what
        // was written.
        QCOMPARE(output, QByteArray());
    }

    void aServerThatComesLaterGetsOnlyLaterNotices() {
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QDBusConnection connection = bus.connect();
        NotificationManager manager(std::make_unique<DesktopNoticeBoard>(connection));
        manager.notifyEjectionSuccess(QStringLiteral("Early"));
        manager.notifyBackupWaitStarted(QStringLiteral("Stick"));
        // Makes sure that the bus has dealt with the early notices before the mock takes the name.
        // Without it they could still be under way and reach the new server.
        QVERIFY(roundTrip(connection));
        QVERIFY2(bus.startMock(kService, {QStringLiteral("-t"), QStringLiteral("notification_daemon")}),
                 qPrintable(bus.error()));
        manager.notifyBackupWaitStarted(QStringLiteral("Stick"));
        manager.notifyEjectionSuccess(QStringLiteral("Late"));
        // Two calls and not four: the notices that failed earlier are dropped, not kept back for a
        // later server.
        QTRY_COMPARE(notifyCalls(connection).size(), 2);
        const QList<NotifyCall> calls = notifyCalls(connection);
        QCOMPARE(summaries(calls),
                 (QStringList{
                     QStringLiteral(
                         "Waiting for Backup|Tovrin will eject Stick when the Time Machine backup finishes."),
                     QStringLiteral("Volume Ejected|Late was safely ejected")}));
        // The earlier wait notice never reached a server, so there is nothing to replace.
        QCOMPARE(calls.first().replacesId, 0u);
    }

private:
    // Members are destroyed in reverse order, so the connection goes first, then the bus, and the
    // directory the bus was given goes last.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
    // Empty until initTestCase() has connected; init() skips the test while it is. The optional is
    // needed because QDBusConnection has no default constructor.
    std::optional<QDBusConnection> m_connection;
};

// Starts the tests with a QCoreApplication, which supplies the event loop that D-Bus answers need,
// without requiring a display.
QTEST_GUILESS_MAIN(NotificationManagerTest)
#include "NotificationManagerTest.moc"
