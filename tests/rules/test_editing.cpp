#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Rules.h"
#include "junk_record.h"

namespace {

constexpr int W = 300, H = 400;

void AddMinutia(FPRecord& r, uint32_t x, uint32_t y, bool complete = true) {
    r.minutiae[r.minutiaCount] = FPMinutia{complete ? 2u : 0u, x, y, x + 10, y, complete ? 0u : 361u, 1};
    r.activeMinutia = r.minutiaCount++;
}

void AddCore(FPRecord& r, uint32_t x, uint32_t y, bool complete = true) {
    r.cores[r.coreCount] = FPCore{x, y, x, y + 10, 1, complete ? 270u : 361u, 1};
    r.activeCore = r.coreCount++;
}

// A delta through the insert tool, its quality set or not.
void AddDelta(FPRecord& r, int x, int y, bool complete = true) {
    const uint16_t before = r.deltaCount;
    ASSERT_EQ(ApplyPress(r, TOOL_DELTA_INSERT, x, y, W, H).refusal, Refusal::None);
    ASSERT_EQ(r.deltaCount, before + 1);
    r.deltas[r.activeDelta].quality = complete ? 3 : 0;
}

}  // namespace

TEST(Editing, DeleteMovesLaterEntriesDownAndFixesActiveIndex) {
    // count, active, deleted -> active afterwards
    const struct { int count, active, deleted, after; } cases[] = {
        {4, 2, 2, 0}, {5, 3, 3, 0}, {5, 3, 1, 2}, {4, 3, 0, 2}, {5, 1, 3, 1}, {1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = NewRecord();
        for (int i = 0; i < c.count; ++i) AddMinutia(*r, 10 * i, 20 * i);
        r->activeMinutia = c.active;
        DeleteMinutia(*r, c.deleted);
        EXPECT_EQ(r->minutiaCount, c.count - 1);
        EXPECT_EQ(r->activeMinutia, c.after) << c.count << " " << c.active << " " << c.deleted;
        for (int i = 0; i < c.count - 1; ++i) {
            const int was = i < c.deleted ? i : i + 1;
            EXPECT_EQ(r->minutiae[i].x, 10u * was);
            EXPECT_EQ(r->minutiae[i].y, 20u * was);
        }
    }
}

TEST(Editing, DeleteToolsTakeFirstHitAndIgnoreMisses) {
    auto r = NewRecord();
    AddMinutia(*r, 100, 100);
    AddMinutia(*r, 103, 102);  // both within 4 of (102, 101)
    ApplyPress(*r, TOOL_MINUTIA_DELETE, 102, 101, W, H);
    ASSERT_EQ(r->minutiaCount, 1);
    EXPECT_EQ(r->minutiae[0].x, 103u);
    ApplyPress(*r, TOOL_MINUTIA_DELETE, 108, 102, W, H);  // 5 away: no hit
    EXPECT_EQ(r->minutiaCount, 1);

    AddCore(*r, 50, 50);
    AddCore(*r, 60, 60);
    ApplyPress(*r, TOOL_CORE_DELETE, 56, 56, W, H);
    ASSERT_EQ(r->coreCount, 1);
    EXPECT_EQ(r->cores[0].x, 50u);
    EXPECT_EQ(r->activeCore, 0);

    AddDelta(*r, 200, 200);
    AddDelta(*r, 150, 150);
    r->deltas[1].quality = 4;
    ApplyPress(*r, TOOL_DELTA_DELETE, 196, 204, W, H);
    ASSERT_EQ(r->deltaCount, 1);
    EXPECT_EQ(r->deltas[0].x, 150u);  // moved down whole, slots and quality included
    EXPECT_EQ(r->deltas[0].quality, 4u);
    EXPECT_EQ(r->deltas[0].angles[1].dirX, 176u);
    EXPECT_EQ(r->activeDelta, 0);

    // Out-of-range deletions are ignored.
    DeleteMinutia(*r, 1);
    DeleteCore(*r, -1);
    DeleteDelta(*r, 15);
    EXPECT_EQ(r->minutiaCount + r->coreCount + r->deltaCount, 3);
}

TEST(Editing, InsertWritesWholeEntryAndReleaseAimsIt) {
    auto r = NewRecord();
    EXPECT_EQ(ApplyPress(*r, TOOL_MINUTIA_INSERT, 50, 60, W, H).refusal, Refusal::None);
    ASSERT_EQ(r->minutiaCount, 1);
    const FPMinutia& m = r->minutiae[0];
    EXPECT_EQ(m.type, 0u);
    EXPECT_EQ(m.quality, 0u);
    EXPECT_EQ(m.angle, 361u);
    EXPECT_EQ(m.dirX, 50u);
    EXPECT_EQ(m.dirY, 60u);
    ApplyRelease(*r, TOOL_MINUTIA_INSERT, 50, 30, W, H, -1);
    EXPECT_EQ(m.angle, 90u);
    EXPECT_EQ(m.dirY, 30u);

    EXPECT_EQ(ApplyPress(*r, TOOL_CORE_INSERT, 70, 80, W, H).refusal, Refusal::None);
    ApplyRelease(*r, TOOL_CORE_INSERT, 70, 80, W, H, -1);  // released on its own point
    EXPECT_EQ(r->cores[0].angle, 361u);
    EXPECT_EQ(r->cores[0].posQuality, 0u);
    EXPECT_EQ(r->cores[0].angleQuality, 0u);

    // After an image is opened the counts are 0 and the next entry is 0 again.
    r->minutiaCount = r->coreCount = r->deltaCount = 0;
    ApplyPress(*r, TOOL_MINUTIA_INSERT, 5, 6, W, H);
    EXPECT_EQ(r->minutiaCount, 1);
    EXPECT_EQ(r->activeMinutia, 0);
    EXPECT_EQ(r->minutiae[0].x, 5u);
}

TEST(Editing, RefusalsCheckCompletenessBeforeCapacity) {
    struct Case {
        const char* what;
        int tool;
        void (*fill)(FPRecord&, bool lastComplete);
        Refusal incomplete, full;
    };
    const Case cases[] = {
        {"minutiae", TOOL_MINUTIA_INSERT,
         [](FPRecord& r, bool c) { for (int i = 0; i < 255; ++i) AddMinutia(r, 10, 10, i < 254 || c); },
         Refusal::InsertMinutia, Refusal::MaxMinutiae},
        {"cores", TOOL_CORE_INSERT,
         [](FPRecord& r, bool c) { for (int i = 0; i < 15; ++i) AddCore(r, 10, 10, i < 14 || c); },
         Refusal::InsertCore, Refusal::MaxCores},
        {"deltas", TOOL_DELTA_INSERT,
         [](FPRecord& r, bool c) { for (int i = 0; i < 15; ++i) AddDelta(r, 10, 10, i < 14 || c); },
         Refusal::InsertDelta, Refusal::MaxDeltas},
    };
    for (const Case& c : cases) {
        for (bool complete : {false, true}) {
            auto r = NewRecord();
            c.fill(*r, complete);
            const FPRecord before = *r;
            EXPECT_EQ(ApplyPress(*r, c.tool, 100, 100, W, H).refusal, complete ? c.full : c.incomplete) << c.what;
            EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0) << c.what;
        }
        // Below capacity an incomplete active entry refuses too, a complete one not.
        auto r = NewRecord();
        c.fill(*r, false);
        r->minutiaCount = std::min<uint16_t>(r->minutiaCount, 2);
        r->coreCount = std::min<uint16_t>(r->coreCount, 2);
        r->deltaCount = std::min<uint16_t>(r->deltaCount, 2);
        r->activeMinutia = r->activeCore = r->activeDelta = 0;
        EXPECT_EQ(ApplyPress(*r, c.tool, 100, 100, W, H).refusal, Refusal::None) << c.what;
        EXPECT_EQ(ApplyPress(*r, c.tool, 120, 100, W, H).refusal, c.incomplete) << c.what;
    }
    for (Refusal refusal : {Refusal::MaxMinutiae, Refusal::MaxCores, Refusal::MaxDeltas, Refusal::ChangeDelta})
        EXPECT_STRNE(RefusalMessage(refusal), "");
    EXPECT_STREQ(RefusalMessage(Refusal::MaxMinutiae), "Maximal number of minutiae is 255!");
    EXPECT_STREQ(RefusalMessage(Refusal::DeleteDeltaAngle),
                 "It is possible to delete only one delta angle from each delta.");
}

