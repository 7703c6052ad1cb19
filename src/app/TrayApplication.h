#pragma once

namespace tovrin {

// Runs Tovrin in the system tray until the user quits it. One instance per desktop session: a
// second start leaves the running one alone and returns at once.
int runTrayApplication(int& argc, char** argv, bool forceOnboarding);

} // namespace tovrin
