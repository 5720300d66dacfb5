#include "BmpHeader.h"

#include <cstdint>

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
