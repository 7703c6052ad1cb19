/*
 * Checks how UpdateService compares versions, reads an appcast feed and keeps a found update
 * pending, and what UpdateAlerts tells the user about each outcome. Most checks go through the
 * real network module to a CannedServer on the local host, which sends back a feed put together by
 * item() and appcast(). The service's result is then compared with its pending update, its change
 * signal and the number of times the fake desktop was activated. PrintedCapture collects what is
 * printed meanwhile. The server and desktop are created before the service in each test, so they
 * outlive it.
 */
#include "system/UpdateService.h"
#include "system/UpdateAlerts.h"

#include "EventLoopWaits.h"
#include "FakeDesktop.h"
#include "support/Diagnostics.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace tovrin;
using tovrin::test::drain;
using tovrin::test::FakeDesktop;

namespace {

// The fetcher the tray uses: the network module of this build.
FeedFetcherFactory networkModule() {
    // Looks in the build tree's src directory, so the module must have been built before these
    // tests run.
    return [] { return loadFeedFetcher({QStringLiteral(TOVRIN_BINARY_DIR "/src")}); };
}

// Answers every request with one canned response, or never answers at all.
class CannedServer : public QObject {
public:
    // The status is what follows "HTTP/1.1 " in the reply, such as "200 OK". With answers set to
    // false, connections are still accepted but their requests are never read, so the client sees
    // an open connection and no reply.
    CannedServer(QByteArray status, QByteArray body, bool answers = true)
        : m_status(std::move(status)), m_body(std::move(body)) {
        // Port 0 lets the system choose a free port, so tests running at the same time do not
        // collide; address() reads the chosen one back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, answers] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A socket belongs to the listening server at first. From here it lives as long as
                // this object.
                socket->setParent(this);
                if (answers)
                    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    QUrl address() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort()));
    }
    // The body is read when a request is answered, so a change applies from the next answer on, at
    // the same address.
    void setBody(QByteArray body) { m_body = std::move(body); }

private:
    void answer(QTcpSocket* socket) {
        // The request may arrive in pieces; answer once its header is complete.
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        // What has arrived so far is kept on the socket itself, so connections open at the same
        // time do not mix their requests.
        socket->setProperty("request", request);
        // An empty line ends the header. If "GET /appcast.xml HT" comes first, nothing is sent
        // until the rest has arrived.
        if (!request.contains("\r\n\r\n"))
            return;
        // The length is computed from the current body, so a body broken on purpose still arrives
        // whole and fails in the parser, not in the transfer.
        socket->write("HTTP/1.1 " + m_status + "\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                      QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        // Closes only after the bytes waiting to be written have been sent.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_status;
    QByteArray m_body;
};

QByteArray item(const QByteArray& shortVersion, const QByteArray& link, const QByteArray& extra = {}) {
    return "<item><title>Tovrin " + shortVersion +
           "</title>"
           "<sparkle:version>45</sparkle:version>"
           "<sparkle:shortVersionString>" +
           shortVersion +
           "</sparkle:shortVersionString>"
           "<enclosure url=\"https://example.org/tovrin-" +
           shortVersion +
           ".tar.gz\" sparkle:version=\"45\"/>"
           "<link>" +
           link + "</link>" + extra + "</item>";
}

// Declares the sparkle prefix that the items use. The channel has a link of its own, which must
// not be taken for an item's link.
QByteArray appcast(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Tovrin</title><link>https://example.org/channel</link>" +
           items + "</channel></rss>";
}

// Everything the code under test prints, through Qt's messages or the diagnostics stream.
QStringList g_messages;

// Qt takes a plain function as message handler, which can carry no state, so the messages go to a
// global list.
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}

