#include "BmpHeader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "nist.h"

namespace {

uint32_t Little(std::string_view b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

}  // namespace

bool BmpSize(std::string_view b, ImageSize* size, std::string* reason) {
    constexpr size_t kInfoAt = 14;  // after the 14-byte file header
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') {
        *reason = "not a Windows bitmap (no BM signature)";
        return false;
    }
    if (b.size() < kInfoAt + 4) {
        *reason = "the bitmap's header is cut short";
        return false;
    }
    const uint32_t infoSize = Little(b, kInfoAt, 4);
    long long width = 0, height = 0;
    if (infoSize == 12) {
        if (b.size() < kInfoAt + 8) {
            *reason = "the bitmap's header is cut short";
            return false;
        }
        width = Little(b, kInfoAt + 4, 2);
        height = Little(b, kInfoAt + 6, 2);
    } else if (infoSize >= 16) {
        if (b.size() < kInfoAt + 12) {
            *reason = "the bitmap's header is cut short";
            return false;
        }
        width = static_cast<int32_t>(Little(b, kInfoAt + 4, 4));
        height = static_cast<int32_t>(Little(b, kInfoAt + 8, 4));
        if (height < 0) height = -height;  // top-down rows
    } else {
        *reason = "the bitmap's info header has an unknown size (" + std::to_string(infoSize) + " bytes)";
        return false;
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
        *reason = "the bitmap's size " + std::to_string(width) + " x " + std::to_string(height) + " is not an image's";
        return false;
    }
    size->width = static_cast<int>(width);
    size->height = static_cast<int>(height);
    return true;
}

namespace {

bool Refuse(std::string* reason, std::string why) {
    *reason = std::move(why);
    return false;
}

// The reader's own test for a palette colour: it looks an index up in the
// palette it read without comparing with its length.
bool Listed(unsigned index, unsigned colours) { return index < colours; }

const char kRleCut[] = "the bitmap's RLE data ends without its end-of-bitmap mark";

// Walks an RLE8 or RLE4 stream from `at` as the reader does, row by row (the
// first row in the file is the bottom one), and refuses any run, literal run
// or delta that would take it past the row or the image, any colour not in
// the palette, and a stream that stops before its end-of-bitmap mark.  The
// reader moves to the next row by itself when a row is full, and then
// ignores an end-of-line mark that follows.
bool CheckRle(std::string_view b, size_t at, long long width, long long height, int bpp, unsigned colours,
              std::string* reason) {
    size_t p = at;
    auto next = [&](unsigned* v) {
        if (p >= b.size()) return false;
        *v = static_cast<unsigned char>(b[p++]);
        return true;
    };
    const std::string badColour = "the bitmap's RLE data uses a colour its palette does not have";
    bool ended = false;
    for (long long row = 0; row < height && !ended; ++row) {
        long long column = 0;
        while (column < width) {
            unsigned first = 0, second = 0;
            if (!next(&first) || !next(&second)) return Refuse(reason, kRleCut);
            if (first != 0) {  // a run of one colour (RLE4: two alternating)
                if (column + first > width)
                    return Refuse(reason, "an RLE run passes the end of row " + std::to_string(row));
                const bool ok = bpp == 8 ? Listed(second, colours)
                                         : Listed(second >> 4, colours) && (first == 1 || Listed(second & 15, colours));
                if (!ok) return Refuse(reason, badColour);
                column += first;
            } else if (second == 0) {  // end of line
                if (column != 0) column = width;
            } else if (second == 1) {  // end of bitmap
                ended = true;
                break;
            } else if (second == 2) {  // delta: right and up
                unsigned dx = 0, dy = 0;
                if (!next(&dx) || !next(&dy)) return Refuse(reason, kRleCut);
                if (column + dx > width || row + dy >= height)
                    return Refuse(reason, "an RLE delta moves past the row or the image");
                column += dx;
                row += dy;
            } else {  // literal pixels, padded to an even number of bytes
                const unsigned count = second;
                if (column + count > width)
                    return Refuse(reason, "literal RLE pixels pass the end of row " + std::to_string(row));
                const size_t bytes = bpp == 8 ? count : (count + 1) / 2;
                const size_t padded = bytes + (bytes & 1);
                if (b.size() - p < padded) return Refuse(reason, kRleCut);
                for (unsigned k = 0; k < count; ++k) {
                    const unsigned byte = static_cast<unsigned char>(b[p + (bpp == 8 ? k : k / 2)]);
                    const unsigned index = bpp == 8 ? byte : k % 2 == 0 ? byte >> 4 : byte & 15;
                    if (!Listed(index, colours)) return Refuse(reason, badColour);
                }
                p += padded;
                column += count;
            }
        }
    }
    // Every row is drawn: what may still follow is end-of-line marks and
    // the end-of-bitmap mark itself.
    while (!ended) {
        unsigned first = 0, second = 0;
        if (!next(&first) || !next(&second)) return Refuse(reason, kRleCut);
        if (first != 0 || (second != 0 && second != 1))
            return Refuse(reason, "the bitmap's RLE data goes on past its last row");
        ended = second == 1;
    }
    return true;
}

// Every pixel of an uncompressed palette bitmap must name a palette entry.
bool CheckIndices(std::string_view b, size_t at, long long width, long long rows, int bpp, size_t stride,
                  unsigned colours, std::string* reason) {
    if (colours >= (1u << bpp)) return true;  // every index is listed
    for (long long r = 0; r < rows; ++r) {
        const auto* row = reinterpret_cast<const unsigned char*>(b.data() + at + static_cast<size_t>(r) * stride);
        for (long long x = 0; x < width; ++x) {
            unsigned index = 0;
            if (bpp == 8)
                index = row[x];
            else if (bpp == 4)
                index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
            else
                index = row[x / 8] >> (7 - x % 8) & 1;
            if (!Listed(index, colours))
                return Refuse(reason, "the bitmap's pixels use colour " + std::to_string(index) + " of a palette of " +
                                          std::to_string(colours));
        }
    }
    return true;
}

// The number of bits a colour mask spans, from its lowest to its highest set
// bit among the pixel's `bpp` bits, as the reader counts them.
int MaskSpan(uint32_t mask, int bpp) {
    int low = -1, high = -1;
    for (int bit = 0; bit < bpp; ++bit)
        if (mask >> bit & 1) {
            if (low < 0) low = bit;
            high = bit;
        }
    return low < 0 ? 0 : high - low + 1;
}

}  // namespace

