/*
 * Tells whether a process is connected to a display server or is one, by joining two views the
 * kernel gives. read() dumps the table of Unix sockets over netlink into a map by inode;
 * anyOwnSocket() then looks up the sockets among a process's descriptors in that map. The client
 * test goes one step further, from the process's socket to its peer, because the server's end
 * bears the name. The map is a snapshot: sockets opened after read() are not in it.
 */
#include "platform/linux/proc/DisplayClients.h"

#include "platform/linux/proc/ProcessFactsReader.h"
#include "support/UniqueFd.h"

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrin {

// m_read is set only when the kernel says the dump is done. Any failure before that gives up the
// sockets gathered so far, so a partial table does not pass for an answer of "no".
DisplayClients DisplayClients::read() {
    DisplayClients clients;
    const UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (socket.get() < 0)
        return clients;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // One bit for each socket state, all set: servers are found by their listening sockets,
    // clients by their connected ones.
    message.request.udiag_states = ~0U;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return clients;
    // On the stack: a thread_local buffer would be every thread's, zeroed at each one's start.
    alignas(nlmsghdr) char buffer[32768];
    // A dump arrives as several datagrams, each holding several messages, so only NLMSG_DONE ends
    // it, not the end of a buffer.
    for (;;) {
        ssize_t length;
        do {
            length = ::recv(socket.get(), buffer, sizeof buffer, 0);
        } while (length < 0 && errno == EINTR);
        if (length <= 0)
            return DisplayClients{};
        auto remaining = int(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                clients.m_read = true;
                return clients;
            }
            if (header->nlmsg_type == NLMSG_ERROR)
                return DisplayClients{};
            const auto* entry = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            Socket socketEntry;
            // Unix sockets report their state with TCP's numbers.
            socketEntry.listening = entry->udiag_state == TCP_LISTEN;
            // What remains after the netlink header and the fixed part is attributes: of a 48-byte
            // message, 16 and 16 bytes go to those two and 16 are left.
            auto attributesLength = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *entry));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(entry) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                const auto* data = static_cast<const char*>(RTA_DATA(attribute));
                const auto size = int(RTA_PAYLOAD(attribute));
                if (attribute->rta_type == UNIX_DIAG_NAME && size > 0) {
                    // A path may come with its closing NUL, which is cut off. An abstract name
                    // begins with a NUL, so "\0/tmp/.X11-unix/X0" is kept as "@/tmp/.X11-unix/X0".
                    socketEntry.name = QByteArray(data, size);
                    while (socketEntry.name.size() > 1 && socketEntry.name.endsWith('\0'))
                        socketEntry.name.chop(1);
                    if (socketEntry.name.startsWith('\0'))
                        socketEntry.name[0] = '@'; // the abstract namespace
                } else if (attribute->rta_type == UNIX_DIAG_PEER && size >= int(sizeof(quint32))) {
                    std::memcpy(&socketEntry.peer, data, sizeof(quint32));
                }
            }
            clients.m_sockets.insert(entry->udiag_ino, socketEntry);
        }
    }
}

// Any absolute path will do for Wayland, as the runtime folder varies: /run/user/1000/wayland-0
// passes, while the lock file beside it, wayland-0.lock, does not.
bool DisplayClients::isDisplaySocketName(const QByteArray& name) {
    QByteArray path = name;
    if (path.startsWith('@'))
        path.remove(0, 1);
    if (path.startsWith("/tmp/.X11-unix/X"))
        return true;
    const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    return path.startsWith('/') && last.startsWith("wayland-") && !last.endsWith(".lock");
}

template <typename Test> std::optional<bool> DisplayClients::anyOwnSocket(pid_t pid, Test test) const {
    if (!m_read)
        return std::nullopt;
    return anyDescriptorTarget(pid, [this, &test](const QByteArray& target) {
        if (!target.startsWith("socket:[") || !target.endsWith(']'))
            return false;
        bool number = false;
        // "socket:[12345]" has 14 characters, so mid(8, 5) gives 12345, the inode the table is
        // keyed by.
        const quint32 inode = target.mid(8, target.size() - 9).toUInt(&number);
        const auto own = m_sockets.constFind(inode);
        return number && own != m_sockets.cend() && test(*own);
    });
}

namespace {

// The display sockets a process was told of, whatever their names: $WAYLAND_DISPLAY (a path, or a
// name in $XDG_RUNTIME_DIR) and the X display's.
QList<QByteArray> announcedDisplaySockets(pid_t pid) {
    QByteArray wayland;
    QByteArray runtime;
    QByteArray x11;
    // A later duplicate of a variable replaces an earlier one. The lengths cut off below are those
    // of the names with their '='.
    for (const QByteArray& entry : readProcFile(pid, "environ").split('\0')) {
        if (entry.startsWith("WAYLAND_DISPLAY="))
            wayland = entry.mid(16);
        else if (entry.startsWith("XDG_RUNTIME_DIR="))
            runtime = entry.mid(16);
        else if (entry.startsWith("DISPLAY="))
            x11 = entry.mid(8);
    }
    QList<QByteArray> sockets;
    if (wayland.startsWith('/'))
        sockets.append(wayland);
    else if (!wayland.isEmpty() && runtime.startsWith('/'))
        sockets.append(runtime + '/' + wayland);
    // ":1" or ":1.0"; a host before the colon is a network display, not a local socket.
    if (x11.startsWith(':')) {
        // ":1.0" gives "1", the display without its screen, and so /tmp/.X11-unix/X1.
        const QByteArray number = x11.mid(1).split('.').constFirst();
        if (!number.isEmpty())
            sockets.append("/tmp/.X11-unix/X" + number);
    }
    return sockets;
}

} // namespace

// The announced sockets only widen the choice of names, for a compositor with a socket named
// otherwise. A connection is still required, so the environment alone makes no process a client.
std::optional<bool> DisplayClients::isDisplayClient(pid_t pid) const {
    const QList<QByteArray> announced = announcedDisplaySockets(pid);
    return anyOwnSocket(pid, [this, &announced](const Socket& own) {
        if (own.peer == 0)
            return false;
        const auto peer = m_sockets.constFind(own.peer);
        if (peer == m_sockets.cend())
            return false;
        // Announced paths carry no '@', so it comes off before the comparison;
        // isDisplaySocketName() takes both forms.
        const QByteArray path = peer->name.startsWith('@') ? peer->name.mid(1) : peer->name;
        return isDisplaySocketName(peer->name) || announced.contains(path);
    });
}

// Connections a server has accepted bear the listening socket's name too, so the name counts only
// together with the listening state.
std::optional<bool> DisplayClients::isDisplayServer(pid_t pid) const {
    return anyOwnSocket(pid,
                        [](const Socket& own) { return own.listening && isDisplaySocketName(own.name); });
}

} // namespace tovrin