// Redirects both outputs while it exists and puts them back when it goes. The message list is
// global and cleared by the constructor, so only one capture may exist at a time.
class PrintedCapture {
public:
    PrintedCapture() : m_sink(std::tmpfile()), m_previous(qInstallMessageHandler(collectMessage)) {
        g_messages.clear();
        setDiagnosticStream(m_sink);
    }
    ~PrintedCapture() {
        // The stream is detached before the file is closed, so no later diagnostic is written to a
        // closed file.
        setDiagnosticStream(nullptr);
        qInstallMessageHandler(m_previous);
        std::fclose(m_sink);
    }
    // Starts from the beginning at each call, so it can be called again and gives the whole text
    // again, up to 1023 bytes of the diagnostics. Qt's messages come first, whatever the real
    // order was.
    QString printed() const {
        std::fflush(m_sink);
        std::rewind(m_sink);
        char buffer[1024] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, m_sink);
        return g_messages.join(QLatin1Char('\n')) + QString::fromUtf8(buffer, qsizetype(n));
    }

private:
    std::FILE* m_sink;
    QtMessageHandler m_previous;
};

// How the server side behaves in a row: Answers sends the canned reply, Silent accepts and says
// nothing, Refused points at a closed port, and NoAddress gives the service an empty URL.
enum class Feed { Answers, Silent, Refused, NoAddress };

} // namespace

// Lets the enum be used as a column of test data. The macro has to stand at global scope, hence
// its place after the anonymous namespace.
Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(tovrin::UpdateCheckOutcome)

class UpdateServiceTest : public QObject {
    Q_OBJECT
private slots:
    // A check a service ended when it went resumes here, so that no coroutine outlives its test.
    void cleanup() { QVERIFY(drain()); }

