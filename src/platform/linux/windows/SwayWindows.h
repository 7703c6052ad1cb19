#pragma once

#include "platform/linux/windows/DisplayWindows.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tovrin {

// The windows of a sway session (or another compositor that speaks i3's IPC), through its IPC
// socket: native Wayland windows are found by pid in the layout tree and closed by "kill", which
// sends them the compositor's close request (XWayland's go through the X display instead).
class SwayWindows : public DisplayWindows {
public:
    // Absent without a socket ($SWAYSOCK, else $I3SOCK) that answers.
    static std::unique_ptr<SwayWindows> connect(const QString& socketPath = QString());

    bool isUsable() const override;
    std::optional<bool> hasWindows(pid_t pid) override;
    bool requestClose(pid_t pid) override;
    std::optional<bool> showsQuestion(pid_t pid) override;
    bool bringForward(pid_t pid) override;

    struct View {
        qint64 id = 0;                    // the container
        bool floatedByCompositor = false; // sway floated it for having a parent (or a fixed size)
    };
    // The native windows of `pid` in a GET_TREE answer.
    static QList<View> nativeWindowsIn(const QJsonDocument& tree, pid_t pid);
    // Those of a program's windows that are its dialogs: the ones sway floated by itself beside a
    // main window (an xdg toplevel's parent is not in the tree).
    static QList<qint64> questionsIn(const QList<View>& views);

private:
    explicit SwayWindows(QByteArray socketPath) : m_socketPath(std::move(socketPath)) {}
    // One request and its answer; absent when the compositor did not answer in time.
    std::optional<QJsonDocument> request(quint32 type, const QByteArray& payload) const;
    // A command; whether sway says it succeeded.
    bool run(const QByteArray& command) const;

    QByteArray m_socketPath;
};

} // namespace tovrin
