// The annotation of a print as plain values, apart from the record the canvas
// edits in place: what a reloaded file brings back, and what an undo step keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "FPRecord.h"

struct Annotation {
    // Only the entries in use; the free ones behind each count are nobody's.
    std::vector<FPMinutia> minutiae;
    std::vector<FPCore> cores;
    std::vector<FPDelta> deltas;
    // The selection indices of the three whole-print radio boxes.
    int patternType = 0;
    int quality = 0;
    int completeness = 0;
};

// Which entry of each kind is being edited.
struct ActiveMarks {
    uint16_t minutia = 0;
    uint16_t core = 0;
    uint16_t delta = 0;
};

bool operator==(const FPMinutia& a, const FPMinutia& b);
bool operator==(const FPCore& a, const FPCore& b);
bool operator==(const FPDelta& a, const FPDelta& b);
bool operator==(const Annotation& a, const Annotation& b);
inline bool operator!=(const Annotation& a, const Annotation& b) { return !(a == b); }

Annotation TakeAnnotation(const FPRecord& r, int patternType, int quality, int completeness);
ActiveMarks TakeActive(const FPRecord& r);
// Replaces the entries in use and the counts; the whole-print choices are the
// panel's to show. Lists longer than the record holds are cut at its capacity.
void PutAnnotation(FPRecord& r, const Annotation& a);
void PutActive(FPRecord& r, const ActiveMarks& active);
// The last entry of each kind, or 0 for a kind without entries.
ActiveMarks LastEntries(const Annotation& a);
