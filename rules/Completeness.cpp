/*
 * Lists what an annotation still lacks and turns that list into the text shown when saving is
 * refused. FindGaps checks the whole-print choices first, then minutiae, cores and deltas,
 * comparing fields with the record's own noValue and noAngle markers. GapReport words the gaps in
 * the order it receives them.
 */
#include "Completeness.h"

#include <algorithm>

namespace {


const char* GapLine(Gap g) {
    switch (g) {
    case Gap::FpType: return "Fingerprint type is not set. \n";
    case Gap::FpQuality: return "Fingerprint quality is not set. \n";
    case Gap::FpCompleteness: return "Fingerprint completeness level is not set. \n";
    case Gap::NoMinutia: return "No minutia is set. \n";
    case Gap::MinutiaType: return "Some minutiae does not contain information about its type. \n";
    case Gap::MinutiaQuality: return "Some minutiae does not contain information about its quality. \n";
    case Gap::MinutiaAngle: return "Some minutiae does not contain information about angle. \n";
    case Gap::CoreAngleQuality: return "Some core does not contain information about quality of angles. \n";
    case Gap::CorePosQuality: return "Some core does not contain information about quality of position. \n";
    case Gap::CoreAngle: return "Some core does not contain information about angle. \n";
    case Gap::DeltaQuality: return "Some delta does not contain information about its quality. \n";
    }
    // Reached only by a value that is none of the enumerators; it adds nothing to the report.
    return "";
}

}  // namespace

std::vector<Gap> FindGaps(const FPRecord& r, int fpType, int fpQuality, int fpComplet) {
    std::vector<Gap> gaps;
    // A radio box without a selection (-1) is as unset as "not set" itself.
    if (fpType <= 0) gaps.push_back(Gap::FpType);
    if (fpQuality <= 0) gaps.push_back(Gap::FpQuality);
    if (fpComplet <= 0) gaps.push_back(Gap::FpCompleteness);
    // Minutiae are the only kind that must be present: a record without cores or deltas gives no
    // gap for that.
    if (r.minutiaCount == 0) gaps.push_back(Gap::NoMinutia);

    // The flags gather over the whole list before anything is pushed, so three minutiae without a
    // type still give one MinutiaType gap.
    bool noType = false, noQuality = false, noAngle = false;
    for (int i = 0; i < MinutiaCount(r); ++i) {
        const FPMinutia& m = r.minutiae[i];
        noType |= m.type == r.noValue;
        noQuality |= m.quality == r.noValue;
        noAngle |= m.angle == r.noAngle;
    }
    if (noType) gaps.push_back(Gap::MinutiaType);
    if (noQuality) gaps.push_back(Gap::MinutiaQuality);
    if (noAngle) gaps.push_back(Gap::MinutiaAngle);

    bool noAngleQuality = false, noPosQuality = false, noCoreAngle = false;
    for (int i = 0; i < CoreCount(r); ++i) {
        const FPCore& c = r.cores[i];
        noAngleQuality |= c.angleQuality == r.noValue;
        noPosQuality |= c.posQuality == r.noValue;
        noCoreAngle |= c.angle == r.noAngle;
    }
    if (noAngleQuality) gaps.push_back(Gap::CoreAngleQuality);
    if (noPosQuality) gaps.push_back(Gap::CorePosQuality);
    if (noCoreAngle) gaps.push_back(Gap::CoreAngle);

    // Only the quality is checked here; a delta with a free direction slot is not reported.
    bool noDeltaQuality = false;
    for (int i = 0; i < DeltaCount(r); ++i)
        noDeltaQuality |= r.deltas[i].quality == r.noValue;
    if (noDeltaQuality) gaps.push_back(Gap::DeltaQuality);
    return gaps;
}

// The heading is written even for an empty list, so test the list for emptiness before showing the
// text.
std::string GapReport(const std::vector<Gap>& gaps) {
    std::string text = "Can not save results. \n";
    for (Gap g : gaps) text += GapLine(g);
    return text;
}
