#include "platform/linux/LinuxDesktop.h"

#include "platform/linux/DesktopModule.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tovrin {

LinuxDesktop::LinuxDesktop(std::shared_ptr<DesktopModuleLoader> desktop, QObject* parent)
    : Desktop(parent), m_desktop(std::move(desktop)) {}

namespace {

// The desktop's opener, without pulling the GUI libraries into every tool that links the core.
bool openWithDesktop(const QString& target) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && QProcess::startDetached(opener, {target});
}

} // namespace

bool LinuxDesktop::openUrl(const QUrl& url) {
    return openWithDesktop(url.toString(QUrl::FullyEncoded));
}

bool LinuxDesktop::revealFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return false;
    QStringList uris;
    for (const auto& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    if (DesktopModule* module = m_desktop ? m_desktop->module() : nullptr; module && module->showItems(uris))
        return true;
    return openWithDesktop(QFileInfo(paths.first()).absolutePath());
}

void LinuxDesktop::activateApplication() {
    // Windows belong to the GUI, which raises them when asked.
    emit activationRequested();
}

} // namespace tovrin
