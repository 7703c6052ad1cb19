#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// Whether a process is a client of a display server (a Wayland compositor or an X server): it
// has a connection to the display's socket, and so may show windows, whatever its environment
// says. Read from the kernel's table of local sockets (sock_diag) and the process's descriptors.
class DisplayClients {
public:
    // One look at the machine's local sockets; empty when the table cannot be read.
    static DisplayClients read();

    // True or false when known; absent when the process's descriptors or the socket table could
    // not be read (another user's process, without the rights to look).
    std::optional<bool> isDisplayClient(pid_t pid) const;

    // Whether the process listens where display clients connect: an X server or a compositor.
    // Absent when its descriptors or the socket table could not be read.
    std::optional<bool> isDisplayServer(pid_t pid) const;

    // The socket names of display servers: "/tmp/.X11-unix/X0" (also abstract, written "@…") and
    // Wayland's "<runtime dir>/wayland-N".
    static bool isDisplaySocketName(const QByteArray& name);

private:
    struct Socket {
        quint32 peer = 0;
        QByteArray name;
        bool listening = false;
    };
    // Whether any socket the process holds passes `test`; absent when its descriptors are hidden.
    template <typename Test> std::optional<bool> anyOwnSocket(pid_t pid, Test test) const;
    QHash<quint32, Socket> m_sockets; // by inode
    bool m_read = false;
};

} // namespace tovrin
