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
    // The row that says which file it holds: "Uses Notes/todo.txt" for one on the volume at
    // `volumePath`; empty without a file or a volume.
    static QString fileText(const BlockingProcess& process, const QString& volumePath);
    // `isTerminating`: a quit started from this row is still running. `volumePath`: the volume it
    // holds, which its file is named from; without one the row names no file.
    static MenuEntry build(const BlockingProcess& process, bool isTerminating, Actions actions,
                           const QString& volumePath = {});

private:
    static MenuEntry rowFor(const BlockingProcess& process, bool isTerminating, Actions actions);
};

} // namespace tovrin
