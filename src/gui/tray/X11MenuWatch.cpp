/*
 * Keeps a set of the menu windows shown on the X display and emits menusClosed() when the last of
 * them goes. A window that is mapped is first asked for its type, and the request waits in m_asked
 * until the answer arrives. read() runs when the socket has data: it handles the queued events,
 * then polls for the answers and moves matching windows to m_menus. Both steps poll, so a slow
 * server does not hold up the event loop.
 */
#include "gui/tray/X11MenuWatch.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

namespace tovrin {

namespace {

// Waits for the server's answer. The 0 makes the server create an unknown atom; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t found = XCB_ATOM_NONE;
    if (reply)
        found = reply->atom;
    std::free(reply);
    return found;
}

} // namespace

X11MenuWatch::X11MenuWatch(QObject* parent) : QObject(parent) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() gives an object even when it fails, and that too must be freed by
    // xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    // Set up once, at the start: a few answers from a server that is there.
    m_windowType = atom(connection, "_NET_WM_WINDOW_TYPE");
    for (const char* type : {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"})
        m_menuTypes.insert(atom(connection, type));
    // On a root window this mask reports its direct children being mapped, unmapped and destroyed.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen))
        xcb_change_window_attributes(connection, screen.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11MenuWatch::read);
}

X11MenuWatch::~X11MenuWatch() {
    // The notifier goes first, since disconnecting closes the descriptor it watches.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11MenuWatch::read() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events another client sent; without the mask those would match no
        // case.
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Menus are drawn in windows the window manager does not frame.
            if (map->override_redirect)
                mapped(map->window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            unmapped(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            unmapped(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        }
        std::free(event);
    }
    for (auto asked = m_asked.begin(); asked != m_asked.end();) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Zero means the answer is still on its way. An error, as for a window already destroyed,
        // counts as answered and drops the entry.
        if (!xcb_poll_for_reply(m_connection, asked.value(), &answer, &error)) {
            ++asked;
            continue;
        }
        auto* reply = static_cast<xcb_get_property_reply_t*>(answer);
        if (reply && reply->format == 32) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: 8 bytes are two atoms.
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i)
                if (m_menuTypes.contains(types[i]))
                    m_menus.insert(asked.key());
        }
        std::free(reply);
        std::free(error);
        asked = m_asked.erase(asked);
    }
    // A broken connection can leave its descriptor readable, which would call read() over and
    // over.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
}

void X11MenuWatch::mapped(quint32 window) {
    m_asked.insert(window,
                   xcb_get_property(m_connection, 0, window, m_windowType, XCB_ATOM_ATOM, 0, 8).sequence);
    xcb_flush(m_connection);
}

void X11MenuWatch::unmapped(quint32 window) {
    if (const auto asked = m_asked.constFind(window); asked != m_asked.cend()) {
        // Nobody will collect this answer any more, so xcb is told to drop it.
        xcb_discard_reply(m_connection, asked.value());
        m_asked.erase(asked);
    }
    // An unmap is often followed by a destroy; the second finds nothing to remove, so the signal
    // is sent once.
    if (m_menus.remove(window) && m_menus.isEmpty())
        emit menusClosed();
}

} // namespace tovrin
