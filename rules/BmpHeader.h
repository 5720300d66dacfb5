// The size of a Windows bitmap from its headers alone, for checking an
// annotation against its print without decoding (or loading a toolkit).
#pragma once

#include <string>
#include <string_view>

#include "GtmFile.h"

// How many bytes of the file BmpSize needs at most.
constexpr size_t kBmpHeaderBytes = 26;

// Reads the file header and the size in the info header that follows it (the
// old 12-byte core header or any of the later ones); a negative height is a
// top-down bitmap of that many rows. False with *reason for anything else.
bool BmpSize(std::string_view bytes, ImageSize* size, std::string* reason);
