// The check that refuses to save an incomplete annotation.
#pragma once

#include <string>
#include <vector>

#include "FPRecord.h"

enum class Gap { FpType, FpQuality, FpCompleteness, NoMinutia, MinutiaType, MinutiaQuality, MinutiaAngle,
                 CoreAngleQuality, CorePosQuality, CoreAngle, DeltaQuality };

// In report order, each gap once.
std::vector<Gap> FindGaps(const FPRecord& r, int fpType, int fpQuality, int fpComplet);
// "Can not save results. \n" followed by one line per gap.
std::string GapReport(const std::vector<Gap>& gaps);
