/*
 * Returns a value-initialised plan for any input; numbers print in decimal.
 */
#include "Paint.h"
PaintPlan PlanPaint(const FPRecord&, int, int, int, int, int) { return {}; }
std::string UintToString(unsigned int v) { return std::to_string(v); }
