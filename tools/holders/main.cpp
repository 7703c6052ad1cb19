// tovrin-holders: the system service that shows a desktop user every process holding an external
// volume, and quits one with the administrator's consent. Started by the bus on demand, as root;
// it leaves once idle.
#include "holders/HolderService.h"
#include "holders/HolderServiceProtocol.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

#include <unistd.h>

using namespace tovrin::holders;

namespace {

// The bus that started the service, else the system bus.
QDBusConnection serviceBus() {
    const QByteArray starter = qgetenv("DBUS_STARTER_ADDRESS");
    if (!starter.isEmpty() && qgetenv("DBUS_STARTER_BUS_TYPE") == "system")
        return QDBusConnection::connectToBus(QString::fromUtf8(starter), QStringLiteral("starter"));
    return QDBusConnection::systemBus();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (::geteuid() != 0) {
        std::fputs("tovrin-holders: runs as root, started by the system bus\n", stderr);
        return 1;
    }
    QDBusConnection bus = serviceBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tovrin-holders: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    constexpr std::chrono::seconds idleLimit{30};
    HolderService service(bus, idleLimit, [] { QCoreApplication::quit(); });
    if (!bus.registerVirtualObject(QLatin1String(kObjectPath), &service) ||
        !bus.registerService(QLatin1String(kServiceName))) {
        std::fprintf(stderr, "tovrin-holders: cannot take %s on the bus: %s\n", kServiceName,
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
