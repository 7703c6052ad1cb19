#pragma once

#include "platform/linux/DisplayWindows.h"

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

    // The container ids of the native windows of `pid` in a GET_TREE answer.
    static QList<qint64> nativeWindowsIn(const QJsonDocument& tree, pid_t pid);

private:
    explicit SwayWindows(QByteArray socketPath) : m_socketPath(std::move(socketPath)) {}
    // One request and its answer; absent when the compositor did not answer in time.
    std::optional<QJsonDocument> request(quint32 type, const QByteArray& payload) const;

    QByteArray m_socketPath;
};

} // namespace tovrin
