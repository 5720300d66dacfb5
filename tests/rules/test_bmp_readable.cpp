// Which bitmaps the toolkit's reader may be given: crafted headers, palettes,
// pixel extents and RLE streams, each refused for its own reason, and every
// kind of bitmap the reader takes accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BmpHeader.h"

namespace {

std::string Le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
    return s;
}

// A bitmap put together field by field; by default a 4 x 2, 8-bit one with
// a full palette and its pixels right after it.
struct Bmp {
    uint32_t infoSize = 40;
    int32_t width = 4, height = 2;
    uint32_t planes = 1, bpp = 8, compression = 0, paletteCount = 0;
    int paletteEntries = -1;  // written; -1: as many as the header implies
    std::string masks;        // inside a longer header, after a 40-byte one
    int64_t offset = -1;      // -1: right after the palette
    std::string pixels = std::string(8, '\1');

    std::string Bytes() const {
        const bool core = infoSize == 12;
        std::string info = Le(infoSize, 4);
        if (core) {
            info += Le(static_cast<uint32_t>(width), 2) + Le(static_cast<uint32_t>(height), 2) + Le(planes, 2) +
                    Le(bpp, 2);
        } else {
            info += Le(static_cast<uint32_t>(width), 4) + Le(static_cast<uint32_t>(height), 4) + Le(planes, 2) +
                    Le(bpp, 2) + Le(compression, 4) + Le(0, 4) + Le(2835, 4) + Le(2835, 4) + Le(paletteCount, 4) +
                    Le(0, 4);
            if (infoSize > 40) info += masks;
            info.resize(std::min<uint32_t>(infoSize, 124), '\0');  // a made-up size gets no more
        }
        const std::string after = infoSize > 40 ? "" : masks;
        const int entries = paletteEntries >= 0 ? paletteEntries
                            : paletteCount      ? static_cast<int>(paletteCount)
                            : bpp < 16          ? 1 << bpp
                                                : 0;
        std::string palette;
        for (int i = 0; i < entries; ++i) palette += Le(static_cast<uint32_t>(i * 0x010101), core ? 3 : 4);
        const size_t at = 14 + info.size() + after.size() + palette.size();
        const uint32_t off = offset >= 0 ? static_cast<uint32_t>(offset) : static_cast<uint32_t>(at);
        return "BM" + Le(static_cast<uint32_t>(at + pixels.size()), 4) + Le(0, 4) + Le(off, 4) + info + after +
               palette + pixels;
    }
};

template <typename Edit>
std::string With(Edit edit) {
    Bmp b;
    edit(b);
    return b.Bytes();
}

// An RLE8 (or, with bpp 4, RLE4) bitmap of 4 x 2 pixels with this stream.
std::string Rle(const std::string& stream, uint32_t bpp = 8, uint32_t paletteCount = 0) {
    return With([&](Bmp& b) {
        b.bpp = bpp;
        b.compression = bpp == 8 ? 1 : 2;
        b.paletteCount = paletteCount;
        b.pixels = stream;
    });
}

std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

}  // namespace

