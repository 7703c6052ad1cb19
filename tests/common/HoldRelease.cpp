// Releases a kernel hold on a volume the way the tray's command does, as whoever runs it:
// `hold_release VOLUME loop|swap` prints the outcome's kind and message, on one line.
#include "desktop/DesktopLinks.h"
#include "platform/linux/DesktopModule.h"
#include "platform/linux/LinuxKernelHoldRelease.h"
#include "platform/linux/LinuxPlatform.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

using namespace tovrin;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: hold_release VOLUME loop|swap\n");
        return 2;
    }
    auto desktop = std::make_shared<DesktopModuleLoader>(makeDesktopLinks);
    LinuxPlatform::Options options;
    options.watchMounts = false;
    options.desktop = desktop;
    LinuxPlatform platform(options);
    const std::optional<KernelHold::Kind> kind = KernelHold::kindNamed(arguments[2]);
    for (const KernelHold& hold : platform.kernelHolds(arguments[1])) {
        if (hold.kind != kind)
            continue;
        LinuxKernelHoldRelease release(desktop);
        const KernelHoldRelease::Outcome outcome = QCoro::waitFor(release.release(arguments[1], hold));
        static const char* const names[] = {"released", "changed", "not-permitted", "failed", "unknown"};
        std::printf("%s %s\n", names[int(outcome.kind)], qPrintable(outcome.message));
        return 0;
    }
    std::fprintf(stderr, "no such hold\n");
    return 3;
}