    void initTestCase() {
        // A proxy from the environment would stand between the test and its local server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // The order is exactly 1, 0 or -1, not just a sign, because the test compares it for equality.
    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "2.3"
                               << "2.3" << 0;
        // As text "2.10" sorts before "2.9"; by number the second component is 10 against 9, so it
        // is newer.
        QTest::newRow("numeric, not textual") << "2.10"
                                              << "2.9" << 1;
        QTest::newRow("major wins over minor") << "3.0"
                                               << "2.99" << 1;
        QTest::newRow("older") << "2.3.1"
                               << "2.4" << -1;
        QTest::newRow("missing components are zero") << "2"
                                                     << "2.0.0" << 0;
        QTest::newRow("extra component is newer") << "2.3.1"
                                                  << "2.3" << 1;
        // "010" counts as 10, neither as text nor as octal 8, which would be less than 9.
        QTest::newRow("leading zeros") << "2.010"
                                       << "2.9" << 1;
        // The second components do not fit a 64-bit integer and differ only in their last digit,
        // so converting them to a number would overflow or lose the difference.
        QTest::newRow("longer than any integer") << "1.99999999999999999999999"
                                                 << "1.99999999999999999999998" << 1;
        QTest::newRow("v prefix") << "v2.4"
                                  << "2.3" << 1;
        // A pre-release therefore counts as equal to its release: someone running 2.3-beta is not
        // offered 2.3.
        QTest::newRow("suffix ignored") << "2.3-beta"
                                        << "2.3" << 0;
        QTest::newRow("build numbers") << "46"
                                       << "45" << 1;
    }

    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateService::compareVersions(a, b), order);
        QCOMPARE(UpdateService::compareVersions(b, a), -order); // antisymmetric
    }

    // The link column has two uses: empty means that no update may be pending, and otherwise it is
    // the expected address, resolved against the feed's own.
    void checkOutcome_data() {
        QTest::addColumn<Feed>("feed");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("link"); // empty: no update expected
        QTest::addColumn<UpdateCheckOutcome>("outcome");

        const QByteArray ok = "200 OK";
        // Rows about the connection or the status use this valid feed too, so the outcome can only
        // come from the fault they name.
        const QByteArray newer = appcast(item("2.4", "https://example.org/2.4"));
        QTest::newRow("newer") << Feed::Answers << ok << newer << "2.3"
                               << "https://example.org/2.4" << UpdateCheckOutcome::updateAvailable;
        QTest::newRow("same") << Feed::Answers << ok << newer << "2.4"
                              << "" << UpdateCheckOutcome::upToDate;
        QTest::newRow("older") << Feed::Answers << ok << newer << "2.5"
                               << "" << UpdateCheckOutcome::upToDate;
        QTest::newRow("2.10 over 2.9")
            << Feed::Answers << ok << appcast(item("2.10", "https://example.org/2.10")) << "2.9"
            << "https://example.org/2.10" << UpdateCheckOutcome::updateAvailable;
        // The newest item stands between two older ones, so taking either the first or the last
        // would fail. By number 11 beats both 4 and 9.
        QTest::newRow("highest of several, not the first")
            << Feed::Answers << ok
            << appcast(item("2.4", "https://example.org/2.4") + item("2.11", "https://example.org/2.11") +
                       item("2.9", "https://example.org/2.9"))
            << "2.3"
            << "https://example.org/2.11" << UpdateCheckOutcome::updateAvailable;
        // The build number 45 must not beat the program's version 2.3.
        QTest::newRow("shown version compared, not the build number")
            << Feed::Answers << ok << appcast(item("2.3", "https://example.org/2.3")) << "2.3"
            << "" << UpdateCheckOutcome::upToDate;
        // This item has neither version elements nor a link, so both the version 3.0 and the
        // address must come from the enclosure's attributes.
        QTest::newRow("versions only on the enclosure")
            << Feed::Answers << ok
            << appcast("<item><enclosure url=\"https://example.org/t.tar.gz\" sparkle:version=\"7\" "
                       "sparkle:shortVersionString=\"3.0\"/></item>")
            << "2.3"
            << "https://example.org/t.tar.gz" << UpdateCheckOutcome::updateAvailable;
        QTest::newRow("relative link resolved against the feed")
            << Feed::Answers << ok << appcast(item("2.4", "releases/2.4")) << "2.3"
            << "releases/2.4" << UpdateCheckOutcome::updateAvailable;
        // The update is still reported, but a feed must not lead the program to open a file on the
        // user's own disk.
        QTest::newRow("local file link replaced by the download")
            << Feed::Answers << ok << appcast(item("2.4", "file:///etc/passwd")) << "2.3"
            << "https://example.org/tovrin-2.4.tar.gz" << UpdateCheckOutcome::updateAvailable;
        // Nothing can be compared here, and that counts as a failure, not as being up to date.
        QTest::newRow("item without a version")
            << Feed::Answers << ok << appcast("<item><link>https://example.org/x</link></item>") << "2.3"
            << "" << UpdateCheckOutcome::failed;
        QTest::newRow("malformed xml") << Feed::Answers << ok << QByteArray("<rss><channel><item>") << "2.3"
                                       << "" << UpdateCheckOutcome::failed;
        // The item is complete before the error, yet it does not count: the outcome is known only
        // once the whole document has been read as well-formed.
        QTest::newRow("broken after a good item")
            << Feed::Answers << ok
            << appcast(item("2.4", "https://example.org/2.4")).replace("</rss>", "</rs>") << "2.3"
            << "" << UpdateCheckOutcome::failed;
        // The item is the usual one, but no xmlns:sparkle is declared for its prefix, which makes
        // the document invalid.
        QTest::newRow("undeclared namespace")
            << Feed::Answers << ok
            << QByteArray("<rss><channel>" + item("2.4", "https://example.org/2.4") + "</channel></rss>")
            << "2.3"
            << "" << UpdateCheckOutcome::failed;
        QTest::newRow("not xml at all") << Feed::Answers << ok << QByteArray("hello") << "2.3"
                                        << "" << UpdateCheckOutcome::failed;
        // The body alone would announce 2.4, so the status has to be checked before the feed is
        // believed.
        QTest::newRow("404 with a valid feed")
            << Feed::Answers << QByteArray("404 Not Found") << newer << "2.3"
            << "" << UpdateCheckOutcome::failed;
        QTest::newRow("connection refused") << Feed::Refused << ok << newer << "2.3"
                                            << "" << UpdateCheckOutcome::failed;
        QTest::newRow("never answers") << Feed::Silent << ok << newer << "2.3"
                                       << "" << UpdateCheckOutcome::failed;
        // Having no feed configured is told apart from a failed check, because the user gets a
        // different message for it.
        QTest::newRow("no address") << Feed::NoAddress << ok << newer << "2.3"
                                    << "" << UpdateCheckOutcome::noFeed;
    }

    void checkOutcome() {
        QFETCH(Feed, feed);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, current);
        QFETCH(QString, link);
        QFETCH(UpdateCheckOutcome, outcome);

        CannedServer server(status, body, feed != Feed::Silent);
        QUrl address = server.address();
        if (feed == Feed::Refused) {
            // A port that was just free and is closed again.
            QTcpServer closed;
            // Listening makes the system pick a port that is free; after the close nothing accepts
            // there, so a connection is refused at once.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            address.setPort(closed.serverPort());
            closed.close();
        } else if (feed == Feed::NoAddress) {
            address = QUrl();
        }

        FakeDesktop desktop;
        UpdateService service(address, current, desktop, networkModule());
        // Ends the row that never answers after 300 ms; the wait for the check below would
        // otherwise last as long as the service's own limit.
        service.setTransferTimeout(std::chrono::milliseconds(300));
        QSignalSpy changes(&service, &UpdateService::hasUpdateChanged);
        {
            PrintedCapture capture;
            QCOMPARE(QCoro::waitFor(service.checkForUpdates()), outcome);
            // Every outcome stays silent, the failures included, since the caller learns of them
            // from the returned value.
            QCOMPARE(capture.printed(), QString());
        }
        // A check the user asked for activates the program once, whatever its outcome; the
        // scheduled one at the end of this file does not.
        QCOMPARE(desktop.activations(), 1);
        QCOMPARE(service.hasUpdate(), !link.isEmpty());
        QCOMPARE(changes.count(), link.isEmpty() ? 0 : 1);
        QCOMPARE(service.pendingUpdate().has_value(), !link.isEmpty());
        // An absolute link passes through resolved() unchanged, so the same line serves the
        // relative row and all others.
        QCOMPARE(service.pendingUpdateLink(), link.isEmpty() ? QUrl() : address.resolved(QUrl(link)));
    }

    void attendingClearsAndALaterNonNewerCheckChangesNothing() {
        CannedServer server("200 OK", appcast(item("2.4", "https://example.org/2.4")));
        FakeDesktop desktop;
        UpdateService service(server.address(), QStringLiteral("2.3"), desktop, networkModule());
        QSignalSpy changes(&service, &UpdateService::hasUpdateChanged);
        QCoro::waitFor(service.checkForUpdates());
        QVERIFY(service.hasUpdate());
        // Found again: still one announcement.
        QCoro::waitFor(service.checkForUpdates());
        QCOMPARE(changes.count(), 1);

        // The feed now lists nothing newer, or breaks: the pending update stays.
        for (const QByteArray& body :
             {appcast(item("2.2", "https://example.org/2.2")), QByteArray("<rss>")}) {
            server.setBody(body);
            // The result reports what is pending, not what this feed said: neither the older 2.2
            // nor the broken "<rss>" withdraws 2.4.
            QCOMPARE(QCoro::waitFor(service.checkForUpdates()), UpdateCheckOutcome::updateAvailable);
            QVERIFY(service.hasUpdate());
            QCOMPARE(service.pendingUpdateLink(), QUrl(QStringLiteral("https://example.org/2.4")));
        }
        QCOMPARE(changes.count(), 1);

        service.userAttendedToUpdate();
        QVERIFY(!service.hasUpdate());
        QVERIFY(!service.pendingUpdate());
        QCOMPARE(service.pendingUpdateLink(), QUrl());
        // The first signal announced the update, the second its clearing, which carries false.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
        service.userAttendedToUpdate(); // nothing left to clear: not told again
        QCOMPARE(changes.count(), 2);
    }

    // Without the network module a check fails, said once, and nothing is announced.
    void aMissingNetworkModuleFailsTheCheck() {
        // The factory refers to this directory, so it is declared before the service that keeps
        // the factory.
        QTemporaryDir empty;
        FakeDesktop desktop;
        UpdateService service(QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")), QStringLiteral("2.3"),
                              desktop, [&empty] { return loadFeedFetcher({empty.path()}); });
        PrintedCapture capture;
        QCOMPARE(QCoro::waitFor(service.checkForUpdates()), UpdateCheckOutcome::failed);
        QVERIFY2(capture.printed().contains(QLatin1String("tovrin-network.so is not installed")),
                 qPrintable(capture.printed()));
        QVERIFY(!service.hasUpdate());
    }

    void userChecksAreAnsweredForEveryOutcome() {
        const QString settings = QStringLiteral("/home/u/.config/Tovrin/Tovrin.conf");
        const auto available =
            UpdateAlerts::content(UpdateCheckOutcome::updateAvailable, "2.3", "2.4", settings);
        QCOMPARE(
            available.informativeText,
            QStringLiteral("Tovrin 2.4 is now available—you have 2.3. Would you like to download it now?"));
        QCOMPARE(available.buttons, (QStringList{"Download", "Later"}));
        // Only the first button, Download, starts one. The next number is Later, and 0 is a closed
        // window; both must leave the user undisturbed.
        QVERIFY(UpdateAlerts::wantsDownload(AlertContent::firstButtonResponse));
        QVERIFY(!UpdateAlerts::wantsDownload(AlertContent::firstButtonResponse + 1));
        QVERIFY(!UpdateAlerts::wantsDownload(0)); // closed without an answer

        QCOMPARE(UpdateAlerts::content(UpdateCheckOutcome::upToDate, "2.3", "", settings).messageText,
                 QStringLiteral("You're up to date!"));
        // A failure is never reported as being up to date.
        const auto failed = UpdateAlerts::content(UpdateCheckOutcome::failed, "2.3", "", settings);
        QCOMPARE(failed.messageText, QStringLiteral("Update Error!"));
        QCOMPARE(failed.style, AlertStyle::warning);
        // With no feed set, the text names the settings file, so the user knows where to enter an
        // address.
        QVERIFY(UpdateAlerts::content(UpdateCheckOutcome::noFeed, "2.3", "", settings)
                    .informativeText.contains(settings));
        // Installed from a package: no file to edit, the package manager brings updates.
        const QString packaged =
            UpdateAlerts::content(UpdateCheckOutcome::noFeed, "2.3", "", QString()).informativeText;
        QVERIFY(packaged.contains(QLatin1String("package manager")));
        QVERIFY(!packaged.contains(QLatin1String("UpdateFeedURL")));
    }

    void scheduledChecksAnnounceWithoutActivating() {
        CannedServer server("200 OK", appcast(item("2.4", "https://example.org/2.4")));
        FakeDesktop desktop;
        UpdateService service(server.address(), QStringLiteral("2.3"), desktop, networkModule());
        // The short interval may start several checks before the update is seen, so the test looks
        // at the final state and not at a number of checks.
        service.startScheduledChecks(std::chrono::milliseconds(10));
        QTRY_VERIFY(service.hasUpdate());
        service.stopScheduledChecks();
        QCOMPARE(service.pendingUpdateLink(), QUrl(QStringLiteral("https://example.org/2.4")));
        QCOMPARE(desktop.activations(), 0);
    }
};

// Runs the tests with an event loop but without a display, which the sockets, timers and
// coroutines here do not need.
QTEST_GUILESS_MAIN(UpdateServiceTest)
#include "UpdateServiceTest.moc"
