#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Rules.h"
#include "junk_record.h"

namespace {

// The worked example of the annotation file, line by line (numbered from 1).
std::vector<std::string> ExampleLines() {
    return {
        "Width                   : 512 px",
        "Height                  : 480 px",
        "Fingerprint type        : R",
        "Fingerprint quality     : 2",
        "Fingerprint completeness: 1",
        "",
        "Number of minutiae: 3",                                              // 7
        std::string(59, '-'),
        " id:  type,   x  ,   y  , angle, quality of minutia ",
        std::string(59, '-'),
        "  0:     2,   120,   200,    32,   90",                              // 11
        "  1:     1,   310,    95,   192,   30",
        "  2:     0,    64,   415,   255,   10",
        "",
        "Number of cores    : 1",                                             // 15
        std::string(65, '-'),
        " id:   x  ,   y  , quality of position, angle, quality of angle ",
        std::string(65, '-'),
        "  0:   250,   180,                  70,    64,   50",                // 19
        "",
        "Number of deltas   : 2",                                             // 21
        std::string(56, '-'),
        " id:   x  ,   y  , angle, angle, angle, quality of delta ",
        std::string(56, '-'),
        "  0:   140,   330,    64,   234,   149,   50",                       // 25
        "  1:   400,   350,   213,   213,   142,   70",
    };
}

std::string Join(const std::vector<std::string>& lines, const char* ending = "\n") {
    std::string s;
    for (const std::string& l : lines) s += l + ending;
    return s;
}

const ImageSize kExampleImage{512, 480};

}  // namespace

TEST(GtmRead, WorkedExampleComesBackAndWritesTheSameBytes) {
    const std::string text = Join(ExampleLines());
    GtmContent c;
    GtmProblem problem;
    ASSERT_TRUE(ReadGtm(text, &kExampleImage, &c, &problem)) << problem.line << ": " << problem.reason;
    EXPECT_EQ(c.width, 512);
    EXPECT_EQ(c.height, 480);
    EXPECT_EQ(c.marks.patternType, 3);  // right loop
    EXPECT_EQ(c.marks.quality, 2);
    EXPECT_EQ(c.marks.completeness, 1);
    ASSERT_EQ(c.marks.minutiae.size(), 3u);
    const FPMinutia& m = c.marks.minutiae[0];
    EXPECT_EQ(m.type, 3u);
    EXPECT_EQ(m.x, 120u);
    EXPECT_EQ(m.y, 200u);
    EXPECT_EQ(m.angle, 45u);
    EXPECT_EQ(m.quality, 1u);
    // The direction point lies on the angle, so the canvas draws the mark's stroke.
    EXPECT_EQ(GetAngle(m.x, m.y, m.dirX, m.dirY), 45);
    EXPECT_EQ(c.marks.minutiae[1].angle, 270u);
    EXPECT_EQ(c.marks.minutiae[2].angle, 359u);
    EXPECT_EQ(c.marks.minutiae[2].type, 1u);
    ASSERT_EQ(c.marks.cores.size(), 1u);
    EXPECT_EQ(c.marks.cores[0].posQuality, 2u);
    EXPECT_EQ(c.marks.cores[0].angle, 90u);
    EXPECT_EQ(c.marks.cores[0].angleQuality, 3u);
    ASSERT_EQ(c.marks.deltas.size(), 2u);
    // 330 and 210 degrees are written as 234 and 149; the smallest degrees
    // giving those back are 330 and 210 again.
    EXPECT_EQ(c.marks.deltas[0].angles[1].angle, 330u);
    EXPECT_EQ(c.marks.deltas[0].angles[2].angle, 210u);
    // The deleted first angle of the second delta was written as a copy of
    // the second: it comes back as a set angle.
    EXPECT_EQ(c.marks.deltas[1].angles[0].angle, 300u);
    EXPECT_EQ(c.marks.deltas[1].angles[1].angle, 300u);
    EXPECT_EQ(c.marks.deltas[1].quality, 2u);
    EXPECT_EQ(LastEntries(c.marks).minutia, 2);
    EXPECT_EQ(LastEntries(c.marks).delta, 1);
    EXPECT_EQ(GtmText(c), text);

    // Written on Windows: the same content.
    GtmContent crlf;
    ASSERT_TRUE(ReadGtm(Join(ExampleLines(), "\r\n"), &kExampleImage, &crlf, &problem)) << problem.reason;
    EXPECT_TRUE(crlf.marks == c.marks);
}

