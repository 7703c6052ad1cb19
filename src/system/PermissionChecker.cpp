/*
 * Runs a caller-supplied probe on a worker thread and keeps its latest answer for callers to read.
 * The first check starts in the constructor and later ones on request, each followed by a signal.
 * Opening the help address is followed, after a short delay, by showing the program in the file
 * manager.
 */
#include "system/PermissionChecker.h"

#include "platform/Desktop.h"
#include "processes/ToolPaths.h"
#include "support/Sleep.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace tovrin {

PermissionChecker::PermissionChecker(Desktop& desktop, std::function<bool()> probe, QUrl settingsAddress,
                                     QString applicationPath, QObject* parent)
    : QObject(parent), m_desktop(desktop), m_probe(std::move(probe)),
      m_settingsAddress(std::move(settingsAddress)), m_applicationPath(std::move(applicationPath)) {
    checkAccess();
}

QCoro::Task<> PermissionChecker::checkAccess() {
    QPointer<PermissionChecker> self(this);
    // The worker gets a copy, so m_probe stays usable for the next check.
    auto probe = m_probe;
    const bool granted = co_await runOnOwnThread(std::move(probe));
    if (!self)
        co_return;
    m_canSeeHolders = granted;
    emit canSeeHoldersChanged(granted);
}

PermissionChecker::~PermissionChecker() {
    m_lifetime.cancel();
}

void PermissionChecker::openHelpPage() {
    m_desktop.openUrlOrTell(m_settingsAddress, this, [this] { emit helpPageNotOpened(m_settingsAddress); });
    revealLater();
}

QCoro::Task<> PermissionChecker::revealLater() {
    QPointer<PermissionChecker> self(this);
    const bool waited = co_await sleepFor(revealDelay, m_lifetime);
    // The QPointer is cleared only in ~QObject and still points here while the destructor body
    // cancels the delay, so the result of the wait is tested too.
    if (waited && self)
        showProgramInFileManager();
}

void PermissionChecker::showProgramInFileManager() {
    m_desktop.revealFiles({m_applicationPath});
}

QUrl PermissionChecker::helpPage() {
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return QUrl::fromLocalFile(
        QDir(appDir).absoluteFilePath(QStringLiteral("../share/tovrin/help/index.html")));
}

} // namespace tovrin