TEST(Editing, DeltaPresetsAreClampedToTheImage) {
    const struct { int x, y; uint32_t points[3][2]; uint32_t angles[3]; } cases[] = {
        {100, 100, {{100, 70}, {126, 115}, {74, 115}}, {90, 330, 209}},
        {10, 20, {{10, 0}, {36, 35}, {0, 35}}, {90, 330, 236}},
        {300, 400, {{300, 370}, {300, 400}, {274, 400}}, {90, 361, 180}},
        {0, 30, {{0, 0}, {26, 45}, {0, 45}}, {90, 330, 270}},
    };
    for (const auto& c : cases) {
        auto r = NewRecord();
        ASSERT_EQ(ApplyPress(*r, TOOL_DELTA_INSERT, c.x, c.y, W, H).refusal, Refusal::None);
        const FPDelta& d = r->deltas[0];
        EXPECT_EQ(d.quality, r->noValue) << c.x << "," << c.y;  // over the junk of the free entry
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(d.angles[j].dirX, c.points[j][0]) << c.x << "," << c.y << " slot " << j;
            EXPECT_EQ(d.angles[j].dirY, c.points[j][1]) << c.x << "," << c.y << " slot " << j;
            EXPECT_EQ(d.angles[j].angle, c.angles[j]) << c.x << "," << c.y << " slot " << j;
        }
    }
}

