#include <cstdio>
#include <string>
#include <vector>

#include "LoadWSQ.h"
#include "MyApp.h"
#include "NativeFile.h"
#include "StartArgs.h"

#ifndef VELQUIST_VERSION
#define VELQUIST_VERSION "unknown"
#endif

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they work without a display.
    const StartArgs start = ParseStartArgs(ProgramArguments(argc, argv));
    switch (start.action) {
        case StartArgs::Help:
            std::fputs(kVelquistUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kVelquistHelp, stdout);
            return 0;
        case StartArgs::Version:
            std::printf("velquist %s\n", VELQUIST_VERSION);
            return 0;
        case StartArgs::Usage:
            std::fprintf(stderr, "velquist: %s\n%s", start.error.c_str(), kVelquistUsage);
            return 2;
        case StartArgs::Run: break;
    }
    MyApp::startFile = PathFromNative(start.file);
    // The toolkit gets the program's name only: the file is ours, and GTK
    // would take some names for options of its own.
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}
