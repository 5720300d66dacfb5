#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Rules.h"

TEST(Zoom, UpLadderDisablesZoomUpOnlyOnReaching500) {
    const int expected[] = {125, 150, 175, 200, 250, 300, 350, 400, 500, 500};
    int zoom = 100;
    for (int i = 0; i < 10; ++i) {
        const ZoomChange c = ZoomUpStep(zoom);
        EXPECT_EQ(c.zoom, expected[i]) << "call " << i + 1;
        EXPECT_EQ(c.reached, i == 8 ? LadderEnd::Top : LadderEnd::None) << "call " << i + 1;
        EXPECT_EQ(c.left, LadderEnd::None) << "call " << i + 1;
        zoom = c.zoom;
    }
    // Leaving 10 gives "Zoom down" back.
    EXPECT_EQ(ZoomUpStep(10).zoom, 20);
    EXPECT_EQ(ZoomUpStep(10).left, LadderEnd::Bottom);
}

TEST(Zoom, DownLadderDisablesZoomDownOnlyOnReaching10) {
    const int expected[] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 10};
    int zoom = 100;
    for (int i = 0; i < 10; ++i) {
        const ZoomChange c = ZoomDownStep(zoom);
        EXPECT_EQ(c.zoom, expected[i]) << "call " << i + 1;
        EXPECT_EQ(c.reached, i == 8 ? LadderEnd::Bottom : LadderEnd::None) << "call " << i + 1;
        EXPECT_EQ(c.left, LadderEnd::None) << "call " << i + 1;
        zoom = c.zoom;
    }
    EXPECT_EQ(ZoomDownStep(500).zoom, 400);
    EXPECT_EQ(ZoomDownStep(500).left, LadderEnd::Top);
}

TEST(Zoom, ValueOffTheLadderStays) {
    for (int z : {0, 15, 110, 450, 600, -10}) {
        const ZoomChange up = ZoomUpStep(z), down = ZoomDownStep(z);
        EXPECT_EQ(up.zoom, z);
        EXPECT_EQ(down.zoom, z);
        for (const ZoomChange& c : {up, down}) {
            EXPECT_EQ(c.left, LadderEnd::None);
            EXPECT_EQ(c.reached, LadderEnd::None);
        }
    }
}

TEST(Zoom, SetZoomRuleTakesFirstStepAbove) {
    const struct { float ratio; int zoom; } cases[] = {
        {1.0f, 125}, {0.25f, 500}, {3.0f, 40}, {2.0f, 60}, {11.0f, 10}, {0.2f, 500}, {0.26f, 400}, {1.25f, 90},
    };
    for (const auto& c : cases) EXPECT_EQ(SetZoomRule(c.ratio), c.zoom) << c.ratio;
}

TEST(Zoom, OpeningShowsLargestStepNotAboveTheFit) {
    // outer canvas, image, zoom set by the fit, zoom after the one step down
    const struct { int cw, ch, w, h, fit, shown; } cases[] = {
        {385, 505, 500, 500, 80, 70},    // F = 75
        {385, 505, 20, 20, 500, 400},    // F far above 400
        {385, 505, 5000, 5000, 10, 10},  // F = 7.5
        {385, 505, 750, 400, 60, 50},    // F = 50 exactly
        {360, 505, 500, 500, 80, 70},    // F = 70 exactly: 1/0.7 is inexact in floating point
        {385, 505, 375, 2475, 30, 20},   // the height decides: F = 20
        {10, 10, 500, 500, 10, 10},      // a canvas with no room left
    };
    for (const auto& c : cases) {
        const int fit = FitZoom(c.cw, c.ch, c.w, c.h);
        EXPECT_EQ(fit, c.fit) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(ZoomDownStep(fit).zoom, c.shown) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
    }
}

