// Pairing the marks of two examiners, their agreement, and the consensus of
// several, on hand-made annotations whose answers are known.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Agreement.h"
#include "GtmFile.h"

namespace {

FPMinutia Minutia(uint32_t x, uint32_t y, uint32_t angle, uint32_t type = 2, uint32_t quality = 1) {
    return FPMinutia{type, x, y, x, y, angle, quality};
}
FPCore Core(uint32_t x, uint32_t y, uint32_t angle = 90, uint32_t posQuality = 2, uint32_t angleQuality = 3) {
    return FPCore{x, y, x, y, posQuality, angle, angleQuality};
}
FPDelta Delta(uint32_t x, uint32_t y, uint32_t quality, uint32_t a1, uint32_t a2, uint32_t a3) {
    return FPDelta{x, y, quality, {{a1, x, y}, {a2, x, y}, {a3, x, y}}};
}
PlacedMark At(double x, double y) { return {x, y, std::nullopt}; }
PlacedMark Pointing(double x, double y, double degrees) { return {x, y, degrees}; }

std::vector<std::pair<int, int>> Pairs(const std::vector<MarkPair>& pairs) {
    std::vector<std::pair<int, int>> v;
    for (const MarkPair& p : pairs) v.emplace_back(p.a, p.b);
    return v;
}

std::string Example() {
    std::string text;
    std::string reason;
    EXPECT_TRUE(ReadFileText(VELQUIST_GTM_CORPUS "/worked_example.gtm", kGtmSizeLimit, &text, &reason)) << reason;
    return text;
}

}  // namespace

TEST(Agreement, AngleDifferenceGoesTheShortWayRound) {
    struct Case {
        double a, b, difference;
    } cases[] = {{0, 359, 1}, {359, 0, 1}, {10, 350, 20}, {0, 180, 180}, {90, 90, 0}, {45, 300, 105}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AngleDifference(c.a, c.b), c.difference) << c.a << " " << c.b;
}

TEST(Agreement, StoredDegreesAreTheFilesTurn256ths) {
    // 45 degrees is 32/256 exactly; 1 degree is written as 0/256; 359 as 255/256.
    EXPECT_DOUBLE_EQ(StoredDegrees(45), 45);
    EXPECT_DOUBLE_EQ(StoredDegrees(1), 0);
    EXPECT_DOUBLE_EQ(StoredDegrees(359), 358.59375);
}

