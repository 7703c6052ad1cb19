/*
 * Speaks i3's IPC over a Unix socket: request opens a connection of its own, sends one framed
 * message and reads one framed JSON answer. Questions about a process fetch the whole layout tree,
 * from which collectViews picks its windows and questionsIn its dialogs. Commands then go through
 * run and address single containers by id. No tree is kept between calls, so each decision rests
 * on the layout as it was just fetched.
 */
#include "platform/linux/windows/SwayWindows.h"

#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovrin {

namespace {

constexpr char kMagic[] = "i3-ipc";
// Without the literal's terminating NUL, which is not part of the message.
constexpr qsizetype kMagicSize = 6;
constexpr quint32 kRunCommand = 0;
constexpr quint32 kGetTree = 4;
constexpr qsizetype kAnswerLimit = qsizetype{64} * 1024 * 1024;

// A stream socket may take only part of the bytes, so the loop goes on from what was sent.
// MSG_NOSIGNAL makes a peer that has gone an error here instead of a SIGPIPE, which would by
// default end the whole program.
bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool receiveAll(int fd, char* into, qsizetype size) {
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, into + got, size_t(size - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // closed, or the time limit passed
        got += n;
    }
    return true;
}

// sway floats by itself a window with a parent (or of a fixed size): a dialog. Before sway 1.8
// the tree does not say who floated it: a floating window then counts as floated by sway.
bool floatedByCompositor(const QJsonObject& node, const QString& type) {
    // Any other string, such as that of a window the user floated, does not count as floated by
    // the compositor.
    const QJsonValue floating = node.value(QLatin1String("floating"));
    if (floating.isString())
        return floating.toString() == QLatin1String("auto_on");
    return type == QLatin1String("floating_con");
}

void collectViews(const QJsonObject& node, pid_t pid, QList<SwayWindows::View>& into) {
    const QJsonArray tiled = node.value(QLatin1String("nodes")).toArray();
    const QJsonArray floating = node.value(QLatin1String("floating_nodes")).toArray();
    // Only a node without children can be a window; one with children is layout, and is searched
    // further down.
    if (tiled.isEmpty() && floating.isEmpty()) {
        const QString type = node.value(QLatin1String("type")).toString();
        // The shell test leaves out XWayland's windows. A node without a pid reads as -1, which
        // never matches, since nativeWindowsIn passes on positive pids only.
        if ((type == QLatin1String("con") || type == QLatin1String("floating_con")) &&
            node.value(QLatin1String("pid")).toInteger(-1) == pid &&
            node.value(QLatin1String("shell")).toString() == QLatin1String("xdg_shell"))
            into.append({node.value(QLatin1String("id")).toInteger(), floatedByCompositor(node, type)});
        return;
    }
    for (const auto& child : tiled)
        collectViews(child.toObject(), pid, into);
    for (const auto& child : floating)
        collectViews(child.toObject(), pid, into);
}

} // namespace

std::unique_ptr<SwayWindows> SwayWindows::connect(const QString& socketPath) {
    QString path = socketPath;
    if (path.isEmpty())
        path = qEnvironmentVariable("SWAYSOCK", qEnvironmentVariable("I3SOCK"));
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<SwayWindows> windows(new SwayWindows(encodePath(path)));
    if (!windows->isUsable())
        return nullptr;
    return windows;
}

bool SwayWindows::isUsable() const {
    // A full round trip, so a socket file left behind by a compositor that has gone does not count
    // as usable.
    return request(kGetTree, {}).has_value();
}

