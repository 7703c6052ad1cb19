/*
 * Works on a process's X windows over an xcb connection of its own. WindowsOf goes through the
 * top-level windows and keeps those whose pid and machine properties match; closing, raising,
 * measuring and the dialog test all start from its result. Underneath, atom, cardinals and text
 * each wait for the server's reply and turn a failure into XCB_ATOM_NONE or an empty value, which
 * callers treat as the property not being there. Events and restacking are only queued by xcb, so
 * the methods that send them must end with a flush.
 */
#include "platform/linux/windows/X11Windows.h"

#include <QSysInfo>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tovrin {

namespace {

// Owns one xcb reply, which the library allocates with malloc and leaves to the caller to free. It
// cannot be copied, as two owners would free the same reply twice. A null reply means the request
// failed, so test it before using the arrow.
template <typename T> struct Reply {
    explicit Reply(T* reply) : value(reply) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    T* value;
};

} // namespace

std::unique_ptr<X11Windows> X11Windows::connect(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screen);
    // xcb_connect reports failure through a connection in an error state, which still has to be
    // disconnected to release it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    // The display name may choose a screen: ":0.1" gives screen 1, so the iterator steps once.
    // When it runs out first, the display has no such screen.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Windows>(new X11Windows(connection, it.data->root));
}

X11Windows::X11Windows(xcb_connection_t* connection, Window root)
    : m_connection(connection), m_root(root), m_host(QSysInfo::machineHostName()) {}

X11Windows::~X11Windows() {
    xcb_disconnect(m_connection);
}

bool X11Windows::isUsable() const {
    return xcb_connection_has_error(m_connection) == 0;
}

std::uint32_t X11Windows::atom(const char* name) {
    // The 0 asks the server to create the name if it is new, so XCB_ATOM_NONE means a failed
    // request, not an unknown name.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

QList<std::uint32_t> X11Windows::cardinals(Window window, std::uint32_t property, std::uint32_t type) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 16384), nullptr));
    QList<std::uint32_t> values;
    // When the property has another type, the server sends its actual type and no data, so both
    // type and format are checked before the bytes are read as 32-bit values.
    if (!reply || reply->format != 32 || reply->type != type)
        return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.value));
    // The length is in bytes: 12 bytes are 3 values.
    const int count = xcb_get_property_value_length(reply.value) / 4;
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

QByteArray X11Windows::text(Window window, std::uint32_t property) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.value)),
                     xcb_get_property_value_length(reply.value));
    // Such a property may or may not end in a NUL, and may hold several strings; only the first is
    // kept.
    const auto end = value.indexOf('\0');
    return end < 0 ? value : value.left(end);
}

QList<X11Windows::Window> X11Windows::topLevelWindows() {
    // The window manager's list of the windows it manages; with none, the root's mapped children.
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        QList<std::uint32_t> managed = cardinals(m_root, clientList, XCB_ATOM_WINDOW);
        if (!managed.isEmpty())
            return managed;
    }
    QList<Window> windows;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.value);
    const int count = xcb_query_tree_children_length(tree.value);
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        // Override-redirect windows, such as menus and tooltips, bypass the window manager and are
        // not a program's main windows.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            windows.append(children[i]);
    }
    return windows;
}

QList<X11Windows::Window> X11Windows::windowsOf(pid_t pid) {
    QList<Window> owned;
    if (pid <= 0 || !isUsable())
        return owned;
    const xcb_atom_t wmPid = atom("_NET_WM_PID");
    if (wmPid == XCB_ATOM_NONE)
        return owned;
    for (const Window window : topLevelWindows()) {
        const QList<std::uint32_t> value = cardinals(window, wmPid, XCB_ATOM_CARDINAL);
        // A window that does not state its pid gives an empty list here and so belongs to no
        // process.
        if (value.size() != 1 || pid_t(value.first()) != pid)
            continue;
        // A pid is only meaningful on the machine that set it.
        const QByteArray machine = text(window, XCB_ATOM_WM_CLIENT_MACHINE);
        // A window that names no machine is taken as local.
        if (!machine.isEmpty() && QString::fromLocal8Bit(machine) != m_host)
            continue;
        owned.append(window);
    }
    return owned;
}

