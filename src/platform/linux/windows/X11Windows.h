#pragma once

#include "platform/linux/windows/DisplayWindows.h"

#include <QList>
#include <QString>

#include <cstdint>

#include <memory>

struct xcb_connection_t;

namespace tovrin {

// The windows of the X display (X11 or XWayland), as the window manager lists them.
class X11Windows : public DisplayWindows {
public:
    using Window = std::uint32_t;
    // Absent without a display to connect to.
    static std::unique_ptr<X11Windows> connect(const QString& display = QString());
    ~X11Windows() override;
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool isUsable() const override;
    std::optional<bool> hasWindows(pid_t pid) override { return !windowsOf(pid).isEmpty(); }
    bool requestClose(pid_t pid) override;
    // A transient window (WM_TRANSIENT_FOR), a dialog (_NET_WM_WINDOW_TYPE_DIALOG) or a modal one
    // (_NET_WM_STATE_MODAL).
    std::optional<bool> showsQuestion(pid_t pid) override;
    bool bringForward(pid_t pid) override;
    // The viewable ones, with the frames the window manager put round them (_NET_FRAME_EXTENTS).
    QList<WindowFrame> windowFrames(pid_t pid) override;

    // By _NET_WM_PID.
    QList<Window> windowsOf(pid_t pid);
    // _NET_CLOSE_WINDOW is offered.
    bool windowManagerCloses();
    // Through the window manager (_NET_CLOSE_WINDOW) when it offers that, else the window's own
    // WM_DELETE_WINDOW protocol.
    bool requestCloseWindow(Window window);

private:
    X11Windows(xcb_connection_t* connection, Window root);
    std::uint32_t atom(const char* name);
    QList<std::uint32_t> cardinals(Window window, std::uint32_t property, std::uint32_t type);
    QByteArray text(Window window, std::uint32_t property);
    QList<Window> topLevelWindows();
    bool isQuestion(Window window);
    void activate(Window window);

    xcb_connection_t* m_connection;
    Window m_root;
    QString m_host;
};

} // namespace tovrin