bool BmpReadable(std::string_view b, std::string* reason) {
    constexpr size_t kInfoAt = 14;
    const std::string cut = "the bitmap's header is cut short";
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return Refuse(reason, "not a Windows bitmap (no BM signature)");
    if (b.size() < kInfoAt + 4) return Refuse(reason, cut);
    const uint32_t pixelOffset = Little(b, 10, 4);
    const uint32_t infoSize = Little(b, kInfoAt, 4);
    // The core header, the info header, its versions 2 and 3 (with the colour
    // masks inside) and versions 4 and 5.
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return Refuse(reason, "the bitmap's info header has an unknown size (" + std::to_string(infoSize) + " bytes)");
    const bool core = infoSize == 12;
    if (b.size() < kInfoAt + infoSize) return Refuse(reason, cut);

    long long width = 0, height = 0;
    uint32_t planes = 0, bpp = 0, compression = 0, paletteCount = 0;
    if (core) {
        width = Little(b, kInfoAt + 4, 2);
        height = Little(b, kInfoAt + 6, 2);
        // The reader takes these 16-bit sizes as signed numbers: a larger
        // one would be a negative width to it, or a top-down image.
        if (width > 32767 || height > 32767)
            return Refuse(reason, "the bitmap's core header gives a size of " + std::to_string(width) + " x " +
                                      std::to_string(height) + ", which the toolkit reads as negative");
        planes = Little(b, kInfoAt + 8, 2);
        bpp = Little(b, kInfoAt + 10, 2);
    } else {
        width = static_cast<int32_t>(Little(b, kInfoAt + 4, 4));
        height = static_cast<int32_t>(Little(b, kInfoAt + 8, 4));
        planes = Little(b, kInfoAt + 12, 2);
        bpp = Little(b, kInfoAt + 14, 2);
        compression = Little(b, kInfoAt + 16, 4);
        paletteCount = Little(b, kInfoAt + 32, 4);
    }
    const bool topDown = height < 0;
    const long long rows = topDown ? -height : height;  // in 64 bits: -INT32_MIN is not an int
    if (width <= 0 || height == 0)
        return Refuse(reason, "the bitmap's size " + std::to_string(width) + " x " + std::to_string(height) +
                                  " is not an image's");
    if (width > 65535 || rows > 65535)
        return Refuse(reason, "the bitmap's size " + std::to_string(width) + " x " + std::to_string(rows) +
                                  " is larger than 65535 pixels a side");
    if (planes != 1) return Refuse(reason, "the bitmap has " + std::to_string(planes) + " colour planes, not 1");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Refuse(reason, "the bitmap has " + std::to_string(bpp) + " bits a pixel");

    enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };
    const bool rle = compression == kRle8 || compression == kRle4;
    if (compression > kBitFields)
        return Refuse(reason,
                      "the bitmap's compression " + std::to_string(compression) + " is not one the program reads");
    if ((compression == kRle8 && bpp != 8) || (compression == kRle4 && bpp != 4) ||
        (compression == kBitFields && bpp != 16 && bpp != 32))
        return Refuse(reason, "the bitmap's compression " + std::to_string(compression) + " does not go with " +
                                  std::to_string(bpp) + " bits a pixel");
    if (rle && topDown) return Refuse(reason, "the bitmap is compressed and top-down");

    // The RGB copy, and for 32 bits the alpha plane beside it; the toolkit
    // counts an image's bytes in an int.
    const unsigned long long pixels = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(rows);
    if (pixels * 3 > static_cast<unsigned long long>(INT32_MAX))
        return Refuse(reason, "the bitmap's " + std::to_string(width) + " x " + std::to_string(rows) +
                                  " pixels are too many for one image");
    // (Under INT32_MAX * 4/3 bytes: the check above keeps it inside a size_t.)
    if (!wsq_memory_holds(static_cast<size_t>(pixels * (bpp == 32 ? 4 : 3))))
        return Refuse(reason, "the bitmap's " + std::to_string(width) + " x " + std::to_string(rows) +
                                  " pixels do not fit in this machine's memory");

    // The palette: at most one entry per pixel value (the reader takes no
    // more than 256 in any case), all of them by default.
    const uint32_t maxColours = bpp < 16 ? 1u << bpp : 256u;
    if (paletteCount > maxColours)
        return Refuse(reason, "the bitmap's palette of " + std::to_string(paletteCount) + " colours is larger than " +
                                  std::to_string(maxColours));
    const unsigned colours = paletteCount == 0 && bpp < 16 ? 1u << bpp : paletteCount;

    // The reader takes the palette from after the header, or from after
    // four colour masks when the header ends before them, then skips to the
    // pixel offset counting from the header's own end: with the masks
    // outside the header the pixels it reads start that much later.
    const size_t masksEnd = compression == kBitFields ? kInfoAt + 56 : 0;
    const size_t headerEnd = std::max(kInfoAt + infoSize, masksEnd);
    if (b.size() < headerEnd) return Refuse(reason, "the bitmap's colour masks are cut short");
    const size_t paletteEnd = headerEnd + size_t{colours} * (core ? 3 : 4);
    if (paletteEnd > b.size()) return Refuse(reason, "the bitmap's palette goes past the end of the file");
    if (pixelOffset > b.size()) return Refuse(reason, "the bitmap's pixel offset is past the end of the file");
    if (paletteEnd > pixelOffset) return Refuse(reason, "the bitmap's palette goes past the start of its pixels");
    const size_t pixelsAt = paletteEnd + (pixelOffset - (kInfoAt + infoSize + size_t{colours} * (core ? 3 : 4)));
    if (pixelsAt > b.size()) return Refuse(reason, "the bitmap's pixels start past the end of the file");

    if (compression == kBitFields && bpp == 16) {
        // The reader widens each 16-bit field to 8 bits by shifting it left
        // by 8 minus its width: a wider field would shift by a negative amount.
        for (size_t at : {kInfoAt + 40, kInfoAt + 44, kInfoAt + 48})
            if (MaskSpan(Little(b, at, 4), 16) > 8)
                return Refuse(reason, "a colour mask of the 16-bit bitmap is wider than 8 bits");
    }

    if (rle) return CheckRle(b, pixelsAt, width, rows, static_cast<int>(bpp), colours, reason);

    const size_t stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    if ((b.size() - pixelsAt) / stride < static_cast<size_t>(rows))
        return Refuse(reason, "the bitmap's pixel data is shorter than its " + std::to_string(rows) + " rows of " +
                                  std::to_string(stride) + " bytes");
    if (bpp < 16) return CheckIndices(b, pixelsAt, width, rows, static_cast<int>(bpp), stride, colours, reason);
    return true;
}
