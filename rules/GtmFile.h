// The annotation file: its name, its exact content and its safe replacement.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "FPRecord.h"

struct WholePrint {
    char typeLetter;
    int quality;
    int completeness;
};

// First character, upper-cased; '\0' for an empty text (then nothing is written).
char TypeLetter(const std::string& choiceText);
void WriteGtm(std::ostream& out, const FPRecord& r, int width, int height, const WholePrint& wp);
// The ID as exactly two digits: 0 gives "-00", 7 "-07", 20 "-20".
std::string GtmFileName(const std::string& imageDir, const std::string& imageName, uint32_t userId);
// Writes a temporary file beside `path`, fsyncs and closes it, then renames it
// over `path`, so a failure never leaves a half-written annotation; on failure
// the old file is untouched, no temporary remains and *reason says why. An
// existing file that is not writable is refused, as opening it would be. The
// new file keeps the old one's permissions (or gets 0666 less the umask).
bool SaveFileReplacing(const std::string& path, const std::string& content, std::string* reason);