TEST(Editing, PressesOutsideTheImageAreIgnored) {
    EXPECT_TRUE(PressInsideImage(300, 400, W, H));
    EXPECT_TRUE(PressInsideImage(0, 0, W, H));
    EXPECT_FALSE(PressInsideImage(301, 10, W, H));
    EXPECT_FALSE(PressInsideImage(10, 401, W, H));
    // Off the left or top edge (a release dragged out of the window): outside,
    // not a huge unsigned coordinate.
    EXPECT_FALSE(PressInsideImage(-1, 10, W, H));
    EXPECT_FALSE(PressInsideImage(10, -1, W, H));

    auto r = NewRecord();
    ApplyPress(*r, TOOL_MINUTIA_INSERT, 300, 400, W, H);
    EXPECT_EQ(r->minutiaCount, 1);
    ApplyPress(*r, TOOL_CORE_INSERT, 301, 10, W, H);
    EXPECT_EQ(r->coreCount, 0);
    ApplyRelease(*r, TOOL_MINUTIA_INSERT, -20, 400, W, H, -1);
    EXPECT_EQ(r->minutiae[0].angle, 361u);
    EXPECT_EQ(r->minutiae[0].dirX, 300u);
    ApplyRelease(*r, TOOL_MINUTIA_INSERT, 300, 401, W, H, -1);
    EXPECT_EQ(r->minutiae[0].angle, 361u);
    ApplyRelease(*r, TOOL_MINUTIA_INSERT, 250, 400, W, H, -1);
    EXPECT_EQ(r->minutiae[0].angle, 180u);
}