bool X11Windows::windowManagerCloses() {
    const xcb_atom_t closeWindow = atom("_NET_CLOSE_WINDOW");
    // The window manager lists what it supports on the root window. That the atom exists proves
    // nothing, as asking for it creates it.
    return closeWindow != XCB_ATOM_NONE &&
           cardinals(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(closeWindow);
}

bool X11Windows::requestClose(pid_t pid) {
    bool asked = false;
    for (const Window window : windowsOf(pid))
        asked = requestCloseWindow(window) || asked;
    return asked;
}

bool X11Windows::isQuestion(Window window) {
    // A transient window names the window it belongs to. Without the property the value falls back
    // to 0, and the type and state below decide.
    if (cardinals(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).value(0, 0) != 0)
        return true;
    const xcb_atom_t dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t modal = atom("_NET_WM_STATE_MODAL");
    return (dialog != XCB_ATOM_NONE &&
            cardinals(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM).contains(dialog)) ||
           (modal != XCB_ATOM_NONE &&
            cardinals(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM).contains(modal));
}

std::optional<bool> X11Windows::showsQuestion(pid_t pid) {
    if (!isUsable())
        return std::nullopt;
    const QList<Window> windows = windowsOf(pid);
    // No windows at all gives false; absent is kept for a lost connection.
    return std::any_of(windows.cbegin(), windows.cend(),
                       [this](Window window) { return isQuestion(window); });
}

bool X11Windows::bringForward(pid_t pid) {
    QList<Window> windows = windowsOf(pid);
    if (windows.isEmpty())
        return false;
    // The question last, so that it ends on top.
    std::stable_partition(windows.begin(), windows.end(),
                          [this](Window window) { return !isQuestion(window); });
    for (const Window window : std::as_const(windows))
        activate(window);
    // True means the requests were written to the server, not that the window manager followed
    // them.
    return xcb_flush(m_connection) > 0;
}

QList<WindowFrame> X11Windows::windowFrames(pid_t pid) {
    QList<WindowFrame> frames;
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    for (const Window window : windowsOf(pid)) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // An unmapped window, as a minimized one usually is, has no place on the screen to report.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        // The geometry's own position is relative to the parent, which is often a frame added by
        // the window manager. Translating the window's corner 0, 0 gives its place on the root
        // instead.
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (!geometry || !origin)
            continue;
        QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // Left, right, top, bottom: the window manager's frame round the window.
        const QList<std::uint32_t> frame =
            extents == XCB_ATOM_NONE ? QList<std::uint32_t>{} : cardinals(window, extents, XCB_ATOM_CARDINAL);
        // A window at 100, 130 of 800 x 600 with extents 4, 4, 30, 4 becomes 96, 100 of 808 x 634.
        // Without the four values the bare window is reported.
        if (frame.size() == 4)
            rect.adjust(-int(frame[0]), -int(frame[2]), int(frame[1]), int(frame[3]));
        frames.append({rect, isQuestion(window)});
    }
    return frames;
}

void X11Windows::activate(Window window) {
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE &&
        cardinals(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(active)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = active;
        event.data.data32[0] = 2; // from a pager or taskbar: the user's own request
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, because that is where the window manager
        // listens; the window itself is named inside the event.
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        return;
    }
    // With no such support the window is only restacked above its siblings; it is not given the
    // focus.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

bool X11Windows::requestCloseWindow(Window window) {
    if (!isUsable())
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    if (windowManagerCloses()) {
        event.type = atom("_NET_CLOSE_WINDOW");
        // Time first and source second, the reverse of the order in _NET_ACTIVE_WINDOW's message.
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // from a pager or taskbar: the user's own request
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        // Without the window manager's help the program is asked directly, but only if it lists
        // WM_DELETE_WINDOW among its protocols. One that does not has no way to be asked, and the
        // window counts as not asked.
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE ||
            !cardinals(window, protocols, XCB_ATOM_ATOM).contains(deleteWindow))
            return false;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
    return xcb_flush(m_connection) > 0;
}

} // namespace tovrin
