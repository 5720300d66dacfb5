#include "StartArgs.h"

const char* const kVelquistUsage =
    "usage: velquist [FILE]\n"
    "       velquist --help | --version\n";

const char* const kVelquistHelp =
    "Velquist records the ground truth of a fingerprint image: minutiae, cores,\n"
    "deltas and three attributes of the whole print, saved as NAME-ID.gtm beside\n"
    "the image.\n"
    "\n"
    "  velquist            asks for the examiner ID, then waits for \"File\" > \"Open image file...\"\n"
    "  velquist FILE       asks for the examiner ID, then opens FILE (.wsq or .bmp)\n"
    "  velquist --help     this text\n"
    "  velquist --version  the version\n"
    "\n"
    "A FILE whose name begins with '-' follows \"--\". Exit status: 0, or 2 for\n"
    "wrong arguments.\n";

StartArgs ParseStartArgs(const std::vector<std::string>& args) {
    StartArgs s;
    const auto usage = [&s](const std::string& why) {
        s.action = StartArgs::Usage;
        s.error = why;
        return s;
    };
    size_t i = 0;
    if (args.size() == 1 && args[0] == "--help") {
        s.action = StartArgs::Help;
        return s;
    }
    if (args.size() == 1 && args[0] == "--version") {
        s.action = StartArgs::Version;
        return s;
    }
    if (!args.empty() && args[0] == "--") i = 1;
    else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') return usage("unknown option '" + args[0] + "'");
    if (args.size() - i > 1) return usage("one file at a time");
    if (args.size() - i == 1) {
        if (args[i].empty()) return usage("an empty file name");
        s.file = args[i];
    }
    return s;
}