std::optional<QJsonDocument> SwayWindows::request(quint32 type, const QByteArray& payload) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too: the zeroed address then always keeps a
    // NUL after the copied bytes.
    if (m_socketPath.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, m_socketPath.constData(), size_t(m_socketPath.size()));
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return std::nullopt;
    // A compositor that hangs must not hang the caller.
    timeval limit{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::optional<QJsonDocument> answer;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        QByteArray message(kMagic, kMagicSize);
        // Payload size first, then type, four bytes each. A GET_TREE request has no payload, so it
        // is the magic, 0 and 4: 6 + 4 + 4 = 14 bytes.
        const quint32 header[2] = {quint32(payload.size()), type}; // little-endian, as the machine
        message.append(reinterpret_cast<const char*>(header), sizeof header);
        message.append(payload);
        char reply[kMagicSize + 8];
        if (sendAll(fd.get(), message) && receiveAll(fd.get(), reply, sizeof reply) &&
            QByteArray(reply, kMagicSize) == QByteArray(kMagic, kMagicSize)) {
            quint32 length = 0;
            std::memcpy(&length, reply + kMagicSize, sizeof length);
            QByteArray body(qsizetype(length), Qt::Uninitialized);
            if (qsizetype(length) <= kAnswerLimit && receiveAll(fd.get(), body.data(), body.size())) {
                QJsonParseError error{};
                QJsonDocument document = QJsonDocument::fromJson(body, &error);
                // A body that does not parse leaves the answer absent, just as a timeout or a
                // refused connection does.
                if (error.error == QJsonParseError::NoError)
                    answer = std::move(document);
            }
        }
    }
    return answer;
}

QList<SwayWindows::View> SwayWindows::nativeWindowsIn(const QJsonDocument& tree, pid_t pid) {
    QList<View> views;
    if (pid > 0)
        collectViews(tree.object(), pid, views);
    return views;
}

QList<qint64> SwayWindows::questionsIn(const QList<View>& views) {
    QList<qint64> questions;
    // With a tiled main window and one floated dialog, 1 < 2 and the dialog is returned. With a
    // single floated window, 1 < 1 fails and the list is empty; so it is when all of several
    // windows are floated.
    for (const View& view : views) {
        if (view.floatedByCompositor)
            questions.append(view.id);
    }
    // A program's only window is its main one, whatever its size.
    return questions.size() < views.size() ? questions : QList<qint64>();
}

std::optional<bool> SwayWindows::hasWindows(pid_t pid) {
    const auto tree = request(kGetTree, {});
    if (!tree)
        return std::nullopt;
    return !nativeWindowsIn(*tree, pid).isEmpty();
}

std::optional<bool> SwayWindows::showsQuestion(pid_t pid) {
    const auto tree = request(kGetTree, {});
    if (!tree)
        return std::nullopt;
    return !questionsIn(nativeWindowsIn(*tree, pid)).isEmpty();
}

bool SwayWindows::run(const QByteArray& command) const {
    const auto answer = request(kRunCommand, command);
    // The answer to a command is an array with a result for each command sent. Only one is sent at
    // a time, so the first result decides; no answer gives an empty array and counts as failure.
    const QJsonArray results = answer ? answer->array() : QJsonArray();
    return !results.isEmpty() && results.first().toObject().value(QLatin1String("success")).toBool();
}

bool SwayWindows::bringForward(pid_t pid) {
    const auto tree = request(kGetTree, {});
    if (!tree)
        return false;
    const QList<View> views = nativeWindowsIn(*tree, pid);
    const QList<qint64> questions = questionsIn(views);
    // A question goes before the first ordinary window, since it is what the program waits on. 0
    // stands for no window at all, and then no command is sent.
    const qint64 shown = !questions.isEmpty() ? questions.first() : views.isEmpty() ? 0 : views.first().id;
    return shown != 0 && run(QByteArrayLiteral("[con_id=") + QByteArray::number(shown) + "] focus");
}

bool SwayWindows::requestClose(pid_t pid) {
    const auto tree = request(kGetTree, {});
    if (!tree)
        return false;
    // Below, run stands before "|| asked": the other way round, the first success would
    // short-circuit and leave the remaining windows unasked.
    bool asked = false;
    for (const View& view : nativeWindowsIn(*tree, pid)) {
        // By container: "[pid=N]" would also close a save dialog the program has open, which
        // answers it with Cancel.
        asked = run(QByteArrayLiteral("[con_id=") + QByteArray::number(view.id) + "] kill") || asked;
    }
    return asked;
}

} // namespace tovrin
