/*
 * Copies marks between a record's fixed arrays and plain lists, and compares such copies field by
 * field. TakeAnnotation reads the entries in use and PutAnnotation writes them back with their
 * counts. The active indices travel separately, through TakeActive and PutActive, so two
 * annotations can be equal while different marks are being edited.
 */
#include "Annotation.h"

#include <algorithm>

namespace {

// Slots from n on keep their old contents; only the count tells that they are free.
template <typename Entry>
void PutList(Entry* slots, int capacity, uint16_t* count, const std::vector<Entry>& list) {
    const int n = std::min<int>(capacity, static_cast<int>(list.size()));
    std::copy(list.begin(), list.begin() + n, slots);
    *count = static_cast<uint16_t>(n);
}

// Zero is tested first because size - 1 would wrap around for an empty list.
uint16_t Last(size_t size) { return size == 0 ? 0 : static_cast<uint16_t>(size - 1); }

}  // namespace

bool operator==(const FPMinutia& a, const FPMinutia& b) {
    return a.type == b.type && a.x == b.x && a.y == b.y && a.dirX == b.dirX && a.dirY == b.dirY &&
           a.angle == b.angle && a.quality == b.quality;
}

bool operator==(const FPCore& a, const FPCore& b) {
    return a.x == b.x && a.y == b.y && a.dirX == b.dirX && a.dirY == b.dirY && a.posQuality == b.posQuality &&
           a.angle == b.angle && a.angleQuality == b.angleQuality;
}

bool operator==(const FPDelta& a, const FPDelta& b) {
    if (a.x != b.x || a.y != b.y || a.quality != b.quality) return false;
    // Directions are compared slot by slot, so the same three in another order make the deltas
    // unequal.
    for (int j = 0; j < 3; ++j) {
        const FPDeltaAngle &p = a.angles[j], &q = b.angles[j];
        if (p.angle != q.angle || p.dirX != q.dirX || p.dirY != q.dirY) return false;
    }
    return true;
}

bool operator==(const Annotation& a, const Annotation& b) {
    return a.minutiae == b.minutiae && a.cores == b.cores && a.deltas == b.deltas &&
           a.patternType == b.patternType && a.quality == b.quality && a.completeness == b.completeness;
}

// The three choices are parameters because they are not read from the record.
Annotation TakeAnnotation(const FPRecord& r, int patternType, int quality, int completeness) {
    Annotation a;
    a.minutiae.assign(r.minutiae, r.minutiae + MinutiaCount(r));
    a.cores.assign(r.cores, r.cores + CoreCount(r));
    a.deltas.assign(r.deltas, r.deltas + DeltaCount(r));
    a.patternType = patternType;
    a.quality = quality;
    a.completeness = completeness;
    return a;
}

ActiveMarks TakeActive(const FPRecord& r) { return {r.activeMinutia, r.activeCore, r.activeDelta}; }

void PutAnnotation(FPRecord& r, const Annotation& a) {
    PutList(r.minutiae, kMinutiaSlots, &r.minutiaCount, a.minutiae);
    PutList(r.cores, kCoreSlots, &r.coreCount, a.cores);
    PutList(r.deltas, kDeltaSlots, &r.deltaCount, a.deltas);
}

// The indices are stored unchecked against the counts.
void PutActive(FPRecord& r, const ActiveMarks& active) {
    r.activeMinutia = active.minutia;
    r.activeCore = active.core;
    r.activeDelta = active.delta;
}

ActiveMarks LastEntries(const Annotation& a) {
    return {Last(a.minutiae.size()), Last(a.cores.size()), Last(a.deltas.size())};
}