TEST(GtmRead, WhatTheWriterCanWriteIsAccepted) {
    struct Case {
        const char* what;
        int line;  // replaced, from 1
        const char* text;
        ImageSize image;
    };
    const Case cases[] = {
        {"a mark on the far edge", 11, "  0:     2,   512,   480,    32,   90", kExampleImage},
        {"a mark at the origin", 19, "  0:     0,     0,                  70,    64,   50", kExampleImage},
        {"numbers wider than their field", 12, "  1:     1, 123456, 1234567,   192,   30", {123456, 1234567}},
        {"first two angles unset", 25, "  0:   140,   330,   256,   256,   149,   50", kExampleImage},
        {"no angle set", 25, "  0:   140,   330,   256,   256,   256,   50", kExampleImage},
        {"first and third unset", 25, "  0:   140,   330,   213,   213,   256,   50", kExampleImage},
    };
    for (const Case& k : cases) {
        std::vector<std::string> lines = ExampleLines();
        lines[k.line - 1] = k.text;
        if (k.image.width != 512) {
            lines[0] = "Width                   : " + std::to_string(k.image.width) + " px";
            lines[1] = "Height                  : " + std::to_string(k.image.height) + " px";
        }
        const std::string text = Join(lines);
        GtmContent c;
        GtmProblem problem;
        ASSERT_TRUE(ReadGtm(text, &k.image, &c, &problem)) << k.what << ": " << problem.line << ": " << problem.reason;
        EXPECT_EQ(GtmText(c), text) << k.what;
    }
}

