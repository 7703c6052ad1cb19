/*
 * Turns the kernel's block device removal messages into a Qt signal. The constructor binds a
 * non-blocking netlink socket and hangs a notifier on it; when the socket becomes readable, read()
 * drains it, hands the kernel's datagrams to removedBlockDevice() and emits blockDeviceRemoved for
 * those it accepts. If the socket cannot be opened or bound, no notifier is made and isActive()
 * stays false.
 */
#include "platform/linux/mounts/DeviceWatcher.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

constexpr unsigned kKernelEvents = 1; // the multicast group of the kernel's own uevents

} // namespace

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {
    // Non-blocking, so that the last recvmsg in read(), which finds the queue empty, returns
    // instead of stalling the thread's event loop.
    m_socket.reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
    if (!m_socket.isOpen())
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEvents;
    if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_socket.reset();
        return;
    }
    m_notifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatcher::read);
}

DeviceWatcher::~DeviceWatcher() {
    delete m_notifier; // before the socket it watches
}

void DeviceWatcher::read() {
    char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        iovec data{buffer, sizeof buffer};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_socket.get(), &header, 0);
        if (n <= 0)
            return;
        // Only the kernel's word counts: anyone may send to this group's listeners otherwise.
        if (sender.nl_pid != 0)
            continue;
        if (const auto removed = removedBlockDevice(QByteArray(buffer, n)))
            emit blockDeviceRemoved(quint64(removed->device), removed->name);
    }
}

std::optional<DeviceWatcher::Removed> DeviceWatcher::removedBlockDevice(const QByteArray& message) {
    if (!message.startsWith("remove@"))
        return std::nullopt;
    bool block = false;
    QString name;
    std::optional<unsigned> majorNumber, minorNumber;
    // Fields may come in any order, so nothing is decided until all are seen. A DEVNAME with a
    // slash or ".." leaves the name empty, yet the removal is still reported by number.
    for (const QByteArray& field : message.split('\0')) {
        bool ok = false;
        if (field == "SUBSYSTEM=block")
            block = true;
        else if (field.startsWith("DEVNAME=") && !field.contains('/') && !field.contains(".."))
            name = QString::fromLatin1(field.mid(8));
        else if (field.startsWith("MAJOR=")) {
            const unsigned value = field.mid(6).toUInt(&ok);
            if (ok)
                majorNumber = value;
        } else if (field.startsWith("MINOR=")) {
            const unsigned value = field.mid(6).toUInt(&ok);
            if (ok)
                minorNumber = value;
        }
    }
    // MAJOR=8 and MINOR=17 with SUBSYSTEM=block give makedev(8, 17); the optionals keep a missing
    // number apart from a genuine 0.
    if (!block || !majorNumber || !minorNumber)
        return std::nullopt;
    return Removed{makedev(*majorNumber, *minorNumber), name};
}

} // namespace tovrin
