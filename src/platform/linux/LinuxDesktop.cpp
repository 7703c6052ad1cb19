#include "platform/linux/LinuxDesktop.h"

#include "platform/linux/DesktopModule.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tovrin {

LinuxDesktop::LinuxDesktop(std::shared_ptr<DesktopModuleLoader> desktop, QObject* parent)
    : Desktop(parent), m_desktop(std::move(desktop)) {}

namespace {

// The desktop's opener, without pulling the GUI libraries into every tool that links the core;
// empty where none is installed.
QString desktopOpener() {
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

bool openWithDesktop(const QString& target) {
    const QString opener = desktopOpener();
    return !opener.isEmpty() && QProcess::startDetached(opener, {target});
}

} // namespace

bool LinuxDesktop::openUrl(const QUrl& url) {
    const QString opener = desktopOpener();
    if (opener.isEmpty())
        return false;
    // Watched to its end: it fails when the desktop has no program for the address. Where it runs
    // the program in its place (a browser), that program outlives this one.
    auto* run = new QProcess(this);
    run->setProgram(opener);
    run->setArguments({url.toString(QUrl::FullyEncoded)});
    run->setStandardOutputFile(QProcess::nullDevice());
    connect(run, &QProcess::finished, this, [this, run, url](int code, QProcess::ExitStatus status) {
        run->deleteLater();
        emit openerEnded(url, status == QProcess::NormalExit && code == 0);
    });
    connect(run, &QProcess::errorOccurred, this, [this, run, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        run->deleteLater();
        emit openerEnded(url, false);
    });
    run->start();
    return true;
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