TEST(Editing, ArrowSelectsPerKindBehindItsOwnCompleteness) {
    auto r = NewRecord();
    AddMinutia(*r, 10, 10);
    AddMinutia(*r, 12, 12, false);  // active and incomplete
    AddCore(*r, 100, 100);
    AddCore(*r, 200, 200);  // active

    // Any minutia, the active one included, is refused; a core is not.
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 10, 10, W, H).refusal, Refusal::ChangeMinutia);
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 13, 13, W, H).refusal, Refusal::ChangeMinutia);
    EXPECT_EQ(r->activeMinutia, 1);
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 101, 99, W, H).refusal, Refusal::None);
    EXPECT_EQ(r->activeCore, 0);

    // Lower index wins among two hits.
    r->minutiae[1].type = 1;
    r->minutiae[1].angle = 0;
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 11, 11, W, H).refusal, Refusal::None);
    EXPECT_EQ(r->activeMinutia, 0);

    // An incomplete active core blocks core selection, even of itself.
    r->cores[0].angle = 361;
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 200, 200, W, H).refusal, Refusal::ChangeCore);
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 100, 100, W, H).refusal, Refusal::ChangeCore);
    EXPECT_EQ(r->activeCore, 0);

    // A press on nothing changes nothing.
    const FPRecord before = *r;
    const PressResult nothing = ApplyPress(*r, TOOL_ARROW, 290, 10, W, H);
    EXPECT_EQ(nothing.refusal, Refusal::None);
    EXPECT_EQ(nothing.dragDelta, -1);
    EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0);
}

TEST(Editing, ArrowOnDeltas) {
    auto r = NewRecord();
    AddDelta(*r, 100, 100);         // slots at (100,70) (126,115) (74,115)
    AddDelta(*r, 200, 200, false);  // active, incomplete

    // Another delta's direction end or centre is refused while the active one lacks its quality.
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 126, 115, W, H).refusal, Refusal::ChangeDelta);
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 100, 100, W, H).refusal, Refusal::ChangeDelta);
    EXPECT_EQ(r->deltas[0].angles[1].angle, 330u);
    // Its own centre is not.
    EXPECT_EQ(ApplyPress(*r, TOOL_ARROW, 200, 200, W, H).refusal, Refusal::None);
    r->deltas[1].quality = 2;

    // A centre press selects and grabs nothing: the release changes nothing.
    PressResult p = ApplyPress(*r, TOOL_ARROW, 101, 101, W, H);
    EXPECT_EQ(p.dragDelta, -1);
    EXPECT_EQ(r->activeDelta, 0);
    FPRecord before = *r;
    ApplyRelease(*r, TOOL_ARROW, 150, 150, W, H, p.dragDelta);
    EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0);

    // Grab slot 2 with slot 0 free: slot 0 takes the release, slot 2 stays free.
    r->deltas[0].angles[0].angle = 361;
    r->activeDelta = 1;
    p = ApplyPress(*r, TOOL_ARROW, 74, 115, W, H);
    EXPECT_EQ(p.refusal, Refusal::None);
    EXPECT_EQ(p.dragDelta, 0);
    EXPECT_EQ(r->activeDelta, 0);
    EXPECT_EQ(r->deltas[0].angles[2].angle, 361u);
    ApplyRelease(*r, TOOL_ARROW, 60, 100, W, H, p.dragDelta);
    EXPECT_EQ(r->deltas[0].angles[0].angle, 180u);
    EXPECT_EQ(r->deltas[0].angles[0].dirX, 60u);
    EXPECT_EQ(r->deltas[0].angles[2].angle, 361u);
    EXPECT_EQ(r->deltas[0].angles[2].dirX, 74u);  // the freed slot keeps its old point

    // Grab and release on the delta's own position: the slot stays free.
    p = ApplyPress(*r, TOOL_ARROW, 126, 115, W, H);
    ASSERT_EQ(p.dragDelta, 0);
    ApplyRelease(*r, TOOL_ARROW, 100, 100, W, H, p.dragDelta);
    EXPECT_EQ(r->deltas[0].angles[1].angle, 361u);
}

