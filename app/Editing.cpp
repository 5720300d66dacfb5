/*
 * Accepts every press without a refusal or a grabbed delta, and leaves the record unchanged.
 */
#include "Editing.h"
int GetAngle(int, int, int, int) { return 361; }
// The far edges count as inside: X equal to W passes.
bool PressInsideImage(int X, int Y, int W, int H) { return X <= W && Y <= H; }
const char* RefusalMessage(Refusal) { return ""; }
PressResult ApplyPress(FPRecord&, int, int, int, int, int) { return {Refusal::None, -1}; }
void ApplyRelease(FPRecord&, int, int, int, int, int, int) {}
void DeleteMinutia(FPRecord&, int) {}
void DeleteCore(FPRecord&, int) {}
void DeleteDelta(FPRecord&, int) {}