TEST(Zoom, ZoomedSizesRoundDown) {
    EXPECT_EQ(ZoomedLength(10, 70), 7);
    EXPECT_EQ(ZoomedLength(11, 70), 7);
    EXPECT_EQ(ZoomedLength(500, 250), 1250);
    EXPECT_EQ(ZoomedLength(400, 250), 1000);
    EXPECT_EQ(ZoomedLength(2000000000, 500), 2147483647);  // saturates instead of wrapping

    size_t bytes = 0;
    EXPECT_TRUE(ZoomedRgbBytes(500, 400, 250, &bytes));
    EXPECT_EQ(bytes, 1250u * 1000u * 3u);
    EXPECT_TRUE(ZoomedRgbBytes(9, 9, 10, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(ZoomedRgbBytes(40000, 40000, 500, &bytes));
    EXPECT_FALSE(ZoomedRgbBytes(0, 10, 100, &bytes));
    EXPECT_FALSE(ZoomedRgbBytes(10, -1, 100, &bytes));
}

TEST(Zoom, CanvasAndImageCoordinates) {
    EXPECT_EQ(ToCanvas(100, 70), 69);  // 0.7f lies just below 0.7
    EXPECT_EQ(ToCanvas(100, 100), 100);
    EXPECT_EQ(ToCanvas(7, 125), 8);
    EXPECT_EQ(ToCanvas(0xFFFFFFFFu, 500), 2147483647);  // saturates, no undefined conversion

    // client pixel, scroll units, zoom -> image pixel
    const struct { int client, view, zoom, image; } cases[] = {
        {12, 0, 100, 12}, {7, 0, 100, 7}, {12, 0, 200, 6}, {7, 0, 200, 3}, {12, 0, 30, 40}, {7, 0, 30, 23},
        {5, 3, 100, 35}, {5, 3, 200, 17}, {-3, 0, 200, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MouseToImage(c.client, c.view, 10, c.zoom), c.image)
            << c.client << " + " << c.view << " units at " << c.zoom;
}

namespace {

std::vector<unsigned char> Grey(int w, int h) {  // pixel i has grey value i
    std::vector<unsigned char> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), 3, static_cast<unsigned char>(i));
    return rgb;
}

std::vector<int> Scaled(int w, int h, int w2, int h2) {
    const std::vector<unsigned char> src = Grey(w, h);
    std::vector<unsigned char> dst(static_cast<size_t>(w2) * h2 * 3, 0xEE);
    ScaleNearest(src.data(), w, h, dst.data(), w2, h2);
    std::vector<int> out;
    for (size_t i = 0; i < dst.size(); i += 3) {
        EXPECT_TRUE(dst[i] == dst[i + 1] && dst[i] == dst[i + 2]);
        out.push_back(dst[i]);
    }
    return out;
}

}  // namespace

TEST(Zoom, ScaleNearestPicksPixelsNeverAverages) {
    // 4x4 -> 2x2 at 50 %: columns and rows 0 and 2, not block means.
    EXPECT_EQ(Scaled(4, 4, 2, 2), (std::vector<int>{0, 2, 8, 10}));
    // Enlargement replicates.
    EXPECT_EQ(Scaled(2, 2, 4, 4), (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));
    // 10 -> 7 at 70 %: x_delta = (10 << 16) / 7 = 93622, columns floor(k * 93622 / 65536).
    EXPECT_EQ(Scaled(10, 1, 7, 1), (std::vector<int>{0, 1, 2, 4, 5, 7, 8}));
    // 3 -> 5 at 175 % (rounded): delta 39321, columns 0 0 1 1 2.
    EXPECT_EQ(Scaled(3, 1, 5, 1), (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(Zoom, RowsScaledInPiecesEqualTheWholeScaling) {
    const int w = 13, h = 11, w2 = 45, h2 = 38;
    const std::vector<unsigned char> src = Grey(w, h);
    std::vector<unsigned char> whole(static_cast<size_t>(w2) * h2 * 3), pieces(whole.size(), 0xEE);
    ScaleNearest(src.data(), w, h, whole.data(), w2, h2);
    // Out of order and overlapping the ends, as paints of a scrolled view ask for them.
    for (auto [first, end] : {std::pair{20, 38}, {0, 7}, {7, 20}, {-5, 0}, {38, 50}})
        ScaleNearestRows(src.data(), w, h, pieces.data(), w2, h2, first, end);
    EXPECT_EQ(pieces, whole);
}

TEST(Zoom, WheelZoomKeepsThePointUnderThePointer) {
    struct Case {
        int client, viewStart, unit, from, to, expected;
    };
    const Case cases[] = {
        {100, 0, 10, 100, 125, 3},    // 100 px -> 125 px: the view moves 25 px, 2.5 units, rounded to 3
        {100, 0, 10, 100, 200, 10},   // 100 -> 200: 100 px
        {0, 5, 10, 100, 200, 10},     // the point at the view's edge: 50 -> 100
        {200, 30, 10, 200, 175, 24},  // down: 500 -> 437.5, minus 200, 23.75 units
        {50, 0, 10, 100, 50, 0},      // would be negative: the view's start
        {120, 7, 10, 100, 100, 7},    // the same zoom: where it was
    };
    for (const Case& c : cases) {
        const double point = ImagePointAt(c.client, c.viewStart, c.unit, c.from);
        const int start = ViewStartShowing(point, c.client, c.unit, c.to);
        EXPECT_EQ(start, c.expected) << c.client << " " << c.viewStart << " " << c.from << "->" << c.to;
        // The image point under the pointer stays within one unit of it.
        if (c.expected > 0) {
            EXPECT_LE(std::abs(ImagePointAt(c.client, start, c.unit, c.to) - point) * c.to / 100, c.unit / 2.0)
                << c.client;
        }
    }
}

TEST(Zoom, WheelTurnsAddUpToNotchesAndKeepThePointWhileThePointerStays) {
    WheelZoom wheel;
    bool up = false;
    // A fine wheel: three turns of 40 make one notch.
    for (int i = 0; i < 2; ++i) {
        wheel.Turn(100, 100, 0, 0, 10, 10, 100, 40, 120);
        EXPECT_FALSE(wheel.NextNotch(&up));
    }
    wheel.Turn(100, 100, 0, 0, 10, 10, 100, 40, 120);
    ASSERT_TRUE(wheel.NextNotch(&up));
    EXPECT_TRUE(up);
    EXPECT_FALSE(wheel.NextNotch(&up));
    wheel.Reached(125);

    // The view could not follow (still at 0, 0): the next notch at the same
    // pointer keeps the point of the first, (100, 100) of the image.
    wheel.Turn(100, 100, 0, 0, 10, 10, 125, 120, 120);
    ASSERT_TRUE(wheel.NextNotch(&up));
    EXPECT_EQ(wheel.ViewX(10, 150), 5);  // 150 px - 100 px, in units of 10
    wheel.Reached(150);

    // A pointer that moved takes the point under it now, and the turns start afresh.
    wheel.Turn(100, 100, 0, 0, 10, 10, 150, 60, 120);
    wheel.Turn(50, 100, 0, 0, 10, 10, 150, -120, 120);
    ASSERT_TRUE(wheel.NextNotch(&up));
    EXPECT_FALSE(up);
    EXPECT_FALSE(wheel.NextNotch(&up));
    EXPECT_EQ(wheel.ViewX(10, 300), 5);  // (50 * 100 / 150) at 300 % is 100 px, minus 50
}