TEST(Editing, DeltaAngleInsertAndDelete) {
    auto r = NewRecord();
    AddDelta(*r, 100, 100);
    AddDelta(*r, 200, 200, false);

    // Full delta: nothing picked.
    EXPECT_EQ(ApplyPress(*r, TOOL_DELTA_ANGLE_INSERT, 100, 100, W, H).dragDelta, -1);
    EXPECT_EQ(r->activeDelta, 1);

    // Delete one angle: freed; a second one of the same delta is refused.
    EXPECT_EQ(ApplyPress(*r, TOOL_DELTA_ANGLE_DELETE, 126, 115, W, H).refusal, Refusal::None);
    EXPECT_EQ(r->deltas[0].angles[1].angle, 361u);
    EXPECT_EQ(r->deltas[0].angles[1].dirX, 126u);
    const FPRecord before = *r;
    EXPECT_EQ(ApplyPress(*r, TOOL_DELTA_ANGLE_DELETE, 100, 70, W, H).refusal, Refusal::DeleteDeltaAngle);
    EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0);
    // The freed slot's old end is no longer a target.
    EXPECT_EQ(ApplyPress(*r, TOOL_DELTA_ANGLE_DELETE, 126, 115, W, H).refusal, Refusal::None);

    // Picking works whatever the active delta's completeness; the release fills the free slot.
    const PressResult p = ApplyPress(*r, TOOL_DELTA_ANGLE_INSERT, 98, 103, W, H);
    EXPECT_EQ(p.dragDelta, 0);
    EXPECT_EQ(r->activeDelta, 0);
    ApplyRelease(*r, TOOL_DELTA_ANGLE_INSERT, 100, 150, W, H, p.dragDelta);
    EXPECT_EQ(r->deltas[0].angles[1].angle, 270u);
    EXPECT_EQ(r->deltas[0].angles[1].dirY, 150u);
}

TEST(Editing, DamagedIndicesStayInsideTheArrays) {
    // A damaged record may carry counts, limits and indices past the arrays.
    // None of the operations below has an entry in use to work on then, so the
    // record must stay byte for byte as it was: a stray write just past one
    // array lands in the next and shows here; one past the record, and any
    // read past an array, fails under the sanitizers.
    const auto expectUnchanged = [](const FPRecord& before, const FPRecord& after, const std::string& what) {
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << what;
    };

    // Counts and limits far past the arrays: every array counts as full, and
    // no junk entry lies under the press.
    for (int tool = TOOL_ARROW; tool <= TOOL_DELTA_ANGLE_DELETE; ++tool) {
        auto r = NewRecord();
        r->minutiaCount = r->maxMinutiae = r->coreCount = r->maxCores = r->deltaCount = r->maxDeltas = 60000;
        const FPRecord before = *r;
        const PressResult p = ApplyPress(*r, tool, 1, 1, W, H);
        const Refusal full = tool == TOOL_MINUTIA_INSERT ? Refusal::MaxMinutiae
                             : tool == TOOL_CORE_INSERT  ? Refusal::MaxCores
                             : tool == TOOL_DELTA_INSERT ? Refusal::MaxDeltas
                                                         : Refusal::None;
        EXPECT_EQ(p.refusal, full) << "tool " << tool;
        EXPECT_EQ(p.dragDelta, -1) << "tool " << tool;
        if (tool == TOOL_ARROW) {
            DeleteMinutia(*r, 255);
            DeleteCore(*r, 15);
            DeleteDelta(*r, 15);
        }
        expectUnchanged(before, *r, "tool " + std::to_string(tool));
    }

    // Active indices past the arrays, just past and far past: no entry for an
    // insertion to check, a release to aim or a radio box to set.
    const struct { uint16_t minutia, core, delta; } actives[] = {{255, 15, 15}, {65535, 65535, 65535}};
    for (const auto& a : actives) {
        auto r = NewRecord();
        r->minutiaCount = 255;
        r->coreCount = r->deltaCount = 15;
        r->activeMinutia = a.minutia;
        r->activeCore = a.core;
        r->activeDelta = a.delta;
        const FPRecord before = *r;
        EXPECT_EQ(ApplyPress(*r, TOOL_MINUTIA_INSERT, 50, 60, W, H).refusal, Refusal::MaxMinutiae);
        EXPECT_EQ(ApplyPress(*r, TOOL_CORE_INSERT, 50, 60, W, H).refusal, Refusal::MaxCores);
        EXPECT_EQ(ApplyPress(*r, TOOL_DELTA_INSERT, 50, 60, W, H).refusal, Refusal::MaxDeltas);
        ApplyRelease(*r, TOOL_MINUTIA_INSERT, 80, 90, W, H, -1);
        ApplyRelease(*r, TOOL_CORE_INSERT, 80, 90, W, H, -1);
        for (MarkCode field : {MarkCode::MinutiaType, MarkCode::MinutiaQuality, MarkCode::CorePosQuality,
                               MarkCode::CoreAngleQuality, MarkCode::DeltaQuality})
            SetActiveCode(*r, field, 3);
        expectUnchanged(before, *r, "active " + std::to_string(a.minutia));
    }

    // A drag for a delta not in use: the free entry at the count, with a free
    // slot a release would fill, and the first index past the array.
    for (int drag : {2, 15}) {
        for (int tool : {TOOL_ARROW, TOOL_DELTA_ANGLE_INSERT}) {
            auto r = NewRecord();
            AddDelta(*r, 100, 100);
            AddDelta(*r, 200, 200);
            r->deltas[2].angles[0].angle = r->noAngle;
            const FPRecord before = *r;
            ApplyRelease(*r, tool, 50, 60, W, H, drag);
            expectUnchanged(before, *r, "drag " + std::to_string(drag) + " tool " + std::to_string(tool));
        }
    }
}

