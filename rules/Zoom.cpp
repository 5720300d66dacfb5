#include "Zoom.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <climits>
#include <cmath>
#include <cstdint>

const int kZoomSteps[19] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 500};

namespace {

constexpr int kStepCount = sizeof(kZoomSteps) / sizeof(kZoomSteps[0]);

int StepIndex(int zoom) {
    for (int i = 0; i < kStepCount; ++i)
        if (kZoomSteps[i] == zoom) return i;
    return -1;
}

int ClampToInt(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

ZoomChange ZoomUpStep(int zoom) {
    const int i = StepIndex(zoom);
    if (i < 0 || i + 1 >= kStepCount) return {zoom, LadderEnd::None, LadderEnd::None};
    const int next = kZoomSteps[i + 1];
    return {next, i == 0 ? LadderEnd::Bottom : LadderEnd::None,
            i + 1 == kStepCount - 1 ? LadderEnd::Top : LadderEnd::None};
}

ZoomChange ZoomDownStep(int zoom) {
    const int i = StepIndex(zoom);
    if (i <= 0) return {zoom, LadderEnd::None, LadderEnd::None};
    const int next = kZoomSteps[i - 1];
    return {next, i == kStepCount - 1 ? LadderEnd::Top : LadderEnd::None,
            i - 1 == 0 ? LadderEnd::Bottom : LadderEnd::None};
}

int SetZoomRule(float ratio) {
    // Single precision on purpose: a fit of exactly 70 % (ratio 1/0.7 rounded
    // to float) must come out as 70 again, which double arithmetic misses.
    const float a = 100.0f / ratio;
    for (int i = 0; i < kStepCount - 1; ++i)
        if (static_cast<float>(kZoomSteps[i]) > a) return kZoomSteps[i];
    return kZoomSteps[kStepCount - 1];
}

int FitZoom(int canvasOuterW, int canvasOuterH, int imageW, int imageH) {
    if (imageW <= 0 || imageH <= 0) return 100;
    const int64_t cw = static_cast<int64_t>(canvasOuterW) - 10;
    const int64_t ch = static_cast<int64_t>(canvasOuterH) - 10;
    // step > 100 * min(cw / W, ch / H), decided exactly in integers so that a
    // fit landing exactly on a step is shown at that step after the step down.
    for (int i = 0; i < kStepCount - 1; ++i) {
        const int64_t step = kZoomSteps[i];
        if (step * imageW > 100 * cw || step * imageH > 100 * ch) return kZoomSteps[i];
    }
    return kZoomSteps[kStepCount - 1];
}

int ZoomedLength(int v, int zoom) {
    const int64_t p = static_cast<int64_t>(v) * zoom;
    // floor, also for the (unused) negative products
    int64_t q = p / 100;
    if (p % 100 != 0 && p < 0) --q;
    return ClampToInt(q);
}

int ToCanvas(uint32_t v, int zoom) {
    const float s = static_cast<float>(zoom) / 100.0f;
    // The product is taken in double: it is exact there, so zoom 70 puts image
    // x = 100 at 69 (0.7f is just below 0.7), as the drawing always did.
    const double p = static_cast<double>(v) * static_cast<double>(s);
    if (!(p < 2147483647.0)) return p > 0 ? INT_MAX : 0;
    if (p <= -2147483648.0) return INT_MIN;
    return static_cast<int>(p);
}

int MouseToImage(int client, int viewStart, int unit, int zoom) {
    if (zoom <= 0) zoom = 100;
    const int64_t canvas = static_cast<int64_t>(client) + static_cast<int64_t>(viewStart) * unit;
    return ClampToInt(canvas * 100 / zoom);
}

double ImagePointAt(int client, int viewStart, int unit, int zoom) {
    if (zoom <= 0) zoom = 100;
    return (static_cast<double>(client) + static_cast<double>(viewStart) * unit) * 100.0 / zoom;
}

int ViewStartShowing(double imagePoint, int client, int unit, int zoom) {
    if (unit <= 0 || zoom <= 0) return 0;
    const double start = std::floor((imagePoint * zoom / 100.0 - client) / unit + 0.5);
    return start <= 0 ? 0 : ClampToInt(static_cast<int64_t>(start));
}

void WheelZoom::Turn(int atX, int atY, int viewX, int viewY, int unitX, int unitY, int zoom, int rotation,
                     int delta) {
    if (atX != atX_ || atY != atY_ || zoom != zoom_) {
        atX_ = atX;
        atY_ = atY;
        zoom_ = zoom;
        pointX_ = ImagePointAt(atX, viewX, unitX, zoom);
        pointY_ = ImagePointAt(atY, viewY, unitY, zoom);
        rotation_ = 0;
    }
    delta_ = delta > 0 ? delta : 120;
    rotation_ += rotation;
}

bool WheelZoom::NextNotch(bool* up) {
    if (rotation_ < delta_ && rotation_ > -delta_) return false;
    *up = rotation_ > 0;
    rotation_ += *up ? -delta_ : delta_;
    return true;
}

bool ZoomedRgbBytes(int w, int h, int zoom, size_t* bytes) {
    if (w <= 0 || h <= 0 || zoom <= 0) return false;
    const int64_t w2 = ZoomedLength(w, zoom);
    const int64_t h2 = ZoomedLength(h, zoom);
    if (w2 >= INT_MAX || h2 >= INT_MAX) return false;
    // wx keeps image sizes and its buffer arithmetic in int; stay below that.
    const int64_t n = w2 * h2 * 3;
    if (n > INT_MAX) return false;
    if (bytes) *bytes = static_cast<size_t>(n);
    return true;
}

void ScaleNearest(const unsigned char* srcRgb, int w, int h, unsigned char* dstRgb, int w2, int h2) {
    ScaleNearestRows(srcRgb, w, h, dstRgb, w2, h2, 0, h2);
}

void ScaleNearestRows(const unsigned char* srcRgb, int w, int h, unsigned char* dstRgb, int w2, int h2, int firstRow,
                      int endRow) {
    if (!srcRgb || !dstRgb || w <= 0 || h <= 0 || w2 <= 0 || h2 <= 0) return;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, h2);
    // 16.16 fixed point as wx does it, in 64 bits so that wide images do not
    // overflow; the source index stays below w (resp. h) because
    // (w2 - 1) * xDelta < w << 16.
    const int64_t xDelta = (static_cast<int64_t>(w) << 16) / w2;
    const int64_t yDelta = (static_cast<int64_t>(h) << 16) / h2;
    std::vector<size_t> column(static_cast<size_t>(w2));
    int64_t x = 0;
    for (int i = 0; i < w2; ++i, x += xDelta) column[static_cast<size_t>(i)] = static_cast<size_t>(x >> 16) * 3;

    // When zooming in, consecutive rows come from the same source row: build
    // it once and copy it, which keeps a zoom step on a large print quick.
    const size_t rowBytes = static_cast<size_t>(w2) * 3;
    const unsigned char* built = nullptr;
    int64_t builtRow = -1;
    int64_t y = yDelta * firstRow;
    for (int j = firstRow; j < endRow; ++j, y += yDelta) {
        unsigned char* out = dstRgb + static_cast<size_t>(j) * rowBytes;
        const int64_t row = y >> 16;
        if (row == builtRow) {
            std::memcpy(out, built, rowBytes);
            continue;
        }
        const unsigned char* line = srcRgb + static_cast<size_t>(row) * static_cast<size_t>(w) * 3;
        unsigned char* o = out;
        for (size_t c : column) {
            o[0] = line[c];
            o[1] = line[c + 1];
            o[2] = line[c + 2];
            o += 3;
        }
        built = out;
        builtRow = row;
    }
}
