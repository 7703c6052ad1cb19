#pragma once

#include "support/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

#include <sys/types.h>

class QSocketNotifier;

namespace tovrin {

// Hears the kernel announce that a block device went away (a drive pulled out), on its uevent
// socket: no daemon between, no privileges needed. Main thread.
class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatcher(QObject* parent = nullptr);
    ~DeviceWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

    struct Removed {
        dev_t device = 0;
        QString name; // its node's name under /dev (DEVNAME), when given
    };
    // The device a kernel uevent says was removed: "remove@<path>\0KEY=value\0...", of the block
    // subsystem, with its MAJOR and MINOR. Nothing for any other message.
    static std::optional<Removed> removedBlockDevice(const QByteArray& message);

signals:
    void blockDeviceRemoved(quint64 device, const QString& name);

private:
    void read();

    UniqueFd m_socket;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tovrin