TEST(GtmRead, RefusalsNameTheLineAndTheReason) {
    struct Case {
        const char* what;
        int line;             // changed line, from 1 (0: none)
        const char* replace;  // nullptr: the line is removed
        int expectedLine;
        const char* reason;   // a part of the reason
    };
    const Case cases[] = {
        {"empty file", -1, nullptr, 1, "the file ends where the width should be"},
        {"label differs", 1, "Width: 512 px", 1, "the width should begin with \"Width                   : \""},
        {"no unit", 1, "Width                   : 512", 1, "the width should end with \" px\""},
        {"width of another image", 1, "Width                   : 600 px", 1, "the width is 600 px but the image is 512 px wide"},
        {"height of another image", 2, "Height                  : 48 px", 2, "the height is 48 px but the image is 480 px high"},
        {"number too long", 2, "Height                  : 4800000000000 px", 2, "too large"},
        {"leading zeros", 2, "Height                  : 0480 px", 2, "leading zeros"},
        {"type letter outside A L R W U", 3, "Fingerprint type        : X", 3, "one of the letters A L R W U"},
        {"type in lower case", 3, "Fingerprint type        : r", 3, "one of the letters"},
        {"type not set", 3, "Fingerprint type        : ", 3, "one of the letters"},
        {"quality 0", 4, "Fingerprint quality     : 0", 4, "the fingerprint quality 0 is not between 1 and 5"},
        {"completeness 6", 5, "Fingerprint completeness: 6", 5, "the fingerprint completeness 6 is not between 1 and 5"},
        {"missing empty line", 6, nullptr, 6, "an empty line is missing here"},
        {"more minutiae than the record holds", 7, "Number of minutiae: 256", 7, "256 minutiae are more than the 255"},
        {"count label differs", 7, "Number of minutiae : 3", 7, "should begin with \"Number of minutiae: \""},
        {"count above its rows", 7, "Number of minutiae: 4", 14, "the count announces 4 minutia rows but there are only 3"},
        {"count below its rows", 7, "Number of minutiae: 2", 13, "more minutia rows than the 2 its count announces"},
        {"short line of dashes", 8, "----------", 8, "the line of dashes above the column names should read"},
        {"column names differ", 9, " id: type, x, y, angle, quality of minutia ", 9, "the column names should read"},
        {"ids out of order", 12, "  2:     1,   310,    95,   192,   30", 12, "the row's id is 2 where 1 should follow"},
        {"minutia type 3", 11, "  0:     3,   120,   200,    32,   90", 11, "the minutia type 3 is not 0, 1 or 2"},
        {"quality value 80", 11, "  0:     2,   120,   200,    32,   80", 11, "the quality 80 is not 90, 70, 50, 30 or 10"},
        {"angle 256 for a minutia", 11, "  0:     2,   120,   200,   256,   90", 11, "the angle 256 is over 255"},
        {"x past the image", 11, "  0:     2,   513,   200,    32,   90", 11, "(513, 200) lies outside the 512 x 480 image"},
        {"y past the image", 12, "  1:     1,   310,   481,   192,   30", 12, "(310, 481) lies outside"},
        {"columns shifted", 11, "  0:    2,    120,   200,    32,   90", 11, "not aligned in their columns"},
        {"zero-padded number", 11, "  0:     2,   120,   200,   032,   90", 11, "not aligned in their columns"},
        {"a signed number", 11, "  0:    -2,   120,   200,    32,   90", 11, "this is not a minutia row"},
        {"a missing column", 11, "  0:     2,   120,   200,    32", 11, "this is not a minutia row"},
        {"rows run into the cores", 14, nullptr, 14, "an empty line should follow the minutia rows"},
        {"more cores than the record holds", 15, "Number of cores    : 16", 15, "16 cores are more than the 15"},
        {"core quality of position 60", 19, "  0:   250,   180,                  60,    64,   50", 19, "the quality 60"},
        {"core quality of angle 0", 19, "  0:   250,   180,                  70,    64,    0", 19, "the quality 0"},
        {"core angle 300", 19, "  0:   250,   180,                  70,   300,   50", 19, "the angle 300 is over 255"},
        {"more deltas than the record holds", 21, "Number of deltas   : 16", 21, "16 deltas are more than the 15"},
        {"delta angle 257", 25, "  0:   140,   330,    64,   257,   149,   50", 25, "the angle 257 is over 255"},
        {"256 alone in the first column", 25, "  0:   140,   330,   256,    64,   149,   50", 25, "unset angle (256)"},
        {"256 alone in the second column", 25, "  0:   140,   330,    64,   256,   149,   50", 25, "unset angle (256)"},
        {"256 in the third beside two others", 25, "  0:   140,   330,    64,   234,   256,   50", 25, "unset angle (256)"},
        {"delta quality 100", 26, "  1:   400,   350,   213,   213,   142,  100", 26, "the quality 100"},
        {"a delta row missing", 26, nullptr, 26, "the file ends after 1 of the 2 delta rows"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> lines = ExampleLines();
        if (k.line == -1) lines.clear();
        else if (k.replace) lines[k.line - 1] = k.replace;
        else lines.erase(lines.begin() + (k.line - 1));
        GtmContent c;
        c.width = -7;  // untouched on a refusal
        GtmProblem problem;
        EXPECT_FALSE(ReadGtm(Join(lines), &kExampleImage, &c, &problem)) << k.what;
        EXPECT_EQ(problem.line, k.expectedLine) << k.what << ": " << problem.reason;
        EXPECT_NE(problem.reason.find(k.reason), std::string::npos) << k.what << ": " << problem.reason;
        EXPECT_EQ(c.width, -7) << k.what;
    }

    // The end of the file: a line too many, a last line without its ending,
    // a stray byte where a line ending belongs.
    const std::string example = Join(ExampleLines());
    const struct {
        std::string text;
        int line;
        const char* reason;
    } ends[] = {
        {example + "\n", 27, "the file goes on after the last delta row"},
        {example + "  2:   400,   350,   213,   213,   142,   70\n", 27, "more delta rows than the 2"},
        {example.substr(0, example.size() - 1), 26, "no line ending"},
        {example.substr(0, 40), 2, "no line ending"},
        {std::string("Width                   : 512 px\r\r\n"), 1, "should end with \" px\""},
        {std::string("\0\xff\x80", 3), 1, "no line ending"},
    };
    for (const auto& e : ends) {
        GtmProblem problem;
        GtmContent c;
        EXPECT_FALSE(ReadGtm(e.text, &kExampleImage, &c, &problem));
        EXPECT_EQ(problem.line, e.line) << problem.reason;
        EXPECT_NE(problem.reason.find(e.reason), std::string::npos) << problem.reason;
    }

    // Without an image the file's own size bounds the positions.
    std::vector<std::string> lines = ExampleLines();
    lines[0] = "Width                   : 100 px";
    GtmProblem problem;
    GtmContent c;
    EXPECT_FALSE(ReadGtm(Join(lines), nullptr, &c, &problem));
    EXPECT_EQ(problem.line, 11);
    EXPECT_NE(problem.reason.find("outside the 100 x 480 image"), std::string::npos) << problem.reason;
}

// Every file the program writes reads back into a record that writes the same
// bytes: records as the canvas can leave them, every code, every angle, every
// way of unsetting delta angles, the counts up to the capacities.
TEST(GtmRead, RandomRecordsRoundTrip) {
    std::mt19937 rng(20261215);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 400; ++trial) {
        auto r = NewRecord();
        const int w = pick(0, 3) == 0 ? pick(100000, 2000000) : pick(1, 3000);
        const int h = pick(0, 3) == 0 ? pick(100000, 2000000) : pick(1, 3000);
        const auto angle = [&] { return static_cast<uint32_t>(pick(0, 359)); };
        r->minutiaCount = static_cast<uint16_t>(trial % 50 == 0 ? 255 : pick(0, 40));
        for (int i = 0; i < r->minutiaCount; ++i)
            r->minutiae[i] = FPMinutia{static_cast<uint32_t>(pick(1, 3)), static_cast<uint32_t>(pick(0, w)),
                                       static_cast<uint32_t>(pick(0, h)), 0, 0, angle(),
                                       static_cast<uint32_t>(pick(1, 5))};
        r->coreCount = static_cast<uint16_t>(trial % 50 == 1 ? 15 : pick(0, 4));
        for (int i = 0; i < r->coreCount; ++i)
            r->cores[i] = FPCore{static_cast<uint32_t>(pick(0, w)), static_cast<uint32_t>(pick(0, h)), 0, 0,
                                 static_cast<uint32_t>(pick(1, 5)), angle(), static_cast<uint32_t>(pick(1, 5))};
        r->deltaCount = static_cast<uint16_t>(trial % 50 == 2 ? 15 : pick(0, 4));
        for (int i = 0; i < r->deltaCount; ++i) {
            FPDelta& d = r->deltas[i];
            d = FPDelta{static_cast<uint32_t>(pick(0, w)), static_cast<uint32_t>(pick(0, h)),
                        static_cast<uint32_t>(pick(1, 5)), {}};
            const int unsetMask = pick(0, 7);  // any of the three may have been taken away
            for (int j = 0; j < 3; ++j) d.angles[j] = {unsetMask >> j & 1 ? 361u : angle(), 0, 0};
        }
        const WholePrint wp{kPatternLetters[pick(0, 4)], pick(1, 5), pick(1, 5)};
        std::ostringstream first;
        WriteGtm(first, *r, w, h, wp);

        GtmContent c;
        GtmProblem problem;
        const ImageSize image{w, h};
        ASSERT_TRUE(ReadGtm(first.str(), &image, &c, &problem))
            << "trial " << trial << ", line " << problem.line << ": " << problem.reason;
        ASSERT_EQ(GtmText(c), first.str()) << "trial " << trial;
        for (const FPMinutia& m : c.marks.minutiae) {
            ASSERT_LE(m.dirX, static_cast<uint32_t>(w));
            ASSERT_LE(m.dirY, static_cast<uint32_t>(h));
        }
    }
}

TEST(Annotation, PutAndTakeKeepTheEntriesInUse) {
    auto r = NewRecord();
    r->minutiae[0] = FPMinutia{1, 2, 3, 4, 5, 6, 1};
    r->minutiaCount = 1;
    r->activeMinutia = 0;
    const Annotation a = TakeAnnotation(*r, 2, 3, 4);
    EXPECT_EQ(a.minutiae.size(), 1u);
    EXPECT_TRUE(a.cores.empty());

    auto other = NewRecord();
    other->coreCount = 5;
    PutAnnotation(*other, a);
    EXPECT_TRUE(TakeAnnotation(*other, 2, 3, 4) == a);
    EXPECT_EQ(other->coreCount, 0);

    Annotation tooMany;
    tooMany.minutiae.resize(300, FPMinutia{1, 0, 0, 0, 0, 0, 1});
    PutAnnotation(*other, tooMany);
    EXPECT_EQ(other->minutiaCount, kMinutiaSlots);
}
