// The application's command line, read before the toolkit starts, so that
// --help, --version and mistakes are answered without a display.
#pragma once

#include <string>
#include <vector>

struct StartArgs {
    enum Action { Run, Help, Version, Usage } action = Run;
    std::string file;   // Run: the print to open after the ID prompt ("" for none)
    std::string error;  // Usage: what was wrong
};

// `args` without the program's name.
StartArgs ParseStartArgs(const std::vector<std::string>& args);

extern const char* const kVelquistUsage;
extern const char* const kVelquistHelp;
