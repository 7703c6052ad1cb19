#pragma once

#include "platform/Desktop.h"

#include <memory>

namespace tovrin {

class DesktopModuleLoader;

// The desktop through xdg-open and, where the desktop module is there, the file manager's bus.
class LinuxDesktop : public Desktop {
    Q_OBJECT
public:
    explicit LinuxDesktop(std::shared_ptr<DesktopModuleLoader> desktop, QObject* parent = nullptr);

    bool openUrl(const QUrl& url) override;
    bool revealFiles(const QStringList& paths) override;
    void activateApplication() override;

private:
    std::shared_ptr<DesktopModuleLoader> m_desktop;
};

} // namespace tovrin
