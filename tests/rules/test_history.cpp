#include <gtest/gtest.h>

#include "Rules.h"

namespace {

EditState WithMinutiae(int n, uint16_t active = 0, int patternType = 0) {
    EditState s;
    for (int i = 0; i < n; ++i) s.marks.minutiae.push_back(FPMinutia{1, uint32_t(i), 0, 0, 0, 0, 1});
    s.marks.patternType = patternType;
    s.active.minutia = active;
    return s;
}

}  // namespace

TEST(History, UndoAndRedoWalkTheStepsBothWays) {
    EditHistory h;
    h.Reset(WithMinutiae(0));
    EXPECT_FALSE(h.CanUndo());
    h.Note(WithMinutiae(1));
    h.Note(WithMinutiae(2, 1));
    h.Note(WithMinutiae(2, 1, 4));  // a whole-print choice is a step too
    EditState s;
    ASSERT_TRUE(h.Undo(WithMinutiae(2, 1, 4), &s));
    EXPECT_TRUE(s.marks == WithMinutiae(2, 1).marks);
    ASSERT_TRUE(h.Undo(s, &s));
    EXPECT_EQ(s.marks.minutiae.size(), 1u);
    ASSERT_TRUE(h.Undo(s, &s));
    EXPECT_TRUE(s.marks.minutiae.empty());
    EXPECT_FALSE(h.CanUndo());
    EXPECT_FALSE(h.Undo(s, &s));
    ASSERT_TRUE(h.Redo(s, &s));
    ASSERT_TRUE(h.Redo(s, &s));
    EXPECT_EQ(s.marks.minutiae.size(), 2u);
    EXPECT_EQ(s.active.minutia, 1);
    ASSERT_TRUE(h.Redo(s, &s));
    EXPECT_EQ(s.marks.patternType, 4);
    EXPECT_FALSE(h.CanRedo());
}

TEST(History, SelectionIsNoStepButIsRestoredWithTheNextOne) {
    EditHistory h;
    h.Reset(WithMinutiae(3, 2));
    h.Note(WithMinutiae(3, 0));  // another minutia chosen: nothing to undo
    EXPECT_FALSE(h.CanUndo());
    h.Note(WithMinutiae(2, 0));  // then deleted
    EditState s;
    ASSERT_TRUE(h.Undo(WithMinutiae(2, 0), &s));
    EXPECT_EQ(s.marks.minutiae.size(), 3u);
    EXPECT_EQ(s.active.minutia, 0);  // as it was just before the delete
}

TEST(History, AnEditAfterUndoDropsTheRedoStepsAndAPendingEditIsItsOwnStep) {
    EditHistory h;
    h.Reset(WithMinutiae(0));
    h.Note(WithMinutiae(1));
    EditState s;
    ASSERT_TRUE(h.Undo(WithMinutiae(1), &s));
    EXPECT_TRUE(h.CanRedo());
    h.Note(WithMinutiae(0, 0, 2));
    EXPECT_FALSE(h.CanRedo());

    // An edit not yet noted when undo comes is the step undone.
    ASSERT_TRUE(h.Undo(WithMinutiae(5), &s));
    EXPECT_EQ(s.marks.patternType, 2);
    EXPECT_TRUE(s.marks.minutiae.empty());
    ASSERT_TRUE(h.Redo(s, &s));
    EXPECT_EQ(s.marks.minutiae.size(), 5u);
    // Redo after a fresh edit has nothing to give.
    EXPECT_FALSE(h.Redo(WithMinutiae(6), &s));
}

TEST(History, KeepsTheNewestStepsUpToItsCapacity) {
    EditHistory h;
    h.Reset(WithMinutiae(0));
    for (int i = 1; i <= 1200; ++i) h.Note(WithMinutiae(i % 7 + 1, 0, i % 5));
    int undone = 0;
    EditState s = WithMinutiae(1200 % 7 + 1, 0, 1200 % 5);
    while (h.Undo(s, &s)) ++undone;
    EXPECT_EQ(undone, static_cast<int>(kUndoSteps));
    EXPECT_EQ(s.marks.patternType, 200 % 5);  // the state before step 201
}
