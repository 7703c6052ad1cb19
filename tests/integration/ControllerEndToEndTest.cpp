#include "app/Services.h"
#include "ejection/EjectionControllerEnvironment.h"
#include "ejection/VolumeEjectionController.h"
#include "platform/Platform.h"
#include "platform/linux/MountTable.h"
#include "support/PathCodec.h"
#include "volumes/VolumeScan.h"

#include "LoopVolume.h"
#include "PrivateSessionBus.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// No question is expected on this path: any prompt fails the test.
class NoPromptsPresenter : public EjectionPromptPresenting {
public:
    QStringList asked;
    QCoro::Task<bool> confirmEjectDespiteSystemService(QString, std::optional<QString>) override { return no("system"); }
    QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString) override {
        asked.append(QStringLiteral("timeout"));
        co_return ReleaseTimeoutChoice::cancel;
    }
    QCoro::Task<bool> confirmForceEject(QString, std::optional<QString>) override { return no("force"); }
    QCoro::Task<bool> confirmQuitService(QString, std::optional<QString>) override { return no("quit service"); }
    QCoro::Task<> showShutDownAdvice(QString) override { return shown("advice"); }
    QCoro::Task<> showEjectFailed(QString, QString message) override { return shown("failed: " + message); }
    QCoro::Task<> showStillBlocked(QString, QStringList) override { return shown("still blocked"); }
    QCoro::Task<bool> confirmForceQuit(QString, QStringList) override { return no("force quit"); }

private:
    QCoro::Task<bool> no(QString what) {
        asked.append(what);
        co_return false;
    }
    QCoro::Task<> shown(QString what) {
        asked.append(what);
        co_return;
    }
};

} // namespace

class ControllerEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString why = PrivateSessionBus::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString noVolumes = LoopVolume::unavailableReason();
        if (!noVolumes.isEmpty())
            QSKIP(qPrintable(noVolumes));
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        QVERIFY2(m_bus->startMock(QStringLiteral("org.freedesktop.Notifications"),
                                  {QStringLiteral("-t"), QStringLiteral("notification_daemon")}),
                 qPrintable(m_bus->error()));
        // Before anything in this process touches the session bus or looks for its tools.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("TOVRIN_DISKUTIL", TOVRIN_BINARY_DIR "/src/tovrin-diskutil");
    }

    void unlockAndEjectQuitsTheHolderEjectsThenNotifies() {
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Holiday Photos", QStringLiteral("Holiday"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        QProcess holder;
        holder.setWorkingDirectory(path);
        holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        auto presenter = std::make_shared<NoPromptsPresenter>();
        Services services({ToolPaths::fromEnvironment(), [presenter](Platform&) { return presenter; }});
        const auto volume = makeVolume(services.platform(), path);
        QVERIFY(volume);

        const auto controller = std::make_shared<VolumeEjectionController>(services.controllerEnvironment());
        auto flow = controller->unlockAndEject(*volume);
        QVERIFY(controller->isEjecting());

        // Watch the server while the flow runs: the notice must not arrive while the volume is mounted.
        bool noticeSeen = false;
        bool mountedAtNotice = false;
        while (!noticeSeen && controller->isEjecting()) {
            QTest::qWait(5);
            const bool mounted = isMountedAt(path);
            noticeSeen = notifications().contains("Volume Ejected");
            mountedAtNotice = noticeSeen && mounted;
        }
        QCoro::waitFor(std::move(flow));
        QVERIFY(!controller->isEjecting());
        QVERIFY(!mountedAtNotice);
        QVERIFY(!isMountedAt(path));
        QTRY_VERIFY(notifications().contains("Volume Ejected"));
        QVERIFY(notifications().contains("Holiday was safely ejected"));
        QVERIFY2(presenter->asked.isEmpty(), qPrintable(presenter->asked.join(QLatin1Char(','))));
        QTRY_COMPARE(holder.state(), QProcess::NotRunning);
        loop.markUnmounted();
    }

private:
    QByteArray notifications() const {
        return m_bus->call(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.DBus.Mock.GetCalls"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

QTEST_GUILESS_MAIN(ControllerEndToEndTest)
#include "ControllerEndToEndTest.moc"
