#pragma once

namespace tovrin {

struct CommandLine;

// Runs Tovrin in the system tray until the user quits it. One instance per desktop session: a
// second start hands its request to the running one and returns.
int runTrayApplication(int& argc, char** argv, const CommandLine& line);

} // namespace tovrin
