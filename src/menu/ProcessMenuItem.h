#pragma once

#include "menu/MenuEntry.h"
#include "processes/BlockingProcess.h"

namespace tovrin {

// One holder of a blocked volume: a submenu to quit it or force it to quit. System services are
// marked and cannot be quit from here.
class ProcessMenuItem {
public:
    struct Actions {
        std::function<void()> quit;
        std::function<void()> forceQuit;
        std::function<void()> show; // brings its windows forward, its question first
    };

    static QString title(const BlockingProcess& process);
    // `isTerminating`: a quit started from this row is still running.
    static MenuEntry build(const BlockingProcess& process, bool isTerminating, Actions actions);

private:
    static MenuEntry rowFor(const BlockingProcess& process, bool isTerminating, Actions actions);
};

} // namespace tovrin