TEST(Agreement, PairsWithinTheLimitsAndNoOthers) {
    const PairingLimits limits;  // 15 px, 30 degrees
    struct Case {
        const char* what;
        std::vector<PlacedMark> a, b;
        std::vector<std::pair<int, int>> pairs;
    } cases[] = {
        {"a copy shifted within the distance", {At(10, 10), At(100, 10)}, {At(19, 22), At(109, 22)}, {{0, 0}, {1, 1}}},
        {"shifted by exactly the distance", {At(10, 10)}, {At(25, 10)}, {{0, 0}}},
        {"shifted beyond the distance", {At(10, 10), At(100, 10)}, {At(26, 10), At(116, 10)}, {}},
        {"directions across 0/359 degrees", {Pointing(50, 50, 5)}, {Pointing(52, 50, 350)}, {{0, 0}}},
        {"directions 45 degrees apart", {Pointing(50, 50, 5)}, {Pointing(52, 50, 320)}, {}},
        {"directions at exactly the angle", {Pointing(50, 50, 345)}, {Pointing(50, 50, 15)}, {{0, 0}}},
        {"direction ignored where one side has none", {Pointing(50, 50, 5)}, {At(50, 50)}, {{0, 0}}},
        // Greedy pairing (closest pair first, or each mark of the first file
        // taking its nearest partner) pairs 0 with 0 at 5 px and then finds no
        // partner within reach for mark 1; the assignment pairs both.
        {"two competing for one partner", {At(0, 0), At(18, 0)}, {At(5, 0), At(-12, 0)}, {{0, 1}, {1, 0}}},
        // Both ways pair everything; the straight one is 2 px in all, the crossed one 20.
        {"as many pairs, the least distance", {At(0, 0), At(10, 0)}, {At(1, 0), At(11, 0)}, {{0, 0}, {1, 1}}},
        {"more in the first list", {At(0, 0), At(40, 0), At(80, 0)}, {At(41, 0)}, {{1, 0}}},
        {"more in the second list", {At(41, 0)}, {At(0, 0), At(40, 0), At(80, 0)}, {{0, 1}}},
        {"one list empty", {}, {At(1, 1)}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pairs(PairMarks(c.a, c.b, limits)), c.pairs) << c.what;
}

TEST(Agreement, LimitsAreTheCallersToSet) {
    const std::vector<PlacedMark> a{Pointing(0, 0, 0)}, b{Pointing(20, 0, 40)};
    EXPECT_TRUE(PairMarks(a, b, PairingLimits{15, 30}).empty());
    EXPECT_TRUE(PairMarks(a, b, PairingLimits{25, 30}).empty());
    EXPECT_EQ(PairMarks(a, b, PairingLimits{25, 45}).size(), 1u);
}

// A limit far beyond any image pairs as no limit would, and returns: the
// method's costs stay finite whatever the limit.
TEST(Agreement, LimitBeyondAnyImagePairsAsNoLimit) {
    // Every two marks are near enough; the directions decide, and the last
    // mark of the first list points away from every mark of the second.
    const std::vector<PlacedMark> a{Pointing(0, 0, 0), Pointing(5000, 0, 90), Pointing(0, 4000, 270)},
        b{Pointing(4990, 10, 90), Pointing(3, 4, 0), Pointing(7, 3990, 180)};
    const std::vector<std::pair<int, int>> pairs{{0, 1}, {1, 0}};
    for (double distance : {1e6, 1e300, 1e308, std::numeric_limits<double>::max()})
        EXPECT_EQ(Pairs(PairMarks(a, b, PairingLimits{distance, 30})), pairs) << distance;
}

TEST(Agreement, FiguresOfAShiftedCopy) {
    Annotation a;
    a.minutiae = {Minutia(100, 100, 45, 2), Minutia(200, 100, 90, 3), Minutia(100, 200, 180, 2),
                  Minutia(200, 200, 270, 3)};
    a.deltas = {Delta(300, 300, 2, 10, 20, 30)};
    Annotation b = a;
    for (FPMinutia& m : b.minutiae) {
        m.x += 3;  // 5 px away from the original
        m.y += 4;
    }
    b.minutiae[1].type = 2;
    b.minutiae[3].angle = 0;  // 90 degrees off: not the same minutia
    b.minutiae.push_back(Minutia(400, 400, 0));
    b.deltas[0].x += 6;
    b.deltas[0].y += 8;
    b.cores = {Core(50, 50)};

    const Agreement r = CompareAnnotations(a, b, PairingLimits{});
    EXPECT_EQ(r.minutiae.countA, 4);
    EXPECT_EQ(r.minutiae.countB, 5);
    EXPECT_EQ(r.minutiae.paired, 3);
    EXPECT_EQ(r.minutiae.unpairedA, 1);
    EXPECT_EQ(r.minutiae.unpairedB, 2);
    EXPECT_DOUBLE_EQ(*r.minutiae.agreement, 3 / 4.5);
    EXPECT_DOUBLE_EQ(*r.minutiae.meanDistance, 5);
    EXPECT_DOUBLE_EQ(*r.minutiae.maxDistance, 5);
    EXPECT_DOUBLE_EQ(*r.minutiae.meanAngleDifference, 0);
    EXPECT_DOUBLE_EQ(*r.minutiae.sameType, 2 / 3.0);

    EXPECT_EQ(r.cores.countA, 0);
    EXPECT_EQ(r.cores.unpairedB, 1);
    EXPECT_DOUBLE_EQ(*r.cores.agreement, 0);
    EXPECT_FALSE(r.cores.meanDistance);

    EXPECT_EQ(r.deltas.paired, 1);
    EXPECT_DOUBLE_EQ(*r.deltas.maxDistance, 10);
    EXPECT_FALSE(r.deltas.meanAngleDifference);
    EXPECT_FALSE(r.deltas.sameType);

    // Nothing marked on either side: nothing to agree on.
    const Agreement none = CompareAnnotations(Annotation{}, Annotation{}, PairingLimits{});
    EXPECT_FALSE(none.cores.agreement);
}

TEST(Consensus, OfIdenticalFilesIsThatFileByteForByte) {
    const std::string text = Example();
    GtmContent c;
    ASSERT_TRUE(ReadGtm(text, nullptr, &c, nullptr));
    for (int quorum : {1, 3}) {
        const Consensus r = BuildConsensus({c.marks, c.marks, c.marks}, quorum, PairingLimits{});
        EXPECT_TRUE(r.belowQuorum.empty());
        EXPECT_EQ(GtmText(GtmContent{c.width, c.height, r.marks}), text) << "quorum " << quorum;
    }
}

TEST(Consensus, OfThreeExaminers) {
    // One minutia all three marked, one two marked, one only the third; the
    // first file lists the second before the first.
    Annotation a, b, c;
    a.minutiae = {Minutia(200, 200, 90, 3, 2), Minutia(100, 100, 350, 2, 1)};
    b.minutiae = {Minutia(102, 100, 10, 2, 3), Minutia(201, 200, 100, 3, 4)};
    c.minutiae = {Minutia(300, 50, 0), Minutia(101, 103, 0, 3, 5)};
    a.cores = {Core(250, 250)};
    a.deltas = {Delta(400, 400, 2, 10, 20, 30)};
    b.deltas = {Delta(404, 400, 3, 20, 30, 361)};
    c.deltas = {Delta(400, 404, 5, 30, 40, 361)};
    a.patternType = 3, b.patternType = 4, c.patternType = 4;
    a.quality = 1, b.quality = 2, c.quality = 3;
    a.completeness = 2, b.completeness = 2, c.completeness = 1;

    const Consensus r = BuildConsensus({a, b, c}, 2, PairingLimits{});

    GtmContent back;
    GtmProblem problem;
    ASSERT_TRUE(ReadGtm(GtmText(GtmContent{512, 512, r.marks}), nullptr, &back, &problem)) << problem.reason;
    const Annotation& m = back.marks;
    ASSERT_EQ(m.minutiae.size(), 2u);
    // Mean of (200, 200) and (201, 200), rounded half away from zero.
    EXPECT_EQ(m.minutiae[0].x, 201u);
    EXPECT_EQ(m.minutiae[0].y, 200u);
    EXPECT_EQ(m.minutiae[0].type, 3u);
    EXPECT_EQ(m.minutiae[0].quality, 2u);  // of 2 and 4, the lower
    EXPECT_EQ(m.minutiae[0].angle, 95u);   // between 90 and 100
    EXPECT_EQ(m.minutiae[1].x, 101u);
    EXPECT_EQ(m.minutiae[1].y, 101u);
    EXPECT_EQ(m.minutiae[1].type, 2u);     // two of three
    EXPECT_EQ(m.minutiae[1].quality, 3u);  // median of 1, 3, 5
    EXPECT_EQ(m.minutiae[1].angle, 0u);    // the circular mean of 350, 10 and 0

    EXPECT_TRUE(m.cores.empty());
    ASSERT_EQ(m.deltas.size(), 1u);
    EXPECT_EQ(m.deltas[0].x, 401u);
    EXPECT_EQ(m.deltas[0].y, 401u);
    EXPECT_EQ(m.deltas[0].quality, 3u);
    EXPECT_EQ(m.deltas[0].angles[0].angle, 20u);
    EXPECT_EQ(m.deltas[0].angles[1].angle, 30u);
    EXPECT_EQ(m.deltas[0].angles[2].angle, 30u);  // only the first examiner set a third direction

    EXPECT_EQ(m.patternType, 4);
    EXPECT_EQ(m.quality, 1);  // one vote each: the lowest
    EXPECT_EQ(m.completeness, 2);

    ASSERT_EQ(r.belowQuorum.size(), 2u);
    EXPECT_STREQ(r.belowQuorum[0].kind, "minutia");
    EXPECT_EQ(r.belowQuorum[0].x, 300);
    EXPECT_EQ(r.belowQuorum[0].y, 50);
    EXPECT_EQ(r.belowQuorum[0].files, std::vector<int>{2});
    EXPECT_STREQ(r.belowQuorum[1].kind, "core");
    EXPECT_EQ(r.belowQuorum[1].files, std::vector<int>{0});
}

TEST(Consensus, NeverMergesTwoMarksOfOneExaminer) {
    // The first examiner marked two minutiae 10 px apart; the second placed
    // one near the first of them, the third one near the second, and those
    // two are paired with each other too. Joined along every pair, all four
    // would make one mark.
    Annotation a, b, c;
    a.minutiae = {Minutia(100, 100, 0), Minutia(110, 100, 0)};
    b.minutiae = {Minutia(104, 100, 0)};
    c.minutiae = {Minutia(111, 100, 0)};
    const Consensus r = BuildConsensus({a, b, c}, 2, PairingLimits{});
    ASSERT_EQ(r.marks.minutiae.size(), 2u);
    EXPECT_EQ(r.marks.minutiae[0].x, 102u);
    EXPECT_EQ(r.marks.minutiae[1].x, 111u);  // 110.5, rounded away from zero
    EXPECT_TRUE(r.belowQuorum.empty());
}
