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

char TypeLetter(const std::string& choiceText);
void WriteGtm(std::ostream& out, const FPRecord& r, int width, int height, const WholePrint& wp);
std::string GtmFileName(const std::string& imageDir, const std::string& imageName, uint32_t userId);
// Writes a temporary file beside `path`, fsyncs and closes it, then renames it
// over `path`; on failure the old file is untouched and no temporary remains.
bool SaveFileReplacing(const std::string& path, const std::string& content, std::string* reason);
