#include <gtest/gtest.h>

#include "Rules.h"

TEST(GetAngle, CounterClockwiseFromRightWithYDown) {
    const struct { int x0, y0, x1, y1, angle; } cases[] = {
        {0, 0, 10, 0, 0},     {0, 0, 0, -10, 90},   {0, 0, -10, 0, 180},   {0, 0, 0, 10, 270},
        {0, 0, 10, -10, 45},  {0, 0, -10, -10, 135}, {0, 0, -10, 10, 225}, {0, 0, 10, 10, 315},
        {0, 0, 100, 1, 359},  {0, 0, 100, -1, 0},   {5, 5, 5, 5, 361},
        // the delta presets, unclamped
        {10, 50, 10, 20, 90}, {10, 50, 36, 65, 330}, {30, 50, 4, 65, 209},
        // far-off points do not overflow the squares
        {0, 0, 2000000000, -2000000000, 45},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetAngle(c.x0, c.y0, c.x1, c.y1), c.angle)
            << "(" << c.x0 << "," << c.y0 << ") -> (" << c.x1 << "," << c.y1 << ")";
}