TEST(Editing, RadioCodesGoIntoTheActiveEntryOfTheirKindOnly) {
    auto r = NewRecord();
    AddMinutia(*r, 10, 10);
    AddMinutia(*r, 20, 20);
    AddMinutia(*r, 30, 30);
    AddMinutia(*r, 40, 40);
    AddCore(*r, 50, 50);
    SetActiveCode(*r, MarkCode::MinutiaType, 3);
    EXPECT_EQ(r->minutiae[3].type, 3u);
    SetActiveCode(*r, MarkCode::MinutiaType, 0);
    EXPECT_EQ(r->minutiae[3].type, 0u);
    EXPECT_EQ(r->minutiae[2].type, 2u);
    SetActiveCode(*r, MarkCode::CoreAngleQuality, 5);
    EXPECT_EQ(r->cores[0].angleQuality, 5u);
    EXPECT_EQ(r->cores[0].posQuality, 1u);
    // With no delta at all the code lands in the free entry at the active index.
    r->activeDelta = 2;
    SetActiveCode(*r, MarkCode::DeltaQuality, 4);
    EXPECT_EQ(r->deltas[2].quality, 4u);
    EXPECT_EQ(r->deltaCount, 0);

    // Each box writes its own field of its own entry and nothing else.
    const struct { MarkCode field; void (*expect)(FPRecord&); } fields[] = {
        {MarkCode::MinutiaType, [](FPRecord& e) { e.minutiae[3].type = 7; }},
        {MarkCode::MinutiaQuality, [](FPRecord& e) { e.minutiae[3].quality = 7; }},
        {MarkCode::CorePosQuality, [](FPRecord& e) { e.cores[0].posQuality = 7; }},
        {MarkCode::CoreAngleQuality, [](FPRecord& e) { e.cores[0].angleQuality = 7; }},
        {MarkCode::DeltaQuality, [](FPRecord& e) { e.deltas[2].quality = 7; }},
    };
    for (const auto& f : fields) {
        FPRecord expected = *r;
        f.expect(expected);
        SetActiveCode(*r, f.field, 7);
        EXPECT_EQ(std::memcmp(&expected, r.get(), sizeof expected), 0) << static_cast<int>(f.field);
        *r = expected;
    }
}
