/*
 * Checks how a second start of the program finds the first one over D-Bus and passes its request
 * on. Each test that needs a bus starts a private one, so the user's real session is never
 * touched, and each instance gets its own connection because a bus name belongs to a connection.
 * An instance claims the name first; only one whose claim fails goes on to hand its request over.
 */
#include "app/SingleInstance.h"
#include "PrivateSessionBus.h"

#include <QCoroTask>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

// Two starts of the program on one session bus, as two connections of this process.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString why = PrivateSessionBus::unavailableReason();
        // Skipping here skips every test in the class.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void aLaterStartHandsItsRequestToTheRunningOne() {
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        SingleInstance running(bus.connect());
        QVERIFY(QCoro::waitFor(running.claim()));
        // The spy is attached before any handover, or the first signal would be missed.
        QSignalSpy activated(&running, &SingleInstance::activationRequested);

        for (const bool onboarding : {false, true}) {
            SingleInstance later(bus.connect());
            QVERIFY(!QCoro::waitFor(later.claim()));
            QVERIFY(QCoro::waitFor(later.handOver(onboarding)));
            // Exactly one signal for each handover; takeFirst then empties the spy, so the count
            // starts from zero in the second round.
            QCOMPARE(activated.size(), 1);
            QCOMPARE(activated.takeFirst().value(0).toBool(), onboarding);
        }
    }

    void aNameOwnerThatDoesNotAnswerIsReportedNotWaitedFor() {
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QDBusConnection squatter = bus.connect();
        // This connection owns the name but registers no object behind it, so a request sent to it
        // has nobody to handle it.
        QCOMPARE(squatter.interface()->registerService(SingleInstance::busName).value(),
                 QDBusConnectionInterface::ServiceRegistered);

        SingleInstance later(bus.connect());
        QVERIFY(!QCoro::waitFor(later.claim()));
        // The handover must come back with false, so the caller learns that nobody took the
        // request.
        QVERIFY(!QCoro::waitFor(later.handOver(false)));
    }

    void theNameIsFreeAgainOnceTheRunningOneIsGone() {
        QTemporaryDir dir;
        PrivateSessionBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QString firstName;
        {
            QDBusConnection first = bus.connect();
            // The name is kept because letting go of a QDBusConnection does not close a named
            // connection; disconnectFromBus needs the name to do that.
            firstName = first.name();
            SingleInstance running(first);
            QVERIFY(QCoro::waitFor(running.claim()));
        }
        // The process ends and its connection with it.
        QDBusConnection::disconnectFromBus(firstName);
        QDBusConnection observer = bus.connect();
        // The bus notices the closed connection in its own time, so the name is polled until it is
        // free.
        QTRY_VERIFY(!observer.interface()->isServiceRegistered(SingleInstance::busName).value());
        SingleInstance next(bus.connect());
        QVERIFY(QCoro::waitFor(next.claim()));
    }

    void withoutASessionBusTheProgramStarts() {
        QTemporaryDir dir;
        const QString name = QStringLiteral("tovrin-test-no-session-bus");
        // Nothing listens at this path in a fresh directory, so the connection is never made. The
        // claim must still succeed, or the program could not start without a bus.
        SingleInstance alone(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("nobody")), name));
        QVERIFY(QCoro::waitFor(alone.claim()));
        QDBusConnection::disconnectFromBus(name);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
