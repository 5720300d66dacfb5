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

// Whether the toolkit's bitmap reader may be given these bytes: it trusts the
// headers' sizes, counts and offsets and the RLE opcodes, and writes where they
// point, so everything it trusts is checked here first.  Accepts the kinds it
// reads (1, 4, 8, 16, 24 and 32 bits; uncompressed, RLE8, RLE4, bit fields;
// core, info, v2 to v5 headers; bottom-up or top-down) when the file holds
// all their pixels; false with *reason for anything else.
bool BmpReadable(std::string_view bytes, std::string* reason);