TEST(BmpReadable, RefusesWhatTheReaderWouldOverrunOn) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;  // a part of the reason; nullptr: accepted
    } cases[] = {
        {"a plain 8-bit bitmap", Bmp().Bytes(), nullptr},
        {"empty", "", "no BM signature"},
        {"another signature", "BA" + Bmp().Bytes().substr(2), "no BM signature"},
        {"cut in the file header", Bmp().Bytes().substr(0, 12), "cut short"},
        {"cut in the info header", Bmp().Bytes().substr(0, 40), "cut short"},
        {"info header of 64 bytes", With([](Bmp& b) { b.infoSize = 64; }), "unknown size"},
        {"info header of 16 bytes", With([](Bmp& b) { b.infoSize = 16; }), "unknown size"},
        {"info header of -1 bytes", With([](Bmp& b) { b.infoSize = 0xFFFFFFFF; }), "unknown size"},
        {"zero width", With([](Bmp& b) { b.width = 0; }), "is not an image's"},
        {"negative width", With([](Bmp& b) { b.width = -4; }), "is not an image's"},
        {"zero height", With([](Bmp& b) { b.height = 0; }), "is not an image's"},
        {"height INT_MIN", With([](Bmp& b) { b.height = INT32_MIN; }), "larger than 65535"},
        {"width 65536", With([](Bmp& b) { b.width = 65536; }), "larger than 65535"},
        {"top-down, 65536 rows", With([](Bmp& b) { b.height = -65536; }), "larger than 65535"},
        {"core header, width 40000", With([](Bmp& b) { b.infoSize = 12, b.width = 40000; }), "reads as negative"},
        {"core header, height 0xFFFF", With([](Bmp& b) { b.infoSize = 12, b.height = 0xFFFF; }), "reads as negative"},
        {"65535 x 65535 pixels", With([](Bmp& b) { b.width = b.height = 65535, b.bpp = 24; }),
         "too many for one image"},
        {"two planes", With([](Bmp& b) { b.planes = 2; }), "colour planes"},
        {"2 bits a pixel", With([](Bmp& b) { b.bpp = 2; }), "bits a pixel"},
        {"0 bits a pixel", With([](Bmp& b) { b.bpp = 0; }), "bits a pixel"},
        {"64 bits a pixel", With([](Bmp& b) { b.bpp = 64; }), "bits a pixel"},
        {"JPEG inside", With([](Bmp& b) { b.compression = 4; }), "not one the program reads"},
        {"compression -1", With([](Bmp& b) { b.compression = 0xFFFFFFFF; }), "not one the program reads"},
        {"RLE8 at 4 bits", With([](Bmp& b) { b.compression = 1, b.bpp = 4; }), "does not go with"},
        {"RLE4 at 8 bits", With([](Bmp& b) { b.compression = 2; }), "does not go with"},
        {"bit fields at 24 bits", With([](Bmp& b) { b.compression = 3, b.bpp = 24; }), "does not go with"},
        {"RLE8 top-down", With([](Bmp& b) { b.compression = 1, b.height = -2, b.pixels = S("\0\1", 2); }),
         "compressed and top-down"},
        {"257 colours at 8 bits", With([](Bmp& b) { b.paletteCount = 257; }), "palette of 257"},
        {"17 colours at 4 bits", With([](Bmp& b) { b.bpp = 4, b.paletteCount = 17; }), "palette of 17"},
        {"3 colours at 1 bit", With([](Bmp& b) { b.bpp = 1, b.paletteCount = 3; }), "palette of 3"},
        {"palette count -1", With([](Bmp& b) { b.paletteCount = 0xFFFFFFFF; }), "palette of"},
        {"palette past the end of the file", With([](Bmp& b) { b.paletteEntries = 200, b.pixels.clear(); }),
         "palette goes past the end of the file"},
        {"pixel offset past the end", With([](Bmp& b) { b.offset = 100000; }), "pixel offset is past the end"},
        {"pixel offset -1", With([](Bmp& b) { b.offset = 0xFFFFFFFF; }), "pixel offset is past the end"},
        {"pixel offset inside the palette", With([](Bmp& b) { b.offset = 60; }), "past the start of its pixels"},
        {"one pixel byte short", With([](Bmp& b) { b.pixels.pop_back(); }), "shorter than its 2 rows of 4 bytes"},
        {"last row's padding missing",
         With([](Bmp& b) { b.width = 3, b.bpp = 24, b.pixels = std::string(12 + 9, '\0'); }), "shorter than its"},
        {"colour past a palette of 2", With([](Bmp& b) { b.paletteCount = 2, b.pixels[5] = 7; }),
         "colour 7 of a palette of 2"},
        {"1-bit pixel past a palette of 1",
         With([](Bmp& b) { b.bpp = 1, b.paletteCount = 1, b.pixels = Le(0x40, 4) + Le(0, 4); }),
         "colour 1 of a palette of 1"},
        {"colour inside a palette of 2",
         With([](Bmp& b) { b.paletteCount = 2, b.pixels = std::string(8, '\0'), b.pixels[5] = 1; }), nullptr},
        {"16-bit mask 9 bits wide", With([](Bmp& b) {
             b.infoSize = 56, b.bpp = 16, b.compression = 3,
             b.masks = Le(0xFF80, 4) + Le(0x7C, 4) + Le(3, 4) + Le(0, 4);
             b.pixels = std::string(16, '\0');
         }),
         "wider than 8 bits"},
        {"bit fields cut off after the header",
         With([](Bmp& b) { b.bpp = 32, b.compression = 3, b.masks = Le(0xFF, 4), b.pixels.clear(); }),
         "colour masks are cut short"},
        // The reader reads four masks after a 40-byte header and then counts
        // the pixel offset from the header's end: the pixels it reads start
        // 16 bytes late, past the end of this file.
        {"bit fields after a 40-byte header", With([](Bmp& b) {
             b.bpp = 32, b.compression = 3, b.masks = Le(0xFF0000, 4) + Le(0xFF00, 4) + Le(0xFF, 4) + Le(0, 4);
             b.offset = 14 + 40 + 16, b.pixels = std::string(32, '\0');
         }),
         "shorter than its"},

        // RLE8 over 4 x 2 pixels: runs, literals and deltas, row by row.
        {"RLE8 runs", Rle(S("\4\1\0\0\4\2\0\0\0\1", 10)), nullptr},
        {"RLE8 literal, delta", Rle(S("\0\3\1\2\3\0\0\2\1\0\0\0\2\5\0\1", 16)), nullptr},
        {"RLE8 rows ended by their runs", Rle(S("\4\1\4\2\0\1", 6)), nullptr},
        {"RLE8 run past the row", Rle(S("\5\1\0\1", 4)), "RLE run passes the end of row 0"},
        {"RLE8 literal past the row", Rle(S("\0\5\1\2\3\4\5\0\0\1", 10)), "literal RLE pixels pass the end of row 0"},
        {"RLE8 delta past the row", Rle(S("\2\1\0\2\3\0\0\1", 8)), "delta moves past the row or the image"},
        {"RLE8 delta past the image", Rle(S("\0\2\0\2\0\1", 6)), "delta moves past the row or the image"},
        // A full row moves the reader to the next one by itself: a delta
        // up from there counts from the second row.
        {"RLE8 delta after a full row", Rle(S("\4\1\0\2\0\1\0\1", 8)), "delta moves past the row or the image"},
        {"RLE8 without end of bitmap", Rle(S("\4\1\0\0\4\2\0\0", 8)), "without its end-of-bitmap mark"},
        {"RLE8 cut in a literal", Rle(S("\0\4\1\2", 4)), "without its end-of-bitmap mark"},
        {"RLE8 cut in a delta", Rle(S("\0\2\1", 3)), "without its end-of-bitmap mark"},
        {"RLE8 empty", Rle(""), "without its end-of-bitmap mark"},
        {"RLE8 pixels past the last row", Rle(S("\4\1\4\2\2\3\0\1", 8)), "goes on past its last row"},
        {"RLE8 run colour past the palette", Rle(S("\4\7\0\1", 4), 8, 2), "colour its palette does not have"},
        {"RLE8 literal colour past the palette", Rle(S("\0\3\1\0\x09\0\0\1", 8), 8, 2),
         "colour its palette does not have"},
        {"RLE4 runs and a literal", Rle(S("\4\x12\0\0\0\4\x12\x34\0\1", 10), 4), nullptr},
        {"RLE4 literal past the row", Rle(S("\0\6\x12\x34\x56\0\0\1", 8), 4),
         "literal RLE pixels pass the end of row 0"},
        {"RLE4 run past the row", Rle(S("\5\x12\0\1", 4), 4), "RLE run passes the end of row 0"},
        {"RLE4 second colour past the palette", Rle(S("\4\x15\0\1", 4), 4, 2), "colour its palette does not have"},
        {"RLE4 single pixel in the palette", Rle(S("\1\x15\0\1", 4), 4, 2), nullptr},
    };
    for (const Case& c : cases) {
        std::string reason;
        const bool ok = BmpReadable(c.bytes, &reason);
        if (!c.reason) {
            EXPECT_TRUE(ok) << c.what << ": " << reason;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
    }
}

// Every kind the toolkit reads (fuzz/bmp-corpus, one file a kind) passes.
TEST(BmpReadable, AcceptsEveryKindTheReaderTakes) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELQUIST_BMP_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string reason;
        EXPECT_TRUE(BmpReadable(bytes, &reason)) << entry.path().filename() << ": " << reason;
        ++files;
    }
    EXPECT_GE(files, 20);
}
