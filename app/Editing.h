// Mouse editing of the record: the rules behind every press and release.
#pragma once

#include "FPRecord.h"

// Direction from (x0, y0) towards (x1, y1) in whole degrees, 361 for coincident points.
int GetAngle(int x0, int y0, int x1, int y1);

// X <= W && Y <= H (no lower bound).
bool PressInsideImage(int X, int Y, int W, int H);

// The refusal boxes, in the order they are checked.
enum class Refusal { None, MaxMinutiae, InsertMinutia, ChangeMinutia, MaxCores, InsertCore, ChangeCore,
                     MaxDeltas, InsertDelta, ChangeDelta, DeleteDeltaAngle };

// The text of the box shown for a refusal ("" for None).
const char* RefusalMessage(Refusal r);

struct PressResult {
    Refusal refusal;
    int dragDelta;  // -1 or the grabbed/picked delta
};

PressResult ApplyPress(FPRecord& r, int toolMode, int X, int Y, int W, int H);
void ApplyRelease(FPRecord& r, int toolMode, int X, int Y, int W, int H, int dragDelta);

void DeleteMinutia(FPRecord& r, int i);
void DeleteCore(FPRecord& r, int i);
void DeleteDelta(FPRecord& r, int i);
