// `tovrin-tray`: Tovrin in the tray, started by `tovrin` (or directly) with the tray's options.
#include "app/CommandLine.h"
#include "gui/app/TrayApplication.h"
#include "support/PathCodec.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    using tovrin::CommandLine;
    const CommandLine line = CommandLine::parse(tovrin::decodeArguments(argc, argv));
    if (line.action != CommandLine::Action::tray) {
        std::fputs("tovrin-tray: shows Tovrin in the tray and takes only --window or --force-onboarding; the "
                   "commands are tovrin's (tovrin --help)\n",
                   stderr);
        return 2;
    }
    return tovrin::runTrayApplication(argc, argv, line);
}
